#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// How much a planned change can hurt, lowest first; it decides whether the user is asked.
enum class Risk { read, safe, document, destructive };

std::string_view rawValue(Risk risk);
// Exact, case-sensitive match of a raw value; any other text gives none.
std::optional<Risk> riskFromRaw(std::string_view raw);

// JSON form: the raw value text. Reading an unknown text throws KestruneError.
void to_json(nlohmann::json& out, Risk risk);
void from_json(const nlohmann::json& in, Risk& risk);

}  // namespace kestrune
