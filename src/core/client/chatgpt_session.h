#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

class KeychainItems;

// The stored sign-in of the user's ChatGPT plan: who signed in, the client this Mac was registered
// under, and the tokens with the time the access token runs out.
struct ChatGPTSession {
    std::string email;
    std::string subject;
    std::string clientID;
    std::string hostID;
    std::string idToken;
    std::string accessToken;
    std::string refreshToken;
    double expiresAt = 0;                // seconds since 1970
    std::vector<std::string> scopes;

    // Whether the plan may be used: the plan scope was granted and both tokens are there. The
    // expiry plays no part; an expired token is refreshed, not refused.
    bool connected() const;
    bool operator==(const ChatGPTSession&) const = default;
};

// All nine keys; "expiresAt" a number and "scopes" an array of texts.
void to_json(nlohmann::json& out, const ChatGPTSession& value);
// KestruneError when a key is missing or mistyped.
void from_json(const nlohmann::json& in, ChatGPTSession& value);

// Where the sign-in is kept, as two function values so that a caller can put its own store (one in
// memory, say) in place of the keychain.
struct ChatGPTStore {
    // The stored sign-in, or none when there is none or it does not read. Never fails.
    std::function<std::optional<ChatGPTSession>()> load;
    // Replaces the stored sign-in whole; may fail with a KestruneError sentence.
    std::function<void(const ChatGPTSession&)> save;

    // The keychain account that holds the sign-in's JSON text.
    static constexpr std::string_view account = "chatgpt.plan";
    // The store over the keychain items `items`, which must outlive it. An item that does not read
    // is left in place until the next save replaces it. Saving fails with "Couldn't save the
    // ChatGPT sign-in." when the record cannot be written as JSON text, and with the keychain's
    // "Couldn't save the sign-in (<status>)." when the store refuses it; the old item then stays.
    static ChatGPTStore keychain(KeychainItems& items);
};

}  // namespace kestrune
