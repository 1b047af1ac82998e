#pragma once

#include <string>
#include <string_view>

#include "service/providers/mind.h"

namespace kestrune {

class HttpClient;

// The provider of rounds whose vendor is "anthropic": one Messages request per call, the
// conversation converted by AnthropicWire on the way out and the reply's content on the way back.
class AnthropicMind final : public Mind {
public:
    // `baseUrl` is the API's base address, without a trailing "/".
    AnthropicMind(HttpClient& http, std::string baseUrl, std::string apiKey, std::string model);

    const std::string& apiKey() const { return apiKey_; }
    const std::string& model() const { return model_; }

    // "anthropic" and the trimmed model, or this provider's own when it is blank; no token.
    MindChoice choose(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const override;
    // A call with the round's model, or this provider's own when the round names none. ServiceError (400): "The Anthropic API key is missing."
    // (blank, or holding a line break or NUL; nothing is sent), "Kestrune couldn't finish that.",
    // "The model URL is invalid.", "The Anthropic API key was rejected." (401, 403), the
    // no-credits sentence (402, 429), else the API's message (the key masked) or "The model didn't
    // answer.".
    MindOutput complete(const Round& round) override;

private:
    HttpClient& http_;
    const std::string baseUrl_;
    const std::string apiKey_;
    const std::string model_;
};

}  // namespace kestrune
