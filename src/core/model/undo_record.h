#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// What undoes one applied change; the session hands it back to the adapter it names.
struct UndoRecord {
    std::string id;                                 // chosen by the producer
    std::string summary;                            // what will be undone
    std::string adapter;                            // the undoing adapter, "workflow" or "runtime"
    std::string action;
    std::string payload;                            // bytes: the undoing adapter's record, JSON written by JSONBox
    bool operator==(const UndoRecord&) const = default;
};

// JSON form: the five keys, the payload as standard Base64. Reading throws KestruneError on a
// missing or mistyped key or a payload that is not valid Base64.
void to_json(nlohmann::json& out, const UndoRecord& value);
void from_json(const nlohmann::json& in, UndoRecord& value);

}  // namespace kestrune
