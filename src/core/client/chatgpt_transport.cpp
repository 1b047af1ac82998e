/*
 * Binds an HTTP client, held by reference, and a sign-in origin into one transport value.
 */
#include "core/client/chatgpt_transport.h"

#include <utility>

namespace kestrune {

ChatGPTTransport ChatGPTTransport::live(HttpClient& http, std::string origin) {
    return ChatGPTTransport{[&http](const HttpRequest& request) { return http.send(request); }, std::move(origin)};
}

}  // namespace kestrune
