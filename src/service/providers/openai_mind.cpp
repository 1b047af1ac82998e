#include "service/providers/openai_mind.h"

#include "platform/text.h"
#include "service/providers/provider_request.h"
#include "service/service_error.h"

namespace kestrune {

OpenAIMind::OpenAIMind(HttpClient& http, std::string apiKey, std::string model)
    : http_(http), apiKey_(std::move(apiKey)), model_(std::move(model)) {}

MindOutput OpenAIMind::complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                                const CancelFlag& cancel) {
    return completeWith(model_, system, contents, tools, fast, cancel);
}

MindOutput OpenAIMind::completeWith(std::string_view, std::string_view, std::string_view contents, std::string_view tools,
                                    bool, const CancelFlag&) {
    if (Text::trim(apiKey_).empty() || !ProviderRequest::usableSecret(apiKey_))
        throw ServiceError("The OpenAI API key is missing.", 400);
    (void)ProviderRequest::decoded(contents, tools);
    // FIXME: the OpenAI wire (request body and reply parts) is not built yet.
    throw ServiceError("Kestrune can't reach OpenAI yet.", 400);
}

}  // namespace kestrune
