#pragma once

#include <string_view>
#include <vector>

#include "core/client/chatgpt_transport.h"
#include "core/client/chatgpt_wire.h"
#include "platform/cancellation.h"

// What the user's ChatGPT account offers, read through a ChatGPT transport.
namespace kestrune::ChatGPTAccount {

// The models of the account, read with one GET of "/v1/models" under `baseUrl` (the ChatGPT API's
// base address, such as "https://host/api") and a 30-second time-out. The reply's status is not
// looked at: a body without a model list answers no choices. KestruneError "Connect ChatGPT in
// Settings." for a token holding a line break or NUL (nothing is sent); the transport's failures,
// Cancelled included, pass unchanged.
std::vector<ChatGPTModelChoice> models(std::string_view accessToken, const ChatGPTTransport& transport,
                                       std::string_view baseUrl, const CancelFlag& cancel = {});

}  // namespace kestrune::ChatGPTAccount
