#include "service/providers/anthropic_mind.h"

#include "platform/text.h"
#include "service/providers/provider_request.h"
#include "service/service_error.h"

namespace kestrune {

AnthropicMind::AnthropicMind(HttpClient& http, std::string apiKey, std::string model)
    : http_(http), apiKey_(std::move(apiKey)), model_(std::move(model)) {}

MindOutput AnthropicMind::complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                                const CancelFlag& cancel) {
    return completeWith(model_, system, contents, tools, fast, cancel);
}

MindOutput AnthropicMind::completeWith(std::string_view, std::string_view, std::string_view contents, std::string_view tools,
                                    bool, const CancelFlag&) {
    if (Text::trim(apiKey_).empty() || !ProviderRequest::usableSecret(apiKey_))
        throw ServiceError("The Anthropic API key is missing.", 400);
    (void)ProviderRequest::decoded(contents, tools);
    // FIXME: the Anthropic wire (request body and reply parts) is not built yet.
    throw ServiceError("Kestrune can't reach Anthropic yet.", 400);
}

}  // namespace kestrune
