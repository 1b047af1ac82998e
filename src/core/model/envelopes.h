#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/model/account_standing.h"

// The service's account replies as the client reads them. The service writes objects of the same
// shape itself, so these have readers only. Each reader throws KestruneError on a missing or
// mistyped required field.
namespace kestrune {

// The reply of joining, signing in and opening the local account.
struct AuthEnvelope {
    std::string token;                              // presented later as a bearer token
    AccountStanding account;
};
void from_json(const nlohmann::json& in, AuthEnvelope& value);

// The reply that reports the account, and the reply of finishing a task.
struct AccountEnvelope {
    AccountStanding account;
};
void from_json(const nlohmann::json& in, AccountEnvelope& value);

// The acknowledgement of signing out.
struct OkEnvelope {
    std::optional<bool> ok;                         // true when the service acknowledged the request
};
void from_json(const nlohmann::json& in, OkEnvelope& value);

}  // namespace kestrune
