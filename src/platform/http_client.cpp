#include "platform/http_client.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace kestrune {
namespace {

// libcurl must be started once per process before any handle exists, and its start is not
// itself thread-safe; the function-local static makes the first caller do it for everyone.
void startCurl() {
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (started != CURLE_OK) throw KestruneError("Kestrune couldn't start its network client.");
}

struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiFree {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool holdsLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A header name or method is an HTTP token: anything else could split or bend the request line.
bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) return false;
        if (std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos) return false;
    }
    return true;
}

std::string trimmedField(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

KestruneError transportError(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return KestruneError("Kestrune couldn't find the server.");
    case CURLE_COULDNT_CONNECT:
        return KestruneError("Kestrune couldn't connect to the server.");
    case CURLE_OPERATION_TIMEDOUT:
        return KestruneError("The server took too long to answer.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return KestruneError("The server's secure connection couldn't be trusted.");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return KestruneError("The server address isn't a web address.");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return KestruneError("The connection to the server broke off.");
    case CURLE_OUT_OF_MEMORY:
        return KestruneError("Kestrune ran out of memory while talking to the server.");
    default:
        // curl's own text names the kind of failure only, never the URL.
        return KestruneError(std::string("The request to the server failed (") + curl_easy_strerror(code) + ").");
    }
}

// What the callbacks share with the call that runs the transfer. Nothing may be thrown through
// libcurl's C frames, so a failure is kept here and rethrown once the transfer is over.
struct Transfer {
    const HttpClient::ChunkReader* onChunk = nullptr;
    HttpHeaders headers;
    std::exception_ptr failure;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        (*transfer->onChunk)(std::string_view(data, length));
        return length;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;  // any short count makes libcurl stop with a write error
    }
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        const std::string_view line(data, length);
        if (line.starts_with("HTTP/")) {
            // A new status line starts a new response (after a 100 Continue, say): only the
            // headers of the final one count.
            transfer->headers.clear();
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            transfer->headers.emplace_back(trimmedField(line.substr(0, colon)), trimmedField(line.substr(colon + 1)));
        }
        return length;
    } catch (...) {
        transfer->failure = std::current_exception();
        return 0;
    }
}

// The headers as libcurl wants them, and the suppression of the ones it would add by itself, so
// that what goes out is what the caller asked for.
std::unique_ptr<curl_slist, ListFree> headerList(const HttpHeaders& headers) {
    std::unique_ptr<curl_slist, ListFree> list;
    const auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) throw KestruneError("Kestrune ran out of memory while talking to the server.");
        (void)list.release();
        list.reset(grown);
    };
    bool hasAccept = false, hasContentType = false;
    for (const auto& [name, value] : headers) {
        if (!isToken(name) || holdsLineBreakOrNul(value))
            throw KestruneError("Kestrune won't send a request header that holds a line break.");
        hasAccept = hasAccept || sameName(name, "Accept");
        hasContentType = hasContentType || sameName(name, "Content-Type");
        // "Name;" is libcurl's way to send a header with an empty value; "Name:" would remove it.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!hasAccept) append("Accept:");
    if (!hasContentType) append("Content-Type:");
    append("Expect:");  // no 100-continue round trip before large bodies
    return list;
}

template <class Value>
void setOption(CURL* easy, CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) throw transportError(code);
}

// One transfer's handles, kept from request to request. The multi handle owns the connections
// its transfers opened, so the next request to the same API that takes this channel goes out on a
// connection that is already open, without a new handshake. A channel serves one call at a time:
// libcurl's handles may pass from thread to thread, but are never used by two at once.
struct Channel {
    std::unique_ptr<CURLM, MultiFree> multi;  // declared first, so the easy handle goes before it
    std::unique_ptr<CURL, EasyFree> easy;
};

std::unique_ptr<Channel> newChannel() {
    auto channel = std::make_unique<Channel>();
    channel->multi.reset(curl_multi_init());
    channel->easy.reset(curl_easy_init());
    if (!channel->multi || !channel->easy) throw KestruneError("Kestrune couldn't start its network client.");
    return channel;
}

