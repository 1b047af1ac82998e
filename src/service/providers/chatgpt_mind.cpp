/*
 * Sends one round to the Responses endpoint on the user's token and reads the event stream as a
 * single text after the exchange has ended. choose() reports a blank token as a refusal inside the
 * choice instead of throwing, while complete() checks the token again and throws. ChatGPTWire
 * builds the request and reads the answer; failures of transport, status and stream are each
 * turned into a ServiceError with status 400.
 */
#include "service/providers/chatgpt_mind.h"

#include "core/client/chatgpt_wire.h"
#include "platform/http_attempt.h"
#include "platform/http_client.h"
#include "platform/json_text.h"
#include "platform/text.h"
#include "service/providers/provider_request.h"
#include "service/service_error.h"

namespace kestrune {

ChatGPTMind::ChatGPTMind(HttpClient& http, std::string baseUrl, std::string accessToken, std::string model,
                         std::chrono::milliseconds timeout)
    : http_(http),
      baseUrl_(std::move(baseUrl)),
      accessToken_(std::move(accessToken)),
      model_(std::move(model)),
      timeout_(timeout) {}

MindChoice ChatGPTMind::choose(std::string_view model, std::string_view, std::string_view chatgptToken) const {
    MindChoice choice = ProviderRequest::choice("chatgpt", model, model_);
    choice.chatgptToken = std::string(chatgptToken);
    if (Text::trim(chatgptToken).empty()) choice.refusal = "Connect ChatGPT in Settings.";
    return choice;
}

MindOutput ChatGPTMind::complete(const Round& round) {
    // Only an empty token falls back to the provider's own. One of spaces alone is kept and then
    // refused below, so a round never runs quietly on another account.
    const std::string& accessToken = round.choice.chatgptToken.empty() ? accessToken_ : round.choice.chatgptToken;
    const std::string& model = round.choice.model.empty() ? model_ : round.choice.model;
    const CancelFlag& cancel = round.cancel;
    // A token that would split the header line is as good as none; the user can only connect again.
    if (!ProviderRequest::presentSecret(accessToken))
        throw ServiceError("Connect ChatGPT in Settings.", 400);

    HttpRequest request;
    request.method = "POST";
    request.url = baseUrl_ + "/v1/responses";
    if (!ProviderRequest::isWebUrl(request.url)) throw ServiceError("The model URL is invalid.", 400);
    request.headers = {{"Authorization", "Bearer " + std::string(accessToken)},
                       {"Content-Type", "application/json"},
                       {"Accept", "text/event-stream"}};
    request.body = JsonText::dump(ChatGPTWire::request(round.system, nlohmann::json(round.conversation), round.tools, model));
    request.timeout = timeout_;
    request.cancel = cancel;

    // The transport's own sentence (time-out, refused connection) gives way to the one the user
    // can act on.
    const auto response = HttpAttempt::send([this](const HttpRequest& sent) { return http_.send(sent); }, request,
                                            [] { return ServiceError("ChatGPT didn't answer.", 400); });
    // A refused request has no event stream to read, so its body goes to explain() with the
    // status. Any status from 200 to 299 counts as an answer.
    if (response.status < 200 || response.status > 299)
        throw ServiceError(ChatGPTWire::explain(response.status, response.body), 400);

    nlohmann::json parts;
    try {
        // The repaired text is a temporary that lives until the end of this statement, long enough
        // for parts() to read the view; storing the view first would leave it dangling.
        parts = ChatGPTWire::parts(std::string_view(Text::repairedUtf8(response.body)));
    } catch (const KestruneError& error) {
        // The sentence is kept and only the error's type changes, so that a failed answer reaches
        // the caller with a status like the other failures here.
        throw ServiceError(std::string(error.sentence()), 400);
    }
    return MindOutput{parts.get<std::vector<MindPart>>()};
}

}  // namespace kestrune
