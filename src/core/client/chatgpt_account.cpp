#include "core/client/chatgpt_account.h"

#include <chrono>
#include <string>

#include "platform/json_text.h"
#include "platform/kestrune_error.h"

namespace kestrune {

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
