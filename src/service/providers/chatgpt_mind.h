#pragma once

#include <string>
#include <string_view>

#include "service/providers/mind.h"

namespace kestrune {

class HttpClient;

// The provider of rounds whose vendor is "chatgpt": the ChatGPT Responses API on the access token
// of the user's own ChatGPT account, which travels with each round and never outlives it.
class ChatGPTMind final : public Mind {
public:
    ChatGPTMind(HttpClient& http, std::string accessToken, std::string model);

    const std::string& accessToken() const { return accessToken_; }
    const std::string& model() const { return model_; }

    // A call with this provider's own token and model.
    MindOutput complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                        const CancelFlag& cancel) override;
    // A call with the round's token and model. ServiceError (400) "Connect ChatGPT in Settings."
    // for a token that is blank or holds a line break or NUL (nothing is sent), and the failures of
    // reading the conversation; the Responses wire is not part of this build yet, so every other
    // call fails with "Kestrune can't reach ChatGPT yet.".
    MindOutput completeWith(std::string_view accessToken, std::string_view model, std::string_view system,
                            std::string_view contents, std::string_view tools, bool fast, const CancelFlag& cancel);

private:
    HttpClient& http_;
    const std::string accessToken_;
    const std::string model_;
};

}  // namespace kestrune
