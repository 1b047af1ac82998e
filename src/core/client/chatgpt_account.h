#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/client/chatgpt_session.h"
#include "core/client/chatgpt_transport.h"
#include "core/client/chatgpt_wire.h"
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

// The models of the account, read with one GET of "/v1/models" under `baseUrl` (the ChatGPT API's
// base address, such as "https://host/api") and a 30-second time-out. The reply's status is not
// looked at: a body without a model list answers no choices. KestruneError "Connect ChatGPT in
// Settings." for a token holding a line break or NUL (nothing is sent); the transport's failures,
// Cancelled included, pass unchanged.
std::vector<ChatGPTModelChoice> models(std::string_view accessToken, const ChatGPTTransport& transport,
                                       std::string_view baseUrl, const CancelFlag& cancel = {});

}  // namespace kestrune::ChatGPTAccount
