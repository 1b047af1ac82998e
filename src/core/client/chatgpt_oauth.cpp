/*
 * Builds the addresses, form bodies and random values of the ChatGPT sign-in and reads its
 * replies. A sign-in goes from randomToken() and challenge() through authorizeURL() to the
 * browser, comes back through query(), continues with codeForm() and ends in session(); a renewal
 * needs just refreshForm() and session(). Nothing here sends a request or keeps state. The
 * redirect address and the resource must be the same in each step that names them.
 */
#include "core/client/chatgpt_oauth.h"

#include <nlohmann/json.hpp>

#include "platform/base64.h"
#include "platform/crypto.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "platform/url.h"

namespace kestrune {
namespace {

// The member when it is text, else the empty text.
std::string textMember(const nlohmann::json& object, const char* key) {
    // Claims or a reply that is not an object read as having no members, so session() fills the
    // fields with empty text instead of failing.
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string ChatGPTOAuth::issuer(const std::map<std::string, std::string>& environment) {
    return Environment::address(environment, "KESTRUNE_CHATGPT_SIGNIN_URL", KESTRUNE_CHATGPT_SIGNIN_BASE_URL);
}

std::string ChatGPTOAuth::authorizeEndpoint(std::string_view origin) {
    return std::string(origin) + "/api/accounts/authorize";
}

std::string ChatGPTOAuth::tokenEndpoint(std::string_view origin) {
    return std::string(origin) + "/api/accounts/oauth/token";
}

std::string ChatGPTOAuth::configurationEndpoint(std::string_view origin) {
    return std::string(origin) + "/.well-known/openid-configuration";
}

std::string ChatGPTOAuth::resource() {
    // The authorization, the code exchange and the renewal all send this value, so the tokens are
    // asked for the same API throughout.
    return std::string("https://") + KESTRUNE_CHATGPT_API_HOST + "/v1";
}

bool ChatGPTOAuth::staysLocal(std::string_view address) {
    const auto parts = Url::parse(address);
    if (!parts || parts->host.empty()) return false;
    const std::string host = Text::lower(parts->host);
    // The whole host is compared, so "localhost.example" is not local, and neither is 127.0.0.2.
    // "LOCALHOST" passes through the lowering, and the IPv6 loopback is matched with its brackets.
    // An address that can't be parsed counts as not local.
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::string ChatGPTOAuth::callback(int port) {
    // The path must match the one that ChatGPTCallback::redirect() accepts; if only one of them
    // changes, the browser gets "Not found" and the sign-in waits until its time limit.
    return "http://127.0.0.1:" + std::to_string(port) + "/auth/callback";
}

std::string ChatGPTOAuth::randomToken(std::size_t bytes) {
    // The URL alphabet of Base64 has no "+" or "/", so the value can stand in an address or a
    // form.
    return Base64::encodeUrl(Crypto::randomBytes(bytes));
}

std::string ChatGPTOAuth::verifier() {
    return randomToken(32);
}

std::string ChatGPTOAuth::challenge(std::string_view verifier) {
    // The hash is taken over the verifier's text as it is later sent, not over the random bytes
    // behind it. The service repeats this on "code_verifier", so any difference makes the exchange
    // fail.
    return Base64::encodeUrl(Crypto::sha256(verifier));
}

std::string ChatGPTOAuth::encode(std::string_view text) {
    return Url::formComponent(text);
}

std::string ChatGPTOAuth::form(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> pieces;
    pieces.reserve(pairs.size());
    // Names and values are encoded before they are joined, so a "&" or "=" within a value can't
    // start a new pair. The pairs ("a", "1") and ("b", "2") give "a=1&b=2".
    for (const auto& [name, value] : pairs) pieces.push_back(encode(name) + "=" + encode(value));
    return Text::join(pieces, "&");
}

std::string ChatGPTOAuth::codeForm(std::string_view clientID, std::string_view code, std::string_view verifier,
                                   std::string_view redirect) {
    // The redirect address is sent again although the code has already arrived: the service
    // compares it with the one in the authorization request.
    return form({
        {"grant_type", "authorization_code"},
        {"client_id", std::string(clientID)},
        {"code", std::string(code)},
        {"code_verifier", std::string(verifier)},
        {"redirect_uri", std::string(redirect)},
        {"resource", resource()},
    });
}

std::string ChatGPTOAuth::refreshForm(std::string_view clientID, std::string_view refreshToken) {
    return form({
        {"grant_type", "refresh_token"},
        {"client_id", std::string(clientID)},
        {"refresh_token", std::string(refreshToken)},
        {"resource", resource()},
    });
}

std::string ChatGPTOAuth::authorizeURL(std::string_view origin, std::string_view redirect, std::string_view state, std::string_view nonce,
                                       std::string_view challenge, std::string_view hostID, std::string_view clientID,
                                       std::string_view loginHint, std::string_view idTokenHint, bool consent) {
    // The names are views of string literals, which outlive the list; the values are owned copies,
    // because some come from temporaries such as resource().
    std::vector<std::pair<std::string_view, std::string>> items = {
        {"client_id", std::string(clientID.empty() ? dynamicClient : clientID)},
        {"ext_agent_host_id", std::string(hostID)},
        {"response_type", "code"},
        {"redirect_uri", std::string(redirect)},
        {"scope", std::string(scope)},
        {"resource", resource()},
        {"state", std::string(state)},
        {"nonce", std::string(nonce)},
        {"code_challenge_method", "S256"},
        {"code_challenge", std::string(challenge)},
    };
    // Only a first registration introduces itself by name. Empty hints are left out altogether
    // instead of being sent as empty parameters.
    if (clientID.empty()) items.emplace_back("agent_name_hint", agentName);
    if (!loginHint.empty()) items.emplace_back("login_hint", loginHint);
    if (!idTokenHint.empty()) items.emplace_back("id_token_hint", idTokenHint);
    if (consent) items.emplace_back("prompt", "consent");

    std::vector<std::string> pieces;
    pieces.reserve(items.size());
    for (const auto& [name, value] : items) pieces.push_back(Url::queryComponent(name) + "=" + Url::queryComponent(value));
    return authorizeEndpoint(origin) + "?" + Text::join(pieces, "&");
}

std::map<std::string, std::string> ChatGPTOAuth::query(std::string_view target) {
    // The target's first piece before a "?" is its path; "?" characters in front of it are empty
    // pieces, not a path, so "?a=1" has no query.
    const auto pathStart = target.find_first_not_of('?');
    // For "/auth/callback?code=a&state=b" the path starts at 0 and the mark is at 14, so the items
    // are read from "code=a&state=b". Empty text, or nothing but "?", ends here.
    if (pathStart == std::string_view::npos) return {};
    const auto mark = target.find('?', pathStart);
    if (mark == std::string_view::npos) return {};
    const auto items = Url::queryItems(target.substr(mark + 1));
    // A query that can't be read gives no parameters, so the callback finds no state in it and
    // turns the request away.
    if (!items) return {};
    std::map<std::string, std::string> parameters;
    // When a name is repeated, the later value replaces the earlier one.
    for (const auto& [name, value] : *items) parameters[name] = value;
    return parameters;
}

ChatGPTSession ChatGPTOAuth::session(const nlohmann::json& tokenJSON, const nlohmann::json& claims, std::string_view clientID,
                                     std::string_view hostID, std::chrono::system_clock::time_point now) {
    // A lifetime given as text, or not at all, is the usual hour.
    double lifetime = 3600;
    if (tokenJSON.is_object()) {
        const auto expiresIn = tokenJSON.find("expires_in");
        // With `now` at 1000, "expires_in": 600 gives an expiry of 1600, while the text "600"
        // keeps the default and gives 4600. A number is taken as it is, even zero or below.
        if (expiresIn != tokenJSON.end() && expiresIn->is_number()) lifetime = expiresIn->get<double>();
    }
    // The expiry is in seconds since the epoch, the unit in which readyToken() compares it.
    // Designated initializers must follow the order in which ChatGPTSession declares its members.
    return ChatGPTSession{
        .email = textMember(claims, "email"),
        .subject = textMember(claims, "sub"),
        .clientID = std::string(clientID),
        .hostID = std::string(hostID),
        .idToken = textMember(tokenJSON, "id_token"),
        .accessToken = textMember(tokenJSON, "access_token"),
        .refreshToken = textMember(tokenJSON, "refresh_token"),
        .expiresAt = std::chrono::duration<double>(now.time_since_epoch()).count() + lifetime,
        .scopes = Text::split(textMember(tokenJSON, "scope"), " "),
    };
}

}  // namespace kestrune
