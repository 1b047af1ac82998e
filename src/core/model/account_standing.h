#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// The signed-in account as the service reports it.
struct AccountStanding {
    std::string email;
    std::string engine;                             // title of the engine the service names for the account
    bool operator==(const AccountStanding&) const = default;
};

void to_json(nlohmann::json& out, const AccountStanding& value);
void from_json(const nlohmann::json& in, AccountStanding& value);  // KestruneError on a missing or mistyped field

}  // namespace kestrune
