/*
 * Signs the user in to ChatGPT, keeps the sign-in usable and reads the account's models. signIn()
 * opens a loopback listener, sends the browser away with a fresh state, nonce and PKCE challenge,
 * trades the returned code for tokens, verifies the identity token against keys() and saves the
 * session. readyToken() later loads that record, answers its access token or renews it through
 * post(), and saves the result before handing it out. The client identifier outlives the tokens:
 * disconnect() leaves it in the record, and the next signIn() reuses it instead of registering
 * again.
 */
#include "core/client/chatgpt_account.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/client/chatgpt_callback.h"
#include "core/client/chatgpt_oauth.h"
#include "core/client/chatgpt_token.h"
#include "platform/http_attempt.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/url.h"

namespace kestrune {
namespace {

// Besides a refused renewal, this is the `failure` that readyToken() hands to post(), so an
// unreachable service reads the same to the user as a rejected refresh token.
constexpr std::string_view signedOut = "ChatGPT signed this Mac out. Connect again in Settings.";
constexpr std::string_view notVerified = "ChatGPT's sign-in couldn't be verified.";
constexpr std::string_view notOpened = "Kestrune couldn't open the ChatGPT sign-in.";
constexpr std::string_view notSignedIn = "ChatGPT didn't finish signing in.";
constexpr std::string_view planRefused = "ChatGPT didn't allow plan usage. Connect again and allow Kestrune to use your ChatGPT plan.";

// Whether the reply holds `key` as text that is not empty.
bool holdsText(const nlohmann::json& reply, const char* key) {
    // The order of the tests matters: get_ref throws on a value that is not a string, so the type
    // is checked before the text is looked at.
    const auto found = reply.find(key);
    return found != reply.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

// One GET to the sign-in service: the reply's JSON object, or none when the status is not 2xx or
// the body is not an object. Transport failures pass unchanged.
std::optional<nlohmann::json> getObject(const std::string& url, const ChatGPTTransport& transport, const CancelFlag& cancel) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = std::chrono::seconds(30);
    request.cancel = cancel;
    const HttpResponse response = transport.send(request);
    // The status is judged before the body, so an error reply that happens to be a JSON object is
    // never taken for a configuration or a key set.
    if (response.status < 200 || response.status > 299) return std::nullopt;
    auto reply = JsonText::parse(response.body);
    if (!reply || !reply->is_object()) return std::nullopt;
    return reply;
}

// The parameter's value, or the empty text.
std::string parameter(const std::map<std::string, std::string>& query, const std::string& name) {
    // An absent parameter and an empty one look alike to the callers, which therefore test only
    // for emptiness.
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

}  // namespace

std::optional<ChatGPTSession> ChatGPTAccount::load(const ChatGPTStore& store) {
    return store.load();
}

void ChatGPTAccount::disconnect(const ChatGPTStore& store) {
    auto session = store.load();
    if (!session) return;
    // The record is rewritten rather than erased, because signIn() takes its client and its hints
    // from it. The zero expiry keeps readyToken() from treating the record as still fresh.
    session->accessToken.clear();
    session->refreshToken.clear();
    session->expiresAt = 0;
    store.save(*session);
}

nlohmann::json ChatGPTAccount::post(std::string_view url, std::string_view form, const ChatGPTTransport& transport,
                                    std::string_view failure, const CancelFlag& cancel) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::string(url);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = std::string(form);
    request.timeout = std::chrono::seconds(30);
    request.cancel = cancel;

    // The caller's sentence is all the user sees.
    const auto response = HttpAttempt::send(transport.send, request, [failure] { return KestruneError(std::string(failure)); });

