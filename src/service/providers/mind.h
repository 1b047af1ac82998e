#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cancellation.h"
#include "service/providers/conversation.h"

namespace kestrune {

// The model's next turn: its parts ({"text"}, {"text", "thought"}, {"functionCall": {"name",
// "args"}}), possibly none.
struct MindOutput {
    std::vector<MindPart> parts;
    bool operator==(const MindOutput&) const = default;
};

// One round's choice of provider, model and ChatGPT token. It is a value that the round carries
// from its select to its complete and its ledger line, so concurrent rounds never see each
// other's choices and the shared providers need no lock.
struct MindChoice {
    std::string vendor = "gemini";         // "gemini", "openai", "anthropic", "chatgpt", or the refused vendor text
    std::string model;                     // the model the chosen provider runs with; empty: the provider's own
    std::string chatgptToken;              // the round's ChatGPT access token, untrimmed; empty: the provider's own
    std::optional<std::string> refusal;    // the sentence that refuses the round
    bool operator==(const MindChoice&) const = default;
};

// The Gemini wire of what a kept round has sent before: the system text and the declarations as
// they went out (empty until then), and its first `turns` turns, separated by commas. The provider
// writes only what is new into it; a round without one is written whole each time.
struct RoundWire {
    std::string system;
    std::string tools;
    std::size_t turns = 0;
    std::string conversation;
};

// Everything one model round needs, in one value that the round owns: the system text, the
// conversation and the function declarations (schema types written in upper case, as the Gemini
// API takes them), the fast flag, the choice of provider, model and credentials, and the flag that
// cancels it. A round that names no model or token runs with the provider's own.
struct Round {
    // What of the round the outbound policy has masked already: a task keeps its masked round
    // from one round to the next, so that each text is masked once, when it is new.
    struct Masked {
        std::size_t turns = 0;  // the first turns of the conversation
        bool system = false;
        bool tools = false;
        // The compact JSON sizes of those turns, together, and of the masked declarations.
        std::size_t turnsSize = 0;
        std::size_t toolsSize = 0;
    };

    std::string system;
    Conversation conversation;
    nlohmann::json tools = nlohmann::json::array();
    bool fast = false;
    MindChoice choice;
    CancelFlag cancel;
    Masked masked;
    // Brought up to date by the provider that sends the round, which is handed the round as const.
    mutable std::optional<RoundWire> written;
};

// One language-model provider. Each provider converts the round to its own wire and its reply
// back. Providers are built once and shared by every round at the same time, so they keep no state
// between calls.
class Mind {
public:
    virtual ~Mind() = default;

    // The choice for a round that names this model, vendor and ChatGPT token. Never fails: a
    // refusal stays in the choice. A provider with no choice to make answers the "stand-in".
    virtual MindChoice choose(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const;

    // The model's answer to the round. Throws ServiceError (status 400) for a refusal or a failure
    // that the model's API reported; transport and JSON failures (KestruneError) and Cancelled,
    // once the round's flag is set, pass unchanged.
    virtual MindOutput complete(const Round& round) = 0;
};

}  // namespace kestrune
