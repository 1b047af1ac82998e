/*
 * Turns a sign-in record into JSON text and back, and keeps that text as one keychain item. Saving
 * goes through to_json and then to the keychain; loading parses the stored text and rebuilds the
 * record through from_json. The two conversions must change together, because from_json requires
 * each key it reads: a newly required key makes items stored before it count as no sign-in.
 */
#include "core/client/chatgpt_session.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "core/client/chatgpt_oauth.h"
#include "core/model/json_fields.h"
#include "core/model/keychain.h"
#include "platform/json_text.h"

namespace kestrune {

bool ChatGPTSession::connected() const {
    // The scope must equal a whole entry of the list; a longer scope name that merely contains it
    // does not count.
    return std::ranges::find(scopes, ChatGPTOAuth::planScope) != scopes.end() && !accessToken.empty() && !refreshToken.empty();
}

void to_json(nlohmann::json& out, const ChatGPTSession& value) {
    out = {
        {"email", value.email},
        {"subject", value.subject},
        {"clientID", value.clientID},
        {"hostID", value.hostID},
        {"idToken", value.idToken},
        {"accessToken", value.accessToken},
        {"refreshToken", value.refreshToken},
        {"expiresAt", value.expiresAt},
        {"scopes", value.scopes},
    };
}

void from_json(const nlohmann::json& in, ChatGPTSession& value) {
    // The new record is built completely before it is assigned, so when a field throws, `value`
    // keeps what it held.
    value = ChatGPTSession{
        .email = JsonFields::required<std::string>(in, "email"),
        .subject = JsonFields::required<std::string>(in, "subject"),
        .clientID = JsonFields::required<std::string>(in, "clientID"),
        .hostID = JsonFields::required<std::string>(in, "hostID"),
        .idToken = JsonFields::required<std::string>(in, "idToken"),
        .accessToken = JsonFields::required<std::string>(in, "accessToken"),
        .refreshToken = JsonFields::required<std::string>(in, "refreshToken"),
        .expiresAt = JsonFields::required<double>(in, "expiresAt"),
        .scopes = JsonFields::required<std::vector<std::string>>(in, "scopes"),
    };
}

ChatGPTStore ChatGPTStore::keychain(KeychainItems& items) {
    // Both functions outlive this call, so each captures its own copy of the name, while `items`
    // is captured by reference.
    const std::string name(account);
    return ChatGPTStore{
        .load = [&items, name]() -> std::optional<ChatGPTSession> {
            const auto text = Keychain::load(items, name);
            if (!text) return std::nullopt;
            const auto json = JsonText::parse(*text);
            if (!json) return std::nullopt;
            try {
                return JsonFields::decode<ChatGPTSession>(*json);
            } catch (const KestruneError&) {
                // An item that does not read counts as no sign-in; the next save replaces it.
                return std::nullopt;
            }
        },
        .save = [&items, name](const ChatGPTSession& session) {
            // A number that is not finite would be written as null, and a text that is not UTF-8
            // would be repaired: either way the stored record would no longer read back as saved.
            const KestruneError unwritable("Couldn't save the ChatGPT sign-in.");
            if (!std::isfinite(session.expiresAt)) throw unwritable;
            std::string text;
            try {
                // In its default strict mode dump throws on text that is not UTF-8, so the
                // keychain is not touched in that case.
                text = nlohmann::json(session).dump();
            } catch (const nlohmann::json::exception&) {
                throw unwritable;
            }
            Keychain::save(items, name, text);
        },
    };
}

}  // namespace kestrune
