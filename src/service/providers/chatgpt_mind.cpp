#include "service/providers/chatgpt_mind.h"

#include "platform/text.h"
#include "service/providers/provider_request.h"
#include "service/service_error.h"

namespace kestrune {

ChatGPTMind::ChatGPTMind(HttpClient& http, std::string accessToken, std::string model)
    : http_(http), accessToken_(std::move(accessToken)), model_(std::move(model)) {}

MindOutput ChatGPTMind::complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                                 const CancelFlag& cancel) {
    return completeWith(accessToken_, model_, system, contents, tools, fast, cancel);
}

MindOutput ChatGPTMind::completeWith(std::string_view accessToken, std::string_view, std::string_view,
                                     std::string_view contents, std::string_view tools, bool, const CancelFlag&) {
    if (Text::trim(accessToken).empty() || !ProviderRequest::usableSecret(accessToken))
        throw ServiceError("Connect ChatGPT in Settings.", 400);
    (void)ProviderRequest::decoded(contents, tools);
    // FIXME: the Responses wire and its event stream are not built yet.
    throw ServiceError("Kestrune can't reach ChatGPT yet.", 400);
}

}  // namespace kestrune
