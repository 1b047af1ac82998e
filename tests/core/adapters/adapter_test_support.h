#pragma once

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/model/json_box.h"
#include "core/model/turn.h"

namespace kestrune {

// The plan of a proposal; a test failure, and an empty plan, when the turn is anything else.
inline ActionPlan planOf(const Turn& turn) {
    if (const auto* plan = std::get_if<ActionPlan>(&turn.value)) return *plan;
    ADD_FAILURE() << "not a proposal: " << turn.headline();
    return {};
}

// The sentence of a failure; a test failure, and the empty text, when the turn is anything else.
inline std::string failureSentence(const Turn& turn) {
    if (const auto* failure = std::get_if<Turn::Failure>(&turn.value)) return failure->message;
    ADD_FAILURE() << "not a failure: " << turn.headline();
    return {};
}

// The success; a test failure, and an empty success, when the turn is anything else.
inline Turn::Success successOf(const Turn& turn) {
    if (const auto* success = std::get_if<Turn::Success>(&turn.value)) return *success;
    ADD_FAILURE() << "not a success: " << turn.headline();
    return {};
}

template <class Payload>
Payload payloadOf(const Turn& turn) {
    return JSONBox::decode<Payload>(planOf(turn).payload);
}

}  // namespace kestrune
