#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/client/chatgpt_session.h"
#include "core/client/chatgpt_transport.h"
#include "core/client/chatgpt_wire.h"
#include "core/model/model_vendor.h"
#include "platform/cancellation.h"

// The user's ChatGPT account: its stored sign-in, the token exchanges with the sign-in service and
// what the account offers. The store and the transport are passed to every call, so nothing here
// keeps state, and no lock guards the stored sign-in: of two saves, the last wins.
namespace kestrune::ChatGPTAccount {

// What the store holds; none when nothing usable is stored. Never fails.
std::optional<ChatGPTSession> load(const ChatGPTStore& store);
// Forgets the tokens on this Mac and keeps what the next sign-in offers as hints (client, e-mail,
// identity token, scopes); the sign-in service is not told. Nothing stored: nothing is written.
// The store's failure passes, so that nobody believes tokens gone that are still stored.
void disconnect(const ChatGPTStore& store);

// Posts a form to the sign-in service (30-second time-out) and answers the reply's JSON object
// (the empty object when the body is not one): any 2xx reply, and any other whose object holds
// "error", so that the caller can tell a refusal apart. KestruneError `failure` for every other
// status and every transport failure, whose own words are dropped; Cancelled when the cancel flag
// was set.
nlohmann::json post(std::string_view url, std::string_view form, const ChatGPTTransport& transport, std::string_view failure,
                    const CancelFlag& cancel = {});

// The access token to send with the task rounds of a request for `vendor` to the service at
// `service`: the empty text for any vendor but ChatGPT (nothing read or sent); otherwise the stored
// token while it has more than two minutes left at `now`, else a renewed one, whose record is
// stored first. KestruneError "ChatGPT plan usage stays on this Mac." when the service is not on
// this Mac (nothing read), "Connect ChatGPT in Settings." without a connected sign-in that has a
// client, "ChatGPT signed this Mac out. Connect again in Settings." when the renewal fails or is
// refused (nothing stored), the store's sentence when it refuses the renewed record, and "ChatGPT
// didn't allow plan usage. Connect again and allow Kestrune to use your ChatGPT plan." when the
// renewed record lacks the plan scope (it stays stored). Cancelled when the cancel flag was set.
std::string readyToken(ModelVendor vendor, std::string_view service, const ChatGPTTransport& transport, const ChatGPTStore& store,
                       std::chrono::system_clock::time_point now, const CancelFlag& cancel = {});

// The signing keys of the sign-in service: its OpenID configuration's "jwks_uri", fetched fresh,
// then that key set's "keys" (possibly none), each with a 30-second time-out. The key set must be
// at the sign-in service's own scheme and host, so that it is never fetched over plain http or
// from another party. KestruneError "ChatGPT's sign-in couldn't be verified." for a refused or
// unreadable reply; the transport's own failures pass unchanged.
std::vector<nlohmann::json> keys(const ChatGPTTransport& transport, const CancelFlag& cancel = {});

// The client identifier that a sign-in's redirect leaves this Mac with. The first registration
// (`registered` false) must come back with an identifier of its own: KestruneError "ChatGPT didn't
// finish registering Kestrune." otherwise. A later one keeps the stored identifier, and another
// one gives "ChatGPT returned a different registration. Connect again.".
std::string issuedClient(const std::map<std::string, std::string>& query, const std::optional<ChatGPTSession>& existing,
                         bool registered);

// Connects the user's ChatGPT plan: shows the sign-in page through `open`, takes the redirect that
// carries this attempt's state on a loopback listener of its own (at most 180 seconds), exchanges the code with PKCE, checks the
// identity token and stores the sign-in, which it answers. `hostID` must begin with "urn:uuid:",
// "urn:ietf:params:oauth:jwk-thumbprint:" or "did:key:". Nothing is stored before the identity
// token passes; a sign-in without the plan scope is stored and then refused with "ChatGPT didn't
// allow plan usage. Connect again and allow Kestrune to use your ChatGPT plan.". Every other
// failure is a KestruneError with its sentence (the key set's transport failures unchanged), and
// Cancelled when the cancel flag is set.
ChatGPTSession signIn(std::string_view hostID, const std::function<void(const std::string& address)>& open,
                      const ChatGPTTransport& transport, const ChatGPTStore& store, std::chrono::system_clock::time_point now,
                      const CancelFlag& cancel = {});

// The models of the account, read with one GET of "/v1/models" under `baseUrl` (the ChatGPT API's
// base address, such as "https://host/api") and a 30-second time-out. The reply's status is not
// looked at: a body without a model list answers no choices. KestruneError "Connect ChatGPT in
// Settings." for a token holding a line break or NUL (nothing is sent); the transport's failures,
// Cancelled included, pass unchanged.
std::vector<ChatGPTModelChoice> models(std::string_view accessToken, const ChatGPTTransport& transport,
                                       std::string_view baseUrl, const CancelFlag& cancel = {});

}  // namespace kestrune::ChatGPTAccount
