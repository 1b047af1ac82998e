#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/providers/conversation.h"

// The OpenAI Chat Completions form of the service's conversation, both ways. The API pairs every
// tool message with the id of the call it answers, and the conversation keeps no ids, so the
// body numbers the calls itself: "call_1", "call_2", ... across the whole conversation, and the
// n-th function response of a user turn answers the n-th call of the model turn before it.
namespace kestrune::OpenAIWire {

// The request body for `model`: the system message, the converted turns and tools, and the token
// limit, temperature and tool choice that models of the "o1", "o3" and "o4" families differ in.
// `tools` is an array of declarations; parts it cannot use, and declarations that are no objects,
// are skipped.
nlohmann::json body(std::string_view system, const Conversation& conversation, const nlohmann::json& tools,
                    std::string_view model, bool fast);
// The schema with every text "type", at any depth of nested objects, in lower case; arrays are
// copied unchanged. Anything that is not an object is answered unchanged.
nlohmann::json schema(const nlohmann::json& value);
// The parts of the reply's first message: its text unless blank, then its tool calls, whose
// arguments become an empty object when they are not a JSON object. Never fails; possibly empty.
std::vector<MindPart> parts(const nlohmann::json& reply);

}  // namespace kestrune::OpenAIWire
