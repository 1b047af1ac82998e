#pragma once

#include <string>
#include <string_view>

#include "service/providers/mind.h"

namespace kestrune {

class HttpClient;

// The provider of rounds whose vendor is "openai": the OpenAI Chat Completions API, reached with the service's own key.
class OpenAIMind final : public Mind {
public:
    OpenAIMind(HttpClient& http, std::string apiKey, std::string model);

    const std::string& apiKey() const { return apiKey_; }
    const std::string& model() const { return model_; }

    // A call with this provider's own model.
    MindOutput complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                        const CancelFlag& cancel) override;
    // A call with the round's model. ServiceError (400) "The OpenAI API key is missing." for a key
    // that is blank or holds a line break or NUL (nothing is sent), and the failures of reading
    // the conversation; the conversion to the API's wire is not part of this build yet, so every
    // other call fails with "Kestrune can't reach OpenAI yet.".
    MindOutput completeWith(std::string_view model, std::string_view system, std::string_view contents,
                            std::string_view tools, bool fast, const CancelFlag& cancel);

private:
    HttpClient& http_;
    const std::string apiKey_;
    const std::string model_;
};

}  // namespace kestrune
