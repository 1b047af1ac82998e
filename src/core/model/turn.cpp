/*
 * Wraps texts, a plan or an undo record in the matching alternative of a turn, and reads one
 * headline back from whichever is held.
 */
#include "core/model/turn.h"

#include <utility>

namespace kestrune {

Turn Turn::answer(std::string title, std::string detail) {
    return Turn{Answer{std::move(title), std::move(detail)}};
}

Turn Turn::proposal(ActionPlan plan) {
    return Turn{std::move(plan)};
}

Turn Turn::success(std::string title, std::string detail, std::optional<UndoRecord> undo) {
    return Turn{Success{std::move(title), std::move(detail), std::move(undo)}};
}

Turn Turn::failure(std::string message) {
    return Turn{Failure{std::move(message)}};
}

// The reference points into this turn and must not outlive it.
const std::string& Turn::headline() const {
    if (const auto* answer = std::get_if<Answer>(&value)) return answer->title;
    if (const auto* plan = std::get_if<ActionPlan>(&value)) return plan->title;
    if (const auto* success = std::get_if<Success>(&value)) return success->title;
    // Only Failure remains here; std::get would throw for an alternative without a branch above.
    return std::get<Failure>(value).message;
}

}  // namespace kestrune
