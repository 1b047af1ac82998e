#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model/risk.h"

namespace kestrune {

// How often the user is asked before a change runs.
enum class PermissionMode { askAlways, autoSafe, agent };

// Every mode, in the order the settings list them.
inline constexpr std::array<PermissionMode, 3> allPermissionModes{PermissionMode::askAlways, PermissionMode::autoSafe,
                                                                  PermissionMode::agent};

std::string_view rawValue(PermissionMode mode);
// Exact, case-sensitive match of a raw value; any other text gives none.
std::optional<PermissionMode> permissionModeFromRaw(std::string_view raw);
// The mode's name and its explanation as the settings show them.
std::string_view title(PermissionMode mode);
std::string_view detail(PermissionMode mode);

// Whether the user must confirm a plan of this risk before it runs under this mode: a read never
// asks, a destructive change always does, even for an agent. The plan rules of the one table.
bool requiresConfirmation(Risk risk, PermissionMode mode);

// JSON form: the raw value text. Reading an unknown text throws KestruneError.
void to_json(nlohmann::json& out, PermissionMode mode);
void from_json(const nlohmann::json& in, PermissionMode& mode);

}  // namespace kestrune
