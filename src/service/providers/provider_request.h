#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/cancellation.h"
#include "platform/http_client.h"
#include "service/providers/mind.h"

// What the providers share: their choice of model, posting one JSON request with the service's
// failure sentences, and the settings every provider reads the same way.
namespace kestrune::ProviderRequest {

// The choice of a provider that runs the model a round names: `vendor` and the trimmed model, or
// the provider's `own` when the model is blank; no token.
MindChoice choice(std::string_view vendor, std::string_view model, const std::string& own);

// Posts `body`, a compact JSON text, with exactly `headers`, waiting up to 90 seconds, and answers the
// reply's JSON object (empty when the reply is not one). A status outside 200..299 fails with
// ServiceError (400): the rejected-key sentence for 401 and 403, the no-credits sentence for 402
// and 429, else the API's error message or "The model didn't answer."; an unusable URL with "The
// model URL is invalid.". Transport failures and Cancelled pass unchanged. `provider` names the
// API in the sentences ("OpenAI"), and `account` the account in the no-credits one when that
// differs; `secret`, the key the caller sent, is masked as "[SECRET]" should the API's message
// quote it.
nlohmann::json post(HttpClient& http, const std::string& url, std::string body, const HttpHeaders& headers,
                    std::string_view provider, const CancelFlag& cancel, std::string_view secret = {},
                    std::string_view account = {});

// The API's own words, with the key the caller sent masked as "[SECRET]" wherever they quote it.
// The key is looked for without the blanks around it; a key of blanks masks nothing, since
// masking every blank would only garble the sentence.
std::string withoutSecret(std::string_view message, std::string_view secret);
// Whether the text is an absolute http or https URL with a host.
bool isWebUrl(std::string_view url);
// The text at "error", "message" of a reply, when there is one.
std::optional<std::string> errorMessage(const nlohmann::json& reply);
// False for a key or token that holds a line feed, a carriage return or a NUL: it could not go
// into a header without splitting it, so it counts as no key at all.
bool usableSecret(std::string_view secret);
// Whether a key or token counts as given: not blank (white space only) and a usableSecret.
bool presentSecret(std::string_view secret);

}  // namespace kestrune::ProviderRequest
