#include "core/model/risk.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

namespace {

constexpr std::array<std::pair<Risk, std::string_view>, 4> riskRows{{
    {Risk::read, "read"},
    {Risk::safe, "safe"},
    {Risk::document, "document"},
    {Risk::destructive, "destructive"},
}};

}  // namespace

std::string_view rawValue(Risk risk) {
    for (const auto& [value, raw] : riskRows) {
        if (value == risk) return raw;
    }
    return riskRows.back().second;
}

std::optional<Risk> riskFromRaw(std::string_view raw) {
    for (const auto& [value, text] : riskRows) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& out, Risk risk) {
    out = rawValue(risk);
}

void from_json(const nlohmann::json& in, Risk& risk) {
    risk = JsonFields::rawValue(in, riskFromRaw);
}

}  // namespace kestrune
