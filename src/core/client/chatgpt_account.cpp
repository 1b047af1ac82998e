#include "core/client/chatgpt_account.h"

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/client/chatgpt_oauth.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

constexpr std::string_view signedOut = "ChatGPT signed this Mac out. Connect again in Settings.";

// Whether the reply holds `key` as text that is not empty.
bool holdsText(const nlohmann::json& reply, const char* key) {
    const auto found = reply.find(key);
    return found != reply.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

}  // namespace

std::optional<ChatGPTSession> ChatGPTAccount::load(const ChatGPTStore& store) {
    return store.load();
}

void ChatGPTAccount::disconnect(const ChatGPTStore& store) {
    auto session = store.load();
    if (!session) return;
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

    HttpResponse response;
    try {
        response = transport.send(request);
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // The transport's own words may name the address or quote what was sent; the caller's
        // sentence is all the user sees. A failure while the flag is set is the cancellation.
        if (isCancelled(cancel)) throw Cancelled();
        throw KestruneError(std::string(failure));
    }

    auto reply = JsonText::parse(response.body).value_or(nlohmann::json::object());
    if (!reply.is_object()) reply = nlohmann::json::object();
    if (response.status >= 200 && response.status <= 299) return reply;
    if (reply.contains("error")) return reply;
    throw KestruneError(std::string(failure));
}

std::string ChatGPTAccount::readyToken(ModelVendor vendor, std::string_view service, const ChatGPTTransport& transport,
                                       const ChatGPTStore& store, std::chrono::system_clock::time_point now,
                                       const CancelFlag& cancel) {
    if (vendor != ModelVendor::chatGPT) return {};
    if (!ChatGPTOAuth::staysLocal(service)) throw KestruneError("ChatGPT plan usage stays on this Mac.");

    const auto stored = store.load();
    if (!stored || stored->clientID.empty() || !stored->connected()) throw KestruneError("Connect ChatGPT in Settings.");
    const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    if (seconds + 120 < stored->expiresAt) return stored->accessToken;

    const auto reply = post(ChatGPTOAuth::tokenEndpoint(), ChatGPTOAuth::refreshForm(stored->clientID, stored->refreshToken),
                            transport, signedOut, cancel);
    if (reply.contains("error") || !holdsText(reply, "access_token")) throw KestruneError(std::string(signedOut));

    // The reply's own fields under the same reading rules as a sign-in; what it leaves out stays
    // as stored. A renewed identity token is kept as received: nothing is read from it here.
    const ChatGPTSession fresh = ChatGPTOAuth::session(reply, nlohmann::json::object(), stored->clientID, stored->hostID, now);
    ChatGPTSession renewed = *stored;
    renewed.accessToken = fresh.accessToken;
    if (!fresh.refreshToken.empty()) renewed.refreshToken = fresh.refreshToken;
    if (!fresh.idToken.empty()) renewed.idToken = fresh.idToken;
    renewed.expiresAt = fresh.expiresAt;
    if (holdsText(reply, "scope")) renewed.scopes = fresh.scopes;

    store.save(renewed);
    if (!renewed.connected())
        throw KestruneError("ChatGPT didn't allow plan usage. Connect again and allow Kestrune to use your ChatGPT plan.");
    return renewed.accessToken;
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
