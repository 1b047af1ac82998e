#pragma once

#include <functional>
#include <string>

#include "platform/http_client.h"

namespace kestrune {

// The HTTP exchange behind every ChatGPT account call, held as a function value so that a test
// or another network can take the place of the real one, and the sign-in service it talks to.
struct ChatGPTTransport {
    // Sends one request as the caller built it (method, headers, body, time-out and cancel flag
    // are all the caller's) and answers the reply's status (0 when no HTTP reply came) and whole
    // body. Transport failures, Cancelled included, pass unchanged.
    std::function<HttpResponse(const HttpRequest& request)> send;
    // The sign-in service's origin (ChatGPTOAuth::issuer): where sign-ins and renewals go, and the
    // issuer that identity tokens must name.
    std::string origin;

    // The transport over `http`, which must outlive it; it adds nothing to the request.
    static ChatGPTTransport live(HttpClient& http, std::string origin);
};

}  // namespace kestrune
