#pragma once

#include <string>
#include <string_view>

#include "service/providers/mind.h"

namespace kestrune {

class HttpClient;

// The service's default provider: one generateContent request to the Gemini API per call. The
// conversation's form is the Gemini API's own, so the turns and declarations go out as they are
// and the first candidate's parts come back unchanged, thoughts and their signatures included.
class GeminiMind final : public Mind {
public:
    // `baseUrl` is the API's base address, without a trailing "/".
    GeminiMind(HttpClient& http, std::string baseUrl, std::string apiKey, std::string model);

    const std::string& apiKey() const { return apiKey_; }
    const std::string& model() const { return model_; }
    // The display name of the engine, always "Gemini 3.5 Flash".
    const std::string& engine() const { return engine_; }

    // The model of a round that names `model`: the trimmed text when it begins with "gemini"
    // (case-sensitive) and is one path segment, else this provider's own model. Never fails.
    std::string select(std::string_view model) const;

    // "gemini" and the model select() gives; the vendor and token play no part.
    MindChoice choose(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const override;
    // A call with the round's model; one that is not a single path segment, or none, is replaced
    // by this provider's own. ServiceError (400): "The Gemini API key is missing." (empty, or holding a
    // line break or NUL; nothing is sent), "Kestrune couldn't finish that.", "The model URL is
    // invalid.", "The Gemini API key was rejected." (401, 403), the no-credits sentence (402,
    // 429), else the API's message or "The model didn't answer.".
    MindOutput complete(const Round& round) override;

private:
    HttpClient& http_;
    const std::string baseUrl_;
    const std::string apiKey_;
    const std::string model_;
    const std::string engine_ = "Gemini 3.5 Flash";
};

}  // namespace kestrune
