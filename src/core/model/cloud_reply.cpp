/*
 * Converts a round's answer to and from JSON, leaving each call and the account to their own
 * converters, so a change to either format shows up here too.
 */
#include "core/model/cloud_reply.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

void to_json(nlohmann::json& out, const CloudReply& value) {
    // "calls" starts as an explicit array because push_back alone would leave no key at all when
    // the list is empty.
    out = {{"id", value.id}, {"calls", nlohmann::json::array()}, {"account", value.account}};
    for (const auto& call : value.calls) out["calls"].push_back(call);
    JsonFields::setOptional(out, "text", value.text);
    JsonFields::setOptional(out, "failure", value.failure);
}

void from_json(const nlohmann::json& in, CloudReply& value) {
    value = CloudReply{
        .id = JsonFields::required<std::string>(in, "id"),
        .calls = JsonFields::required<std::vector<CloudCall>>(in, "calls"),
        .text = JsonFields::optional<std::string>(in, "text"),
        .failure = JsonFields::optional<std::string>(in, "failure"),
        .account = JsonFields::required<AccountStanding>(in, "account"),
    };
}

}  // namespace kestrune
