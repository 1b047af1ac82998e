#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// The timing of one finished task, as the learning engine keeps it in "paces.json". A phase that
// did not run is -1, so that "not run" and "took no time" stay apart.
struct TaskPace {
    std::string kind;                               // the road taken: "novel", "adapted" or "compiled"
    std::int64_t intentMs = -1;
    std::int64_t captureMs = -1;
    std::int64_t modelMs = -1;
    std::int64_t actMs = -1;
    std::int64_t modelCalls = 0;
    std::int64_t screenshots = 0;
    std::int64_t resumes = 0;
    bool operator==(const TaskPace&) const = default;
};

// JSON form: the eight fields under their names; the ordered form keeps the field order, as
// "paces.json" is written.
void to_json(nlohmann::ordered_json& out, const TaskPace& value);
void to_json(nlohmann::json& out, const TaskPace& value);
void from_json(const nlohmann::json& in, TaskPace& value);  // KestruneError when any of the eight keys is missing or mistyped

}  // namespace kestrune