    // An unreadable body becomes an empty object instead of a failure here. A 200 with such a body
    // therefore reaches the caller, which notices the missing field: readyToken(), for one, finds
    // no "access_token".
    auto reply = JsonText::parse(response.body).value_or(nlohmann::json::object());
    if (!reply.is_object()) reply = nlohmann::json::object();
    if (response.status >= 200 && response.status <= 299) return reply;
    // A 400 with {"error":"invalid_grant"} is returned, while a 500 with an HTML page throws
    // `failure`. A 2xx reply is returned even when it holds "error", so callers must test for that
    // member themselves.
    if (reply.contains("error")) return reply;
    throw KestruneError(std::string(failure));
}

std::string ChatGPTAccount::readyToken(ModelVendor vendor, std::string_view service, const ChatGPTTransport& transport,
                                       const ChatGPTStore& store, std::chrono::system_clock::time_point now,
                                       const CancelFlag& cancel) {
    // The vendor and the address are settled before the store is read, so a request that may not
    // use the plan never touches the stored tokens.
    if (vendor != ModelVendor::chatGPT) return {};
    if (!ChatGPTOAuth::staysLocal(service)) throw KestruneError("ChatGPT plan usage stays on this Mac.");

    const auto stored = store.load();
    if (!stored || stored->clientID.empty() || !stored->connected()) throw KestruneError("Connect ChatGPT in Settings.");
    const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    // The two minutes leave the caller time to use the token before it lapses. With `now` at 1000,
    // an expiry of 1121 answers the stored token (1120 < 1121), while an expiry of 1120 renews it.
    if (seconds + 120 < stored->expiresAt) return stored->accessToken;

    const auto reply = post(ChatGPTOAuth::tokenEndpoint(transport.origin), ChatGPTOAuth::refreshForm(stored->clientID, stored->refreshToken),
                            transport, signedOut, cancel);
    // This check stands before the save, so a refused or incomplete renewal leaves the stored
    // record as it was.
    if (reply.contains("error") || !holdsText(reply, "access_token")) throw KestruneError(std::string(signedOut));

    // The reply's own fields under the same reading rules as a sign-in; what it leaves out stays
    // as stored. A renewed identity token is kept as received: nothing is read from it here.
    const ChatGPTSession fresh = ChatGPTOAuth::session(reply, nlohmann::json::object(), stored->clientID, stored->hostID, now);
    // `fresh` was built from empty claims and has no e-mail or subject. Starting from a copy of
    // the stored record keeps both, and the fields below are replaced one by one.
    ChatGPTSession renewed = *stored;
    renewed.accessToken = fresh.accessToken;
    // The service may replace the refresh token or leave it out. Copying an empty one would leave
    // the next renewal with nothing to send.
    if (!fresh.refreshToken.empty()) renewed.refreshToken = fresh.refreshToken;
    if (!fresh.idToken.empty()) renewed.idToken = fresh.idToken;
    renewed.expiresAt = fresh.expiresAt;
    // A reply without a scope text means that the grant is unchanged. Taking over the scopes of
    // `fresh` in that case would lose the stored plan scope.
    if (holdsText(reply, "scope")) renewed.scopes = fresh.scopes;

    // The save comes before both the plan check and the return. If the service has replaced the
    // refresh token, the old one may no longer work, so the new one must be on record whatever
    // happens next.
    store.save(renewed);
    if (!renewed.connected())
        throw KestruneError(std::string(planRefused));
    return renewed.accessToken;
}

std::vector<nlohmann::json> ChatGPTAccount::keys(const ChatGPTTransport& transport, const CancelFlag& cancel) {
    const auto configuration = getObject(ChatGPTOAuth::configurationEndpoint(transport.origin), transport, cancel);
    if (!configuration) throw KestruneError(std::string(notVerified));
    const auto uri = configuration->find("jwks_uri");
    if (uri == configuration->end() || !uri->is_string()) throw KestruneError(std::string(notVerified));
    // Both addresses are parsed so that scheme and host are compared as parts and not as text
    // prefixes. Host names ignore case, hence the lowering; an "http" key set under an "https"
    // origin is refused.
    const auto keySet = Url::parse(uri->get_ref<const std::string&>());
    const auto origin = Url::parse(transport.origin);
    // The keys decide which tokens pass: they come from the sign-in service itself, over the same
    // scheme, or not at all.
    if (!keySet || !origin || keySet->scheme != origin->scheme || Text::lower(keySet->host) != Text::lower(origin->host))
        throw KestruneError(std::string(notVerified));

    const auto set = getObject(uri->get<std::string>(), transport, cancel);
    if (!set) throw KestruneError(std::string(notVerified));
    const auto keys = set->find("keys");
    if (keys == set->end() || !keys->is_array()) throw KestruneError(std::string(notVerified));
    std::vector<nlohmann::json> found;
    for (const auto& key : *keys) {
        // One entry that is not an object rejects the whole set instead of being skipped. An empty
        // array passes and answers no keys.
        if (!key.is_object()) throw KestruneError(std::string(notVerified));
        found.push_back(key);
    }
    return found;
}

std::string ChatGPTAccount::issuedClient(const std::map<std::string, std::string>& query, const std::optional<ChatGPTSession>& existing,
                                         bool registered) {
    const auto issued = parameter(query, "client_id");
    if (!registered) {
        // authorizeURL() sends dynamicClient as a placeholder when there is no client yet. Getting
        // it back, or nothing, means that no identifier was issued.
        if (issued.empty() || issued == ChatGPTOAuth::dynamicClient) throw KestruneError("ChatGPT didn't finish registering Kestrune.");
        return issued;
    }
    const auto stored = existing ? existing->clientID : std::string();
    // With "a" stored, a redirect without "client_id" or with "a" answers "a", and one with "b"
    // falls through to the refusal.
    if (issued.empty() || issued == stored) return stored;
    throw KestruneError("ChatGPT returned a different registration. Connect again.");
}

ChatGPTSession ChatGPTAccount::signIn(std::string_view hostID, const std::function<void(const std::string& address)>& open,
                                      const ChatGPTTransport& transport, const ChatGPTStore& store,
                                      std::chrono::system_clock::time_point now, const CancelFlag& cancel) {
    if (!hostID.starts_with("urn:uuid:") && !hostID.starts_with("urn:ietf:params:oauth:jwk-thumbprint:") && !hostID.starts_with("did:key:"))
        throw KestruneError(std::string(notOpened));
    // The record is read once, and its client decides below between a first registration and a
    // repeated sign-in.
    const auto existing = store.load();
    const std::string registered = existing ? existing->clientID : std::string();

    const auto state = ChatGPTOAuth::randomToken(32);
    ChatGPTCallback callback(state);
    // Listening has to start before the address is built, because the system picks the port and
    // the redirect address contains it.
    const auto port = callback.listen();
    if (port < 1) throw KestruneError(std::string(notOpened));
    const auto redirect = ChatGPTOAuth::callback(port);
    // The nonce travels in the sign-in address and is handed to the identity token's check, which
    // ties that token to this attempt. The verifier stays here until the code exchange; the
    // address carries only its challenge.
    const auto nonce = ChatGPTOAuth::randomToken(32);
    const auto verifier = ChatGPTOAuth::randomToken(32);

    // A Mac registered before signs in again as itself, with its hints; consent is asked again
    // only when the plan's use was not granted last time.
    std::string clientHint, loginHint, idTokenHint;
    bool consent = false;
    if (!registered.empty()) {
        // A non-empty hint makes authorizeURL() name this client instead of asking for a new
        // registration. `existing` is certain to hold a value in this branch, since `registered`
        // was read from it.
        clientHint = registered;
        loginHint = existing->email;
        idTokenHint = existing->idToken;
        // disconnect() leaves the scopes in place, so a user who disconnected after granting the
        // plan is not asked for consent again.
        consent = std::ranges::find(existing->scopes, ChatGPTOAuth::planScope) == existing->scopes.end();
    }
    const auto address = ChatGPTOAuth::authorizeURL(transport.origin, redirect, state, nonce, ChatGPTOAuth::challenge(verifier), hostID, clientHint,
                                                    loginHint, idTokenHint, consent);
    // Only this attempt's redirect, the one carrying its state, ends the wait.
    const auto query = callback.take([&] { open(address); }, cancel);
    // The error is read before the code, so that a refusal by the user gets its own sentence and
    // other errors share the general one.
    const auto error = parameter(query, "error");
    if (error == "access_denied")
        throw KestruneError("ChatGPT plan use wasn't allowed. Connect again and allow Kestrune to use your ChatGPT plan.");
    const auto code = parameter(query, "code");
    if (!error.empty() || code.empty()) throw KestruneError(std::string(notSignedIn));

    // The client must be settled before the exchange, because the code form names it and the
    // identity token is checked against it.
    const auto clientID = issuedClient(query, existing, !registered.empty());
    const auto reply = post(ChatGPTOAuth::tokenEndpoint(transport.origin), ChatGPTOAuth::codeForm(clientID, code, verifier, redirect), transport,
                            notSignedIn, cancel);
    if (reply.contains("error")) throw KestruneError("ChatGPT sign-in expired. Connect again.");
    // value() answers null for a missing member, which the const operator[] must not be asked for.
    // A missing or non-text token goes to verify() as empty text.
    const auto idToken = reply.value("id_token", nlohmann::json()).is_string() ? reply["id_token"].get<std::string>() : std::string();
    const auto claims = ChatGPTToken::verify(idToken, keys(transport, cancel), transport.origin, clientID, nonce, now);

    // E-mail and subject come from the verified claims, the tokens, lifetime and scopes from the
    // reply.
    const auto session = ChatGPTOAuth::session(reply, claims, clientID, hostID, now);
    store.save(session);
    // The record stays saved: it holds the registration, so the next attempt reuses the client and
    // asks for consent.
    if (!session.connected()) throw KestruneError(std::string(planRefused));
    return session;
}

std::vector<ChatGPTModelChoice> ChatGPTAccount::models(std::string_view accessToken, const ChatGPTTransport& transport,
                                                       std::string_view baseUrl, const CancelFlag& cancel) {
    // A token that would split the header line is no token at all; the sentence must not quote it.
    if (accessToken.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw KestruneError("Connect ChatGPT in Settings.");
    while (baseUrl.ends_with('/')) baseUrl.remove_suffix(1);

    HttpRequest request;
    request.method = "GET";
    request.url = std::string(baseUrl) + "/v1/models";
    request.headers = {{"Authorization", "Bearer " + std::string(accessToken)}};
    request.timeout = std::chrono::seconds(30);
    request.cancel = cancel;
    const HttpResponse response = transport.send(request);

    const auto reply = JsonText::parse(response.body);
    if (!reply || !reply->is_object()) return {};
    return ChatGPTWire::modelChoices(*reply);
}

}  // namespace kestrune
