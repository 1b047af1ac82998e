#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "platform/json_text.h"
#include "service/providers/mind.h"

namespace kestrune {

// The choice of a round that names this model and ChatGPT token, for a provider called directly.
inline MindChoice choiceOf(std::string model, std::string chatgptToken = {}) {
    MindChoice choice;
    choice.model = std::move(model);
    choice.chatgptToken = std::move(chatgptToken);
    return choice;
}

// A round whose conversation and declarations are written as JSON texts, the way the tests write
// them. KestruneError for a text that is not JSON; the conversation is read as MindTurn records.
inline Round textRound(std::string_view system, std::string_view contents, std::string_view tools, bool fast = false,
                       CancelFlag cancel = nullptr, MindChoice choice = {}) {
    const auto parsed = [](std::string_view text) {
        auto value = JsonText::parse(text);
        if (!value) throw JsonFields::notJson();
        return std::move(*value);
    };
    Round round;
    round.system = std::string(system);
    round.conversation = parsed(contents).get<Conversation>();
    round.tools = parsed(tools);
    round.fast = fast;
    round.choice = std::move(choice);
    round.cancel = std::move(cancel);
    return round;
}

// The answer's parts as the compact JSON text of one array.
inline std::string partsText(const MindOutput& output) {
    return JsonText::dump(nlohmann::json(output.parts));
}

// The round's conversation as the compact JSON text of its turns.
inline std::string contentsText(const Round& round) {
    return JsonText::dump(nlohmann::json(round.conversation));
}

}  // namespace kestrune
