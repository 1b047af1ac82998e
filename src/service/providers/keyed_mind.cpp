/*
 * Runs a model round against an API described by a KeyedApi row. choose fixes the vendor and
 * model, and complete then checks the key, converts the round with the row's body function, posts
 * it and converts the reply with its parts function. What differs between the APIs sits in the
 * rows, so complete has no branch on the vendor.
 */
#include "service/providers/keyed_mind.h"

#include "platform/json_text.h"
#include "service/providers/anthropic_wire.h"
#include "service/providers/openai_wire.h"
#include "service/providers/provider_request.h"
#include "service/service_error.h"

namespace kestrune {

// The values fill KeyedApi's fields by position, so they have to follow the order of its
// declaration.
const KeyedApi KeyedApi::openAI = {
    "openai",
    "OpenAI",
    "/v1/chat/completions",
    [](const std::string& key) -> HttpHeaders { return {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}}; },
    OpenAIWire::body,
    OpenAIWire::parts,
};

const KeyedApi KeyedApi::anthropic = {
    "anthropic",
    "Anthropic",
    "/v1/messages",
    [](const std::string& key) -> HttpHeaders {
        return {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}};
    },
    AnthropicWire::body,
    AnthropicWire::parts,
};

KeyedMind::KeyedMind(HttpClient& http, const KeyedApi& api, std::string baseUrl, std::string apiKey, std::string model)
    : http_(http),
      api_(api),
      baseUrl_(std::move(baseUrl)),
      apiKey_(std::move(apiKey)),
      model_(std::move(model)) {}

// The vendor asked for is ignored: the choice carries the row's own.
MindChoice KeyedMind::choose(std::string_view model, std::string_view, std::string_view) const {
    return ProviderRequest::choice(api_.vendor, model, model_);
}

MindOutput KeyedMind::complete(const Round& round) {
    // Both sides are existing strings, so the reference binds without a copy.
    const std::string& model = round.choice.model.empty() ? model_ : round.choice.model;
    // A key with a line break would split the header that carries it, so it counts as no key at all.
    if (!ProviderRequest::presentSecret(apiKey_))
        throw ServiceError("The " + std::string(api_.title) + " API key is missing.", 400);
    // Built after the key check, so a missing key costs no conversion.
    auto body = JsonText::dump(api_.body(round.system, round.conversation, round.tools, model, round.fast));
    const auto reply = ProviderRequest::post(http_, baseUrl_ + std::string(api_.path), std::move(body), api_.headers(apiKey_),
                                             api_.title, round.cancel, apiKey_);
    return MindOutput{api_.parts(reply)};
}

}  // namespace kestrune
