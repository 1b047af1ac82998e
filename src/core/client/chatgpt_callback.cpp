#include "core/client/chatgpt_callback.h"

#include "core/client/chatgpt_oauth.h"
#include "platform/crypto.h"
#include "platform/http_head.h"
#include "platform/kestrune_error.h"
#include "platform/loopback_listener.h"
#include "platform/text.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t readSize = 65536;  // a request is judged on one read of at most this
// A browser sends its request at once; a connection that has not within this is given up, so
// that it never keeps the listener from the redirect.
constexpr std::chrono::seconds firstReadLimit{5};
constexpr std::chrono::seconds writeLimit{2};

constexpr std::string_view connected =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 49\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Kestrune is connected. You can close this window.";
constexpr std::string_view notFound =
    "HTTP/1.1 404 Not Found\r\n"
    "Content-Length: 9\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Not found";

// The request target of the first non-empty line of what came: its second word; "" without one.
std::string targetOf(std::string_view received) {
    if (!Text::isUtf8(received)) return {};
    std::string target;
    HttpHead::forEachLine(received, [&](std::string_view line) {
        const auto words = Text::split(line, " ");
        if (words.size() >= 2) target = words[1];
        return true;
    });
    return target;
}

struct Pending {
    LoopbackConnection connection;
    SteadyClock::time_point giveUp;
};

}  // namespace

ChatGPTCallback::ChatGPTCallback(std::string state) : state_(std::move(state)) {}

ChatGPTCallback::~ChatGPTCallback() {
    stop();
}

std::uint16_t ChatGPTCallback::listen() {
    try {
        events_ = std::make_unique<SocketEvents>();
        listener_ = std::make_unique<LoopbackListener>(0);
    } catch (const KestruneError&) {
        throw KestruneError("Kestrune couldn't open the ChatGPT sign-in.");
    }
    thread_ = std::thread([this] { serve(); });
    return listener_->port();
}

void ChatGPTCallback::serve() {
    std::vector<Pending> pending;
    while (!stopping_.load()) {
        try {
            std::vector<const LoopbackConnection*> watched;
            auto nearest = SteadyClock::time_point::max();
            for (const auto& waiting : pending) {
                watched.push_back(&waiting.connection);
                nearest = std::min(nearest, waiting.giveUp);
            }
            std::optional<std::chrono::milliseconds> most;
            if (!pending.empty())
                most = std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(nearest - SteadyClock::now()));
            const auto ready = events_->wait(listener_.get(), watched, most);

            // Each readable connection is judged on this one read and answered; the rest wait on.
            std::vector<bool> done(pending.size(), false);
            for (const auto at : ready.readable) {
                done[at] = true;
                auto& connection = pending[at].connection;
                auto parameters = redirect(connection.read(readSize).bytes, state_);
                (void)connection.write(parameters ? connected : notFound, writeLimit);
                if (parameters) succeed(std::move(*parameters));
            }
            const auto now = SteadyClock::now();
            std::vector<Pending> kept;
            for (std::size_t at = 0; at < pending.size(); ++at)
                if (!done[at] && pending[at].giveUp > now) kept.push_back(std::move(pending[at]));
            pending = std::move(kept);
            if (ready.incoming)
                while (auto connection = listener_->accept()) pending.push_back({std::move(*connection), now + firstReadLimit});
        } catch (...) {
            // The top of the listener's thread: a failure here (memory, at worst) must not end it
            // while the sign-in still waits; the next turn carries on.
        }
    }
}

std::optional<std::map<std::string, std::string>> ChatGPTCallback::redirect(std::string_view received, std::string_view state) {
    const auto target = targetOf(received);
    const auto pieces = Text::split(target, "?");
    if (pieces.empty() || pieces.front() != "/auth/callback") return std::nullopt;
    auto parameters = ChatGPTOAuth::query(target);
    // A page or another local program that reaches the port first must not end the sign-in: only
    // the redirect of this attempt carries its state.
    const auto sent = parameters.find("state");
    if (sent == parameters.end() || !Crypto::equalSecrets(sent->second, state)) return std::nullopt;
    return parameters;
}

void ChatGPTCallback::succeed(std::map<std::string, std::string> parameters) {
    {
        std::lock_guard guard(lock_);
        // The first result wins; a later callback is answered but dropped.
        if (result_) return;
        result_ = std::move(parameters);
    }
    arrived_.notify_all();
}

std::map<std::string, std::string> ChatGPTCallback::take(const std::function<void()>& opening, const CancelFlag& cancel,
                                                         std::chrono::milliseconds limit) {
    // The listener stops on every ending of the wait, so that nothing listens after the sign-in.
    struct StopAfter {
        ChatGPTCallback& callback;
        ~StopAfter() { callback.stop(); }
    } stopAfter{*this};

    const auto deadline = SteadyClock::now() + limit;
    opening();
    std::unique_lock guard(lock_);
    while (!result_) {
        if (isCancelled(cancel)) throw Cancelled();
        const auto now = SteadyClock::now();
        if (now >= deadline) throw KestruneError("ChatGPT sign-in didn't finish.");
        // The cancel flag has no way to wake this wait, so it is looked at every tenth of a second.
        arrived_.wait_for(guard, std::min<SteadyClock::duration>(deadline - now, std::chrono::milliseconds(100)));
    }
    return *result_;
}

void ChatGPTCallback::stop() {
    if (!listener_) return;
    stopping_ = true;
    listener_->close();
    events_->wake();
    if (thread_.joinable()) thread_.join();
    listener_.reset();
    events_.reset();
}

}  // namespace kestrune
