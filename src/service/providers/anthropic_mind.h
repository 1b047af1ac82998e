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
    // The API's base address is KESTRUNE_ANTHROPIC_URL when set, else the build's setting.
    AnthropicMind(HttpClient& http, std::string apiKey, std::string model);

    const std::string& apiKey() const { return apiKey_; }
    const std::string& model() const { return model_; }

    // A call with this provider's own model.
    MindOutput complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                        const CancelFlag& cancel) override;
    // A call with the round's model. ServiceError (400): "The Anthropic API key is missing."
    // (blank, or holding a line break or NUL; nothing is sent), "Kestrune couldn't finish that.",
    // "The model URL is invalid.", "The Anthropic API key was rejected." (401, 403), the
    // no-credits sentence (402, 429), else the API's message (the key masked) or "The model didn't
    // answer.".
    MindOutput completeWith(std::string_view model, std::string_view system, std::string_view contents,
                            std::string_view tools, bool fast, const CancelFlag& cancel);

private:
    HttpClient& http_;
    const std::string baseUrl_;
    const std::string apiKey_;
    const std::string model_;
};

}  // namespace kestrune
