#include "service/providers/openai_mind.h"

#include "platform/environment.h"
#include "platform/http_client.h"
#include "platform/json_text.h"
#include "service/providers/openai_wire.h"
#include "service/providers/provider_request.h"
#include "service/service_error.h"

namespace kestrune {

OpenAIMind::OpenAIMind(HttpClient& http, std::string apiKey, std::string model)
    : http_(http),
      baseUrl_(Environment::address("KESTRUNE_OPENAI_URL", KESTRUNE_OPENAI_BASE_URL)),
      apiKey_(std::move(apiKey)),
      model_(std::move(model)) {}

MindOutput OpenAIMind::complete(std::string_view system, std::string_view contents, std::string_view tools, bool fast,
                                const CancelFlag& cancel) {
    return completeWith(model_, system, contents, tools, fast, cancel);
}

MindOutput OpenAIMind::completeWith(std::string_view model, std::string_view system, std::string_view contents,
                                    std::string_view tools, bool fast, const CancelFlag& cancel) {
    // A key with a line break would split the Authorization header, so it counts as no key at all.
    if (!ProviderRequest::presentSecret(apiKey_))
        throw ServiceError("The OpenAI API key is missing.", 400);
    const auto decoded = ProviderRequest::decoded(contents, tools);
    const auto body = OpenAIWire::body(system, decoded.contents, decoded.tools, model, fast);
    const HttpHeaders headers = {{"Authorization", "Bearer " + apiKey_}, {"Content-Type", "application/json"}};
    const auto reply = ProviderRequest::post(http_, baseUrl_ + "/v1/chat/completions", body, headers, "OpenAI", cancel, apiKey_);
    return MindOutput{JsonText::dump(OpenAIWire::parts(reply))};
}

}  // namespace kestrune
