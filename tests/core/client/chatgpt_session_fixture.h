#pragma once

#include <ostream>

#include "core/client/chatgpt_session.h"

namespace kestrune {

// A connected sign-in whose access token runs out at `expiresAt`.
inline ChatGPTSession connectedSession(double expiresAt = 1'700'003'600.5) {
    return ChatGPTSession{
        .email = "ada@example.com",
        .subject = "user-1",
        .clientID = "client-1",
        .hostID = "urn:uuid:0d9c1e2a-0000-4000-8000-000000000001",
        .idToken = "id.token.sig",
        .accessToken = "access-1",
        .refreshToken = "refresh-1",
        .expiresAt = expiresAt,
        .scopes = {"openid", "chatgpt.tokens.use.direct"},
    };
}

// How a failed expectation shows a sign-in: its tokens by length only, so that a token never
// lands in a test log.
inline void PrintTo(const ChatGPTSession& session, std::ostream* out) {
    *out << "{email " << session.email << ", subject " << session.subject << ", client " << session.clientID << ", host "
         << session.hostID << ", idToken " << session.idToken.size() << " bytes, accessToken " << session.accessToken.size()
         << " bytes, refreshToken " << session.refreshToken.size() << " bytes, expiresAt " << std::fixed << session.expiresAt
         << ", scopes";
    for (const auto& scope : session.scopes) *out << " " << scope;
    *out << "}";
}

}  // namespace kestrune
