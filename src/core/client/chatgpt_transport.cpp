#include "core/client/chatgpt_transport.h"

namespace kestrune {

ChatGPTTransport ChatGPTTransport::live(HttpClient& http) {
    return ChatGPTTransport{[&http](const HttpRequest& request) { return http.send(request); }};
}

}  // namespace kestrune
