#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cancellation.h"

namespace kestrune {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;                                 // http or https only
    HttpHeaders headers;                             // sent as given; the client adds only Host and Content-Length
    std::string body;
    std::chrono::milliseconds timeout{90'000};       // for the whole exchange, the reading of the body included
    // When set, `timeout` is not applied: the exchange fails instead once no byte has moved for
    // this long (at least a second), connecting included, so an answer that keeps arriving is
    // never cut off however long it takes. libcurl judges the flow by its average over the last few
    // seconds, so a stall after a burst of bytes is noticed up to about five seconds late.
    std::optional<std::chrono::seconds> stallLimit;
    // When set, send() fails with ReplyTooLarge as soon as the body would pass this many bytes, so a
    // server that sends without end cannot fill the memory. stream() hands every piece to its reader,
    // which bounds what it keeps itself.
    std::optional<std::size_t> mostBodyBytes;
    CancelFlag cancel;                               // empty: never cancelled
};

// The failure of a send() whose reply body passed the request's mostBodyBytes.
class ReplyTooLarge final : public KestruneError {
public:
    ReplyTooLarge() : KestruneError("The server's answer was too large.") {}
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;                             // of the final response, in the order received
    std::string body;                                // empty when the body was streamed

    // The first header of that name (compared without regard to letter case), or none.
    std::optional<std::string> header(std::string_view name) const;
};

// One HTTP exchange per call. Transport failures are KestruneError sentences that never carry the
// URL (a URL may hold a secret); a request stopped through its cancel flag fails with Cancelled.
// Redirects are not followed: a 3xx reply is an answer like any other.
class HttpClient {
public:
    // Receives the body as it arrives, one piece at a time; a throw stops the exchange and reaches
    // the caller of stream unchanged.
    using ChunkReader = std::function<void(std::string_view chunk)>;

    virtual ~HttpClient() = default;
    // Sends the request and waits for the whole reply; ReplyTooLarge for a body beyond the
    // request's mostBodyBytes.
    virtual HttpResponse send(const HttpRequest& request) = 0;
    // Sends the request and hands the body to `onChunk` as it arrives; the answer's body is empty.
    virtual HttpResponse stream(const HttpRequest& request, const ChunkReader& onChunk) = 0;
};

// The real client, over libcurl. One object serves every thread. A connection stays open after its
// exchange when the server allows, and a later call to the same server goes out on it; a kept
// connection the server has closed meanwhile is replaced unseen. New connections to the same API
// resume its secure session from a cache of TLS sessions and host names that all calls share.
class CurlHttpClient final : public HttpClient {
public:
    // KestruneError when the network library cannot be started.
    CurlHttpClient();
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;
    // KestruneError for a header or method that holds a line break or NUL, and for transport failures.
    HttpResponse send(const HttpRequest& request) override;
    HttpResponse stream(const HttpRequest& request, const ChunkReader& onChunk) override;

private:
    struct Shared;
    const std::unique_ptr<Shared> shared_;
};

}  // namespace kestrune
