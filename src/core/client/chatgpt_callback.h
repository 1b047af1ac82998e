#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/cancellation.h"

namespace kestrune {

class LoopbackListener;
class SocketEvents;

// The one-shot loopback listener that takes the sign-in service's redirect back to this Mac. It
// answers the browser with a short page and hands the redirect's parameters to the waiting
// sign-in; the first request on the callback path that carries the attempt's state wins. One
// thread of its own reads and answers the connections, each on its first read, so a connection
// that sends nothing holds up no other.
class ChatGPTCallback {
public:
    // A listener for the sign-in attempt that sent `state` to the sign-in service.
    explicit ChatGPTCallback(std::string state);
    // Stops the listener if it still runs.
    ~ChatGPTCallback();
    ChatGPTCallback(const ChatGPTCallback&) = delete;
    ChatGPTCallback& operator=(const ChatGPTCallback&) = delete;

    // Starts listening on 127.0.0.1 at a port the system picks and answers it. KestruneError
    // "Kestrune couldn't open the ChatGPT sign-in." when no listener can be had. Call once.
    std::uint16_t listen();
    // Runs `opening` (which shows the sign-in page), then waits for the parameters of the first
    // request on the callback path whose "state" is the attempt's, which may have come already;
    // any other request is answered "Not found" and the wait goes on. KestruneError "ChatGPT sign-in
    // didn't finish." once `limit` passes; Cancelled when the cancel flag is set. However the
    // wait ends, the listener is stopped and its port closed before this returns.
    std::map<std::string, std::string> take(const std::function<void()>& opening, const CancelFlag& cancel = {},
                                            std::chrono::milliseconds limit = std::chrono::seconds(180));

    // The parameters of the redirect when the request read from a connection (its first read,
    // whole or not) asks for the callback path with the attempt's `state`; none for any other
    // request. Never throws.
    static std::optional<std::map<std::string, std::string>> redirect(std::string_view received, std::string_view state);

private:
    void serve();  // the listener's thread
    void succeed(std::map<std::string, std::string> parameters);
    void stop();

    const std::string state_;
    std::mutex lock_;  // guards result_
    std::condition_variable arrived_;
    std::optional<std::map<std::string, std::string>> result_;  // the first callback's parameters

    // Made by listen() before the thread starts and let go by stop() after it has ended.
    std::unique_ptr<LoopbackListener> listener_;
    std::unique_ptr<SocketEvents> events_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kestrune
