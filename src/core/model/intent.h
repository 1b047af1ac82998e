#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kestrune {

// A planner's choice of one skill to run.
struct Intent {
    std::string tool;                               // a skill identifier: adapter name, a dot, action name
    std::map<std::string, std::string> arguments;
    std::string thinking;                           // the planner's reasoning
    bool operator==(const Intent&) const = default;
};

// What a planner returns: one intent, several intents run as one workflow, or a failure.
struct PlanResult {
    struct Failure {
        std::string message;                        // a user-facing sentence
        bool operator==(const Failure&) const = default;
    };
    std::variant<Intent, std::vector<Intent>, Failure> value;
    bool operator==(const PlanResult&) const = default;
};

}  // namespace kestrune
