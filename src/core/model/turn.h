#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/model/action_plan.h"
#include "core/model/undo_record.h"

namespace kestrune {

// The result of every session and adapter operation: exactly one of an answer, a proposal, a
// success or a failure. Failures are turns, not exceptions, once they reach this level.
struct Turn {
    struct Answer {                                 // a reply that changes nothing
        std::string title;
        std::string detail;
        bool operator==(const Answer&) const = default;
    };
    struct Success {                                // a change that was applied
        std::string title;
        std::string detail;
        std::optional<UndoRecord> undo;
        bool operator==(const Success&) const = default;
    };
    struct Failure {
        std::string message;                        // a user-facing sentence
        bool operator==(const Failure&) const = default;
    };

    std::variant<Answer, ActionPlan, Success, Failure> value;  // ActionPlan: a change awaiting confirmation

    static Turn answer(std::string title, std::string detail);
    static Turn proposal(ActionPlan plan);
    static Turn success(std::string title, std::string detail, std::optional<UndoRecord> undo = std::nullopt);
    static Turn failure(std::string message);

    // The first text of the case: the title of an answer, plan or success, or the failure sentence.
    const std::string& headline() const;

    bool operator==(const Turn&) const = default;
};

}  // namespace kestrune
