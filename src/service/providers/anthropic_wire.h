#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/providers/conversation.h"

// The Anthropic Messages form of the service's conversation, both ways. The API pairs every tool
// result with the id of its call, and the conversation keeps no ids, so the body numbers the calls
// itself ("call_1", "call_2", ... across the conversation) and the n-th function response of a
// user turn answers the n-th call of the model turn before it. The API wants user and assistant
// messages to alternate, so turns that convert to the same role in a row share one message.
namespace kestrune::AnthropicWire {

// The request body for `model`: the system text, the converted turns and tools, and the tool
// choice ("any" when fast). `tools` is an array of declarations; parts it cannot use are skipped,
// and so is every part of a turn whose parts came with anything but objects among them.
nlohmann::json body(std::string_view system, const Conversation& conversation, const nlohmann::json& tools,
                    std::string_view model, bool fast);
// The parts of the reply's content: its non-empty texts and its tool calls, in order; thinking and
// other blocks are left out. Never fails; possibly empty.
std::vector<MindPart> parts(const nlohmann::json& reply);

}  // namespace kestrune::AnthropicWire
