/*
 * Builds each account reply whole from its checked fields before assigning it, so a reply that
 * fails to read leaves the caller's value as it was.
 */
#include "core/model/envelopes.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

void from_json(const nlohmann::json& in, AuthEnvelope& value) {
    value = AuthEnvelope{
        .token = JsonFields::required<std::string>(in, "token"),
        .account = JsonFields::required<AccountStanding>(in, "account"),
    };
}

void from_json(const nlohmann::json& in, AccountEnvelope& value) {
    value = AccountEnvelope{.account = JsonFields::required<AccountStanding>(in, "account")};
}

// A missing or null "ok" reads as absent, but one of another type, such as the text "true",
// throws.
void from_json(const nlohmann::json& in, OkEnvelope& value) {
    value = OkEnvelope{.ok = JsonFields::optional<bool>(in, "ok")};
}

}  // namespace kestrune
