#pragma once

#include <string>

#include "service/providers/anthropic_mind.h"
#include "service/providers/chatgpt_mind.h"
#include "service/providers/gemini_mind.h"
#include "service/providers/openai_mind.h"
#include "service/providers/routed_mind.h"

namespace kestrune {

// The four providers with the models the service gives them, and the route over them, all sending
// through one HTTP client. Each provider reads its base-address variable when it is built, so the
// variables are set first.
struct ServiceMinds {
    // The providers' own keys and ChatGPT token; an empty one leaves that provider without.
    struct Keys {
        std::string gemini = "";
        std::string openAI = "";
        std::string anthropic = "";
        std::string chatGPT = "";
    };

    ServiceMinds(HttpClient& http, const Keys& keys)
        : gemini(http, keys.gemini, "gemini-3.5-flash"),
          openAI(http, keys.openAI, "gpt-4.1-mini"),
          anthropic(http, keys.anthropic, "claude-sonnet-5"),
          chatGPT(http, keys.chatGPT, "gpt-6.1-sol") {}
    ServiceMinds(const ServiceMinds&) = delete;  // the route holds references to the providers
    ServiceMinds& operator=(const ServiceMinds&) = delete;

    GeminiMind gemini;
    OpenAIMind openAI;
    AnthropicMind anthropic;
    ChatGPTMind chatGPT;
    RoutedMind routed{gemini, openAI, anthropic, chatGPT};
};

}  // namespace kestrune
