#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/account_standing.h"
#include "core/model/cloud_call.h"

namespace kestrune {

// The service's answer to the start of a task and to each later round of it.
struct CloudReply {
    std::string id;                                 // the task, named in the paths of later rounds
    std::vector<CloudCall> calls;                   // in the model's order; may be empty
    std::optional<std::string> text;                // the model's text for the user
    std::optional<std::string> failure;             // why the round failed, as a sentence
    AccountStanding account;                        // the account after the round
    bool operator==(const CloudReply&) const = default;
};

// `text` and `failure` are left out when absent.
void to_json(nlohmann::json& out, const CloudReply& value);
// KestruneError on a missing or mistyped required field, inside a call or the account too.
void from_json(const nlohmann::json& in, CloudReply& value);

}  // namespace kestrune