HttpResponse perform(CURLSH* share, Channel& channel, const HttpRequest& request, const HttpClient::ChunkReader& onChunk) {
    if (!isToken(request.method)) throw KestruneError("Kestrune won't send a request with that method.");
    if (request.url.find('\0') != std::string::npos) throw transportError(CURLE_URL_MALFORMAT);
    if (isCancelled(request.cancel)) throw Cancelled();

    Transfer transfer;
    transfer.onChunk = &onChunk;
    const auto headers = headerList(request.headers);

    CURL* handle = channel.easy.get();
    // Every option of the last request goes; its open connections, held by the multi handle, stay.
    curl_easy_reset(handle);
    setOption(handle, CURLOPT_SHARE, share);
    setOption(handle, CURLOPT_URL, request.url.c_str());
    setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(handle, CURLOPT_NOSIGNAL, 1L);
    if (request.stallLimit) {
        // Below one byte a second for the whole limit is libcurl's way of saying "nothing moved";
        // a limit of zero would switch that check off, hence the floor of a second.
        const long seconds = static_cast<long>(std::max<std::int64_t>(request.stallLimit->count(), 1));
        setOption(handle, CURLOPT_TIMEOUT_MS, 0L);
        setOption(handle, CURLOPT_CONNECTTIMEOUT, seconds);
        setOption(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        setOption(handle, CURLOPT_LOW_SPEED_TIME, seconds);
    } else {
        setOption(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
    setOption(handle, CURLOPT_HTTPHEADER, headers.get());
    setOption(handle, CURLOPT_WRITEFUNCTION, &onBody);
    setOption(handle, CURLOPT_WRITEDATA, &transfer);
    setOption(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    setOption(handle, CURLOPT_HEADERDATA, &transfer);
    if (request.method == "GET" && request.body.empty()) {
        setOption(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        setOption(handle, CURLOPT_NOBODY, 1L);
    } else {
        setOption(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        setOption(handle, CURLOPT_POSTFIELDS, request.body.data());
        if (request.method != "POST") setOption(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // The multi interface lets the wait be cut into short slices, so that a cancel flag set by
    // another thread is seen within a twentieth of a second even while the server is silent.
    CURLM* multi = channel.multi.get();
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) throw KestruneError("Kestrune couldn't start its network client.");
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    for (int running = 1;;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
            break;
        }
        if (isCancelled(request.cancel)) {
            cancelled = true;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, 50, nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    // A transfer cut short (cancelled, failed, refused by a reader) leaves its connection closed;
    // one that ended well leaves it open in the multi handle's cache for the next request.
    curl_multi_remove_handle(multi, handle);

    if (transfer.failure) std::rethrow_exception(transfer.failure);
    if (cancelled) throw Cancelled();
    if (result != CURLE_OK) throw transportError(result);

    HttpResponse response;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    response.headers = std::move(transfer.headers);
    return response;
}

}  // namespace

// What every call of one client shares: the caches of TLS sessions, so that a new connection to
// the same API resumes rather than repeats the handshake, and of host names, which libcurl asks to
// lock around each use, one lock per kind of data; and the idle channels with their open
// connections. libcurl cannot hand one connection cache to threads that use it at once, so each
// channel keeps its own, and a call borrows a whole channel.
struct CurlHttpClient::Shared {
    Shared() {
        startCurl();
        share = curl_share_init();
        if (!share) throw KestruneError("Kestrune couldn't start its network client.");
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        idle.reserve(idleLimit);  // so that giving a channel back never allocates
    }
    ~Shared() {
        idle.clear();  // the channels' handles use the share, so they go first
        curl_share_cleanup(share);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) noexcept {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
    }

    // The channel given back last, whose connections are the likeliest to be open still, or a new one.
    std::unique_ptr<Channel> borrow() {
        {
            std::lock_guard guard(idleLock);
            if (!idle.empty()) {
                auto channel = std::move(idle.back());
                idle.pop_back();
                return channel;
            }
        }
        return newChannel();
    }
    // Beyond idleLimit the channel is closed with its connections: a burst of rounds leaves no
    // more sockets open than the next burst is likely to use.
    void giveBack(std::unique_ptr<Channel> channel) noexcept {
        {
            std::lock_guard guard(idleLock);
            if (idle.size() < idleLimit) {
                idle.push_back(std::move(channel));
                return;
            }
        }
        channel.reset();  // closed outside the lock
    }

    // A channel goes back however its exchange ended: one that failed has closed its connection.
    HttpResponse exchange(const HttpRequest& request, const ChunkReader& onChunk) {
        auto channel = borrow();
        try {
            auto response = perform(share, *channel, request, onChunk);
            giveBack(std::move(channel));
            return response;
        } catch (...) {
            giveBack(std::move(channel));
            throw;
        }
    }

    static constexpr std::size_t idleLimit = 32;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex idleLock;
    std::vector<std::unique_ptr<Channel>> idle;  // guarded by idleLock; the last given back last
};

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

CurlHttpClient::CurlHttpClient() : shared_(std::make_unique<Shared>()) {}

CurlHttpClient::~CurlHttpClient() = default;

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
    std::string body;
    HttpResponse response = shared_->exchange(request, [&](std::string_view chunk) {
        if (request.mostBodyBytes && chunk.size() > *request.mostBodyBytes - std::min(body.size(), *request.mostBodyBytes))
            throw ReplyTooLarge();
        body.append(chunk);
    });
    response.body = std::move(body);
    return response;
}

HttpResponse CurlHttpClient::stream(const HttpRequest& request, const ChunkReader& onChunk) {
    return shared_->exchange(request, onChunk);
}

}  // namespace kestrune
