#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/providers/mind.h"

namespace kestrune {

class AnthropicMind;
class ChatGPTMind;
class GeminiMind;
class OpenAIMind;

// One round's choice of provider, model and ChatGPT token. It is a value that the round carries
// from its select to its complete and its ledger line, so concurrent rounds never see each
// other's choices and the shared providers need no lock.
struct MindChoice {
    std::string vendor = "gemini";         // "gemini", "openai", "anthropic", "chatgpt", or the refused vendor text
    std::string model;                     // the model the chosen provider runs with
    std::string chatgptToken;              // the round's ChatGPT access token, untrimmed ("chatgpt" only)
    std::optional<std::string> refusal;    // the sentence that refuses the round
    bool operator==(const MindChoice&) const = default;
};

// Sends each round to the Gemini, OpenAI, Anthropic or ChatGPT provider by the vendor and model
// that the client named, or refuses it with a sentence the client shows.
class RoutedMind final : public Mind {
public:
    RoutedMind(GeminiMind& gemini, OpenAIMind& openAI, AnthropicMind& anthropic, ChatGPTMind& chatGPT);

    // The round's choice; vendor and model are trimmed and the vendor lower-cased. A round that
    // names no usable model runs with the provider's own. Never fails: a refusal ("Connect
    // ChatGPT in Settings.", "<engine title> isn't connected.", "That model isn't connected.")
    // stays in the choice, and its model is the Gemini provider's.
    MindChoice select(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const;

    // The round refused with its sentence (ServiceError, 400) and no request sent, or forwarded to
    // the chosen provider with the round's model, whose answer or failure comes back unchanged.
    MindOutput complete(const MindChoice& choice, std::string_view system, std::string_view contents,
                        std::string_view tools, bool fast, const CancelFlag& cancel);
    // A round that made no choice: Gemini with its own model.
    MindOutput complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                        const CancelFlag& cancel) override;

private:
    GeminiMind& gemini_;
    OpenAIMind& openAI_;
    AnthropicMind& anthropic_;
    ChatGPTMind& chatGPT_;
};

}  // namespace kestrune
