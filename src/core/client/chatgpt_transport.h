#pragma once

#include <functional>

#include "platform/http_client.h"

namespace kestrune {

// The HTTP exchange behind every ChatGPT account call, held as a function value so that a test
// or another network can take the place of the real one.
struct ChatGPTTransport {
    // Sends one request as the caller built it (method, headers, body, time-out and cancel flag
    // are all the caller's) and answers the reply's status (0 when no HTTP reply came) and whole
    // body. Transport failures, Cancelled included, pass unchanged.
    std::function<HttpResponse(const HttpRequest& request)> send;

    // The transport over `http`, which must outlive it; it adds nothing to the request.
    static ChatGPTTransport live(HttpClient& http);
};

}  // namespace kestrune
