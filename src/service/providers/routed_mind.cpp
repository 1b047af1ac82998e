#include "service/providers/routed_mind.h"

#include "core/model/chat_engine.h"
#include "platform/text.h"
#include "service/providers/anthropic_mind.h"
#include "service/providers/chatgpt_mind.h"
#include "service/providers/gemini_mind.h"
#include "service/providers/openai_mind.h"
#include "service/service_error.h"

namespace kestrune {

RoutedMind::RoutedMind(GeminiMind& gemini, OpenAIMind& openAI, AnthropicMind& anthropic, ChatGPTMind& chatGPT)
    : gemini_(gemini), openAI_(openAI), anthropic_(anthropic), chatGPT_(chatGPT) {}

MindChoice RoutedMind::select(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const {
    const std::string named = Text::lower(Text::trim(vendor));
    const std::string trimmedModel = Text::trim(model);
    const auto ownOr = [&trimmedModel](const std::string& own) { return trimmedModel.empty() ? own : trimmedModel; };

    MindChoice choice;
    if (named.empty() || named == "gemini" || named == "ondevice") {
        choice.vendor = "gemini";
        choice.model = gemini_.select(trimmedModel);
    } else if (named == "openai") {
        choice.vendor = named;
        choice.model = ownOr(openAI_.model());
    } else if (named == "anthropic") {
        choice.vendor = named;
        choice.model = ownOr(anthropic_.model());
    } else if (named == "chatgpt") {
        choice.vendor = named;
        choice.model = ownOr(chatGPT_.model());
        choice.chatgptToken = std::string(chatgptToken);
        if (Text::trim(chatgptToken).empty()) choice.refusal = "Connect ChatGPT in Settings.";
    } else {
        choice.vendor = named;
        choice.model = gemini_.model();
        choice.refusal = "That model isn't connected.";
        for (const auto& engine : ChatEngine::all()) {
            if (Text::lower(rawValue(engine.vendor)) == named) {
                choice.refusal = engine.title + " isn't connected.";
                break;
            }
        }
    }
    return choice;
}

MindOutput RoutedMind::complete(const MindChoice& choice, std::string_view system, std::string_view contents,
                                std::string_view tools, bool fast, const CancelFlag& cancel) {
    if (choice.refusal) throw ServiceError(*choice.refusal, 400);
    if (choice.vendor == "openai") return openAI_.completeWith(choice.model, system, contents, tools, fast, cancel);
    if (choice.vendor == "anthropic") return anthropic_.completeWith(choice.model, system, contents, tools, fast, cancel);
    if (choice.vendor == "chatgpt")
        return chatGPT_.completeWith(choice.chatgptToken, choice.model, system, contents, tools, fast, cancel);
    return gemini_.completeWith(choice.model, system, contents, tools, fast, cancel);
}

MindOutput RoutedMind::complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                                const CancelFlag& cancel) {
    return complete(select("", "", ""), system, contents, tools, fast, cancel);
}

}  // namespace kestrune
