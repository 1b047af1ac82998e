/*
 * Converts the account record to and from a JSON object with two string keys; reading needs both,
 * so a half-filled account is refused, not defaulted.
 */
#include "core/model/account_standing.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

void to_json(nlohmann::json& out, const AccountStanding& value) {
    out = {{"email", value.email}, {"engine", value.engine}};
}

void from_json(const nlohmann::json& in, AccountStanding& value) {
    value = AccountStanding{
        .email = JsonFields::required<std::string>(in, "email"),
        .engine = JsonFields::required<std::string>(in, "engine"),
    };
}

}  // namespace kestrune
