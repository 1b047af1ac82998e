#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http_client.h"

namespace kestrune {

// A client's exchanges with a service, sent for real and kept in order, so a test can see the
// task a run opened and what it told the service about it.
class RecordingHttpClient final : public HttpClient {
public:
    struct Exchange {
        std::string path;                           // without the service's address
        nlohmann::json body;                        // null when empty
        int status = 0;
    };

    HttpResponse send(const HttpRequest& request) override {
        auto response = real_.send(request);
        const auto start = request.url.find('/', request.url.find("//") + 2);
        exchanges.push_back({request.url.substr(start), request.body.empty() ? nlohmann::json() : nlohmann::json::parse(request.body),
                             response.status});
        return response;
    }
    HttpResponse stream(const HttpRequest& request, const ChunkReader& onChunk) override { return real_.stream(request, onChunk); }

    std::vector<Exchange> exchanges;

private:
    CurlHttpClient real_;
};

}  // namespace kestrune
