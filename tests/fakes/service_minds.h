#pragma once

#include <string>

#include "service/providers/chatgpt_mind.h"
#include "service/providers/gemini_mind.h"
#include "service/providers/keyed_mind.h"
#include "service/providers/routed_mind.h"
#include "service/service_settings.h"

namespace kestrune {

// The four providers with the models the service gives them, and the route over them, all sending
// through one HTTP client, built from the settings as the service builds them. A provider given
// no base address refuses its rounds; the ChatGPT provider takes its key as its own token.
struct ServiceMinds {
    ServiceMinds(HttpClient& http, const ServiceSettings& settings)
        : gemini(http, settings.gemini.baseUrl, settings.gemini.key, "gemini-3.5-flash"),
          openAI(http, KeyedApi::openAI, settings.openAI.baseUrl, settings.openAI.key, "gpt-4.1-mini"),
          anthropic(http, KeyedApi::anthropic, settings.anthropic.baseUrl, settings.anthropic.key, "claude-sonnet-5"),
          chatGPT(http, settings.chatGPT.baseUrl, settings.chatGPT.key, "gpt-6.1-sol") {}
    ServiceMinds(const ServiceMinds&) = delete;  // the route holds references to the providers
    ServiceMinds& operator=(const ServiceMinds&) = delete;

    GeminiMind gemini;
    KeyedMind openAI;
    KeyedMind anthropic;
    ChatGPTMind chatGPT;
    RoutedMind routed{gemini, openAI, anthropic, chatGPT};
};

}  // namespace kestrune
