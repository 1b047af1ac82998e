#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "service/providers/conversation.h"
#include "service/providers/mind.h"

namespace kestrune {

// What tells one model API that takes the service's own key from another: the vendor whose rounds
// it runs, its name in the user's sentences, where a round is posted, the headers that carry the
// key, and its wire both ways.
struct KeyedApi {
    std::string_view vendor;  // "openai", "anthropic"
    std::string_view title;   // "OpenAI", "Anthropic": "The OpenAI API key is missing."
    std::string_view path;    // below the base address: "/v1/chat/completions"
    HttpHeaders (*headers)(const std::string& key);
    nlohmann::json (*body)(std::string_view system, const Conversation& conversation, const nlohmann::json& tools,
                           std::string_view model, bool fast);
    std::vector<MindPart> (*parts)(const nlohmann::json& reply);

    // Chat Completions through OpenAIWire, the key as a bearer token.
    static const KeyedApi openAI;
    // Messages through AnthropicWire, the key in x-api-key beside the API's version.
    static const KeyedApi anthropic;
};

// The provider of rounds whose vendor is its API's: one request per call, the conversation
// converted by the API's wire on the way out and its reply on the way back.
class KeyedMind final : public Mind {
public:
    // `api` is one of KeyedApi's rows and outlives the provider; `baseUrl` is the API's base
    // address, without a trailing "/".
    KeyedMind(HttpClient& http, const KeyedApi& api, std::string baseUrl, std::string apiKey, std::string model);

    // The API's vendor and the trimmed model, or this provider's own when it is blank; no token.
    MindChoice choose(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const override;
    // A call with the round's model, or this provider's own when the round names none.
    // ServiceError (400): "The <title> API key is missing." (blank, or holding a line break or
    // NUL; nothing is sent), "Kestrune couldn't finish that.", "The model URL is invalid.", "The
    // <title> API key was rejected." (401, 403), the no-credits sentence (402, 429), else the API's
    // message (the key masked) or "The model didn't answer.".
    MindOutput complete(const Round& round) override;

private:
    HttpClient& http_;
    const KeyedApi& api_;
    const std::string baseUrl_;
    const std::string apiKey_;
    const std::string model_;
};

}  // namespace kestrune
