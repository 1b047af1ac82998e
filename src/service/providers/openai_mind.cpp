/*
 * Carries one round to the Chat Completions API and back. The model is settled by choose and
 * travels in the round's choice; complete then checks the key, has OpenAIWire build the body and
 * read the reply, and leaves the HTTP exchange and its failures to ProviderRequest.
 */
#include "service/providers/openai_mind.h"

#include "platform/http_client.h"
#include "service/providers/openai_wire.h"
#include "service/providers/provider_request.h"
#include "service/service_error.h"

namespace kestrune {

OpenAIMind::OpenAIMind(HttpClient& http, std::string baseUrl, std::string apiKey, std::string model)
    : http_(http),
      baseUrl_(std::move(baseUrl)),
      apiKey_(std::move(apiKey)),
      model_(std::move(model)) {}

MindChoice OpenAIMind::choose(std::string_view model, std::string_view, std::string_view) const {
    return ProviderRequest::choice("openai", model, model_);
}

MindOutput OpenAIMind::complete(const Round& round) {
    // A round whose choice names no model runs with this provider's own.
    const std::string& model = round.choice.model.empty() ? model_ : round.choice.model;
    // A key with a line break would split the Authorization header, so it counts as no key at all.
    if (!ProviderRequest::presentSecret(apiKey_))
        throw ServiceError("The OpenAI API key is missing.", 400);
    const auto body = OpenAIWire::body(round.system, round.conversation, round.tools, model, round.fast);
    const HttpHeaders headers = {{"Authorization", "Bearer " + apiKey_}, {"Content-Type", "application/json"}};
    // The key goes along a second time so that post can mask it in an error message that quotes
    // it.
    const auto reply = ProviderRequest::post(http_, baseUrl_ + "/v1/chat/completions", body, headers, "OpenAI", round.cancel, apiKey_);
    return MindOutput{OpenAIWire::parts(reply)};
}

}  // namespace kestrune
