#include "core/model/permission_mode.h"

#include <nlohmann/json.hpp>

#include "core/model/confirmation.h"
#include "core/model/json_fields.h"

namespace kestrune {

namespace {

struct ModeRow {
    PermissionMode mode;
    std::string_view raw;
    std::string_view title;
    std::string_view detail;
};

constexpr std::array<ModeRow, 3> modeRows{{
    {PermissionMode::askAlways, "askAlways", "Always Ask",
     "Reading is automatic. A request asks once. The steps inside it, including checks, do not ask again. Sending, "
     "paying, publishing, or transferring still asks immediately before it happens."},
    {PermissionMode::autoSafe, "autoSafe", "Ask When Needed",
     "Reading is automatic. A reversible edit asks once. Sending, paying, publishing, or transferring asks again "
     "immediately before it happens."},
    {PermissionMode::agent, "agent", "Agent",
     "Reversible edits run on their own. Sending, paying, publishing, transferring, and deleting still ask immediately "
     "before they happen."},
}};

const ModeRow& rowOf(PermissionMode mode) {
    for (const auto& row : modeRows) {
        if (row.mode == mode) return row;
    }
    return modeRows.front();
}

}  // namespace

std::string_view rawValue(PermissionMode mode) {
    return rowOf(mode).raw;
}

std::optional<PermissionMode> permissionModeFromRaw(std::string_view raw) {
    for (const auto& row : modeRows) {
        if (row.raw == raw) return row.mode;
    }
    return std::nullopt;
}

std::string_view title(PermissionMode mode) {
    return rowOf(mode).title;
}

std::string_view detail(PermissionMode mode) {
    return rowOf(mode).detail;
}

bool requiresConfirmation(Risk risk, PermissionMode mode) {
    return Confirmation::decide({Confirmation::Kind::plan, risk, false}, mode).asks;
}

void to_json(nlohmann::json& out, PermissionMode mode) {
    out = rawValue(mode);
}

void from_json(const nlohmann::json& in, PermissionMode& mode) {
    mode = JsonFields::rawValue(in, permissionModeFromRaw);
}

}  // namespace kestrune
