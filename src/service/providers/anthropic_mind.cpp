/*
 * Answers a round with one blocking POST to the Messages endpoint. choose() only settles the
 * vendor and model; complete() takes that choice from the round, checks the key, lets
 * AnthropicWire build the body and read the reply, and leaves sending and failure sentences to
 * ProviderRequest. Nothing is kept between calls, so each request carries the whole conversation
 * again.
 */
#include "service/providers/anthropic_mind.h"

#include "platform/http_client.h"
#include "service/providers/anthropic_wire.h"
#include "service/providers/provider_request.h"
#include "service/service_error.h"

namespace kestrune {

AnthropicMind::AnthropicMind(HttpClient& http, std::string baseUrl, std::string apiKey, std::string model)
    : http_(http),
      baseUrl_(std::move(baseUrl)),
      apiKey_(std::move(apiKey)),
      model_(std::move(model)) {}

MindChoice AnthropicMind::choose(std::string_view model, std::string_view, std::string_view) const {
    return ProviderRequest::choice("anthropic", model, model_);
}

MindOutput AnthropicMind::complete(const Round& round) {
    const std::string& model = round.choice.model.empty() ? model_ : round.choice.model;
    // A key with a line break would split the x-api-key header, so it counts as no key at all.
    if (!ProviderRequest::presentSecret(apiKey_))
        throw ServiceError("The Anthropic API key is missing.", 400);
    const auto body = AnthropicWire::body(round.system, round.conversation, round.tools, model, round.fast);
    const HttpHeaders headers = {
        {"x-api-key", apiKey_}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}};
    // The key is passed a second time, beside its header, so that an API message quoting it can be
    // masked.
    const auto reply = ProviderRequest::post(http_, baseUrl_ + "/v1/messages", body, headers, "Anthropic", round.cancel, apiKey_);
    return MindOutput{AnthropicWire::parts(reply)};
}

}  // namespace kestrune
