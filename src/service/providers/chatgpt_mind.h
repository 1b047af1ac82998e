#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "service/providers/mind.h"

namespace kestrune {

class HttpClient;

// The provider of rounds whose vendor is "chatgpt": the ChatGPT Responses API on the access token
// of the user's own ChatGPT account, which travels with each round and never outlives it. The
// answer is an event stream, awaited whole and read once it has ended.
class ChatGPTMind final : public Mind {
public:
    // `baseUrl` is the API's base address, without a trailing "/". `timeout` bounds each exchange,
    // the reading of the whole event stream included.
    ChatGPTMind(HttpClient& http, std::string baseUrl, std::string accessToken, std::string model,
                std::chrono::milliseconds timeout = std::chrono::seconds(120));

    const std::string& accessToken() const { return accessToken_; }
    const std::string& model() const { return model_; }

    // "chatgpt", the trimmed model or this provider's own when it is blank, and the token as
    // given; a blank token is refused with "Connect ChatGPT in Settings.".
    MindChoice choose(std::string_view model, std::string_view vendor, std::string_view chatgptToken) const override;
    // A call with the round's token and model, or this provider's own for what the round leaves
    // empty; the fast flag changes nothing. ServiceError (400):
    // "Connect ChatGPT in Settings." for a token that is blank or holds a line break or NUL
    // (nothing is sent), "The model URL is invalid.", "ChatGPT didn't answer." for a transport
    // failure or time-out, the ChatGPT sentence of a refused status or of an answer that failed,
    // ended early or stopped short, and Cancelled once the round's flag is set. No sentence ever
    // quotes the token.
    MindOutput complete(const Round& round) override;

private:
    HttpClient& http_;
    const std::string baseUrl_;
    const std::string accessToken_;
    const std::string model_;
    const std::chrono::milliseconds timeout_;
};

}  // namespace kestrune
