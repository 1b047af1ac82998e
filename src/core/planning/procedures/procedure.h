#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// The learning engine's remembered procedure of one operation in one application, one element of
// its "procedures.json". The procedures store reads that file once, as its older form, when it
// moves to its own file; the learning engine keeps writing it.
struct Procedure {
    std::string id;                                 // the operation in lower case, ".", the bundle identifier
    std::string verb;
    std::string object;
    std::string property;
    std::string appName;
    std::string bundleID;
    std::vector<std::string> parameters;
    std::string executor;                           // the rung that carries it out
    std::vector<std::string> steps;                 // the tool names it runs, in order
    std::string stage;                              // "none", "candidate", "tested", "verified" or "trusted"
    std::int64_t attempts = 0;
    std::int64_t successes = 0;
    std::int64_t medianLatencyMs = 0;
    std::int64_t undos = 0;
    bool operator==(const Procedure&) const = default;
};

// JSON form: the field names as keys, written in field order. Every key is required: reading
// throws KestruneError on a missing or mistyped one; unknown keys are ignored.
void to_json(nlohmann::ordered_json& out, const Procedure& value);
void from_json(const nlohmann::json& in, Procedure& value);

}  // namespace kestrune
