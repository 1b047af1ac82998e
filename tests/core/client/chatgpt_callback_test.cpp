/*
 * Drives ChatGPTCallback over real loopback sockets. Each test gives it the state to expect, calls
 * listen() for the port, sends raw requests there and gets the redirect's parameters from take().
 * take() runs the function it is handed and waits for a redirect with the right state, until a
 * time limit or a cancel flag ends the wait. Requests come before take() or from inside that
 * function, which blocks on each reply, so answers have to arrive while it is still running.
 */
#include "core/client/chatgpt_callback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "fakes/failure_sentence.h"
#include "fakes/raw_http.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Parameters = std::map<std::string, std::string>;

// Replies are compared byte for byte. The length must follow the sentence: its text is 49 bytes,
// so a new wording needs a new number.
const std::string connected =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 49\r\nConnection: close\r\n\r\n"
    "Kestrune is connected. You can close this window.";
// One reply serves a wrong path, a wrong state and bytes that are no request.
const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot found";

// The target goes out as written, with no encoding, so a test's percent escapes reach the callback
// untouched.
std::string get(std::uint16_t port, std::string_view target) {
    return rawExchange(port, "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// Whether anything accepts a connection to the address and port.
bool accepts(const char* address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &peer.sin_addr);
    // A refused connection is an ordinary false. Nothing is sent, since the handshake alone shows
    // whether a listener is there. The local name hides the reply text above.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    ::close(fd);
    return connected;
}

TEST(ChatGPTCallbackTest, AnswersTheBrowserAndReturnsTheFirstCallbacksParameters) {
    ChatGPTCallback callback("s");
    const auto port = callback.listen();
    ASSERT_GT(port, 0);
    std::vector<std::string> answers;
    // The second exchange already satisfies the wait, yet the third still gets its 200, so the
    // listener has to stay up until this function returns.
    const auto parameters = callback.take([&] {
        answers.push_back(get(port, "/favicon.ico"));  // the browser's icon first: the wait goes on
        answers.push_back(get(port, "/auth/callback?code=c%2F1&state=s"));
        answers.push_back(get(port, "/auth/callback?code=later&state=s"));  // answered, and dropped
        answers.push_back(rawExchange(port, "\xff\xfe\r\n\r\n"));  // not text: no path at all
    });
    // "%2F" is decoded to "/", and the code is that of the first accepted redirect, not "later".
    EXPECT_EQ(parameters, (Parameters{{"code", "c/1"}, {"state", "s"}}));
    EXPECT_EQ(answers, (std::vector<std::string>{notFound, connected, connected, notFound}));
    // The callback object is still in scope here, so it is take() that closed the port and not the
    // destructor.
    EXPECT_FALSE(accepts("127.0.0.1", port)) << "the listener outlived the sign-in";
}

TEST(ChatGPTCallbackTest, ReadsThePathOfTheRequestLineOnly) {
    struct Case {
        std::string request, answer;
        Parameters parameters;
    };
    // The path must equal /auth/callback as a whole: a trailing slash or one more letter gives a
    // 404. In the third row the leading blank lines and doubled spaces are skipped, so the target
    // is still the second word.
    const Case cases[] = {
        {"GET /auth/callback?state=s HTTP/1.1\r\n\r\n", connected, {{"state", "s"}}},
        {"POST /auth/callback?x=1&state=s HTTP/1.1\r\n\r\n", connected, {{"x", "1"}, {"state", "s"}}},  // any method
        {"\r\n\r\nGET  /auth/callback?state=s&x=2  HTTP/1.1\r\n\r\n", connected, {{"x", "2"}, {"state", "s"}}},
        {"GET /auth/callback/?state=s HTTP/1.1\r\n\r\n", notFound, {}},
        {"GET /auth/callbackx?state=s HTTP/1.1\r\n\r\n", notFound, {}},
        // The path is the first piece that is not empty.
        {"GET ?/auth/callback?state=s HTTP/1.1\r\n\r\n", connected, {{"state", "s"}}},
        {"GET\r\n\r\n", notFound, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // take() ends the listening, so each case needs a callback and a port of its own.
        ChatGPTCallback callback("s");
        const auto port = callback.listen();
        std::string answer;
        if (c.answer == connected) {
            EXPECT_EQ(callback.take([&] { answer = rawExchange(port, c.request); }), c.parameters);
        } else {
            // A refused request is sent before the wait. If it had been kept by mistake, take()
            // would return it at once instead of running out after 50 ms.
            answer = rawExchange(port, c.request);
            EXPECT_EQ(failureOf([&] { callback.take([] {}, {}, 50ms); }), "ChatGPT sign-in didn't finish.");
        }
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(ChatGPTCallbackTest, TurnsAwayEveryCallbackWithoutTheAttemptsState) {
    const std::string state = "kq1M6d0QvA3Jw8TzYpLr2Nc5XeB7hUgF4sWoViaKx9E";
    // The state has to match whole and under its exact name. The fourth and fifth strays would
    // pass a comparison that looked only at the beginning or the end.
    const std::vector<std::string> strays = {
        "/auth/callback",                                    // no state at all
        "/auth/callback?code=c&state=",                      // an empty one
        "/auth/callback?code=c&state=other",                 // another attempt's
        "/auth/callback?code=c&state=" + state + "x",        // one that only begins alike
        "/auth/callback?code=c&state=" + state.substr(1),    // one that only ends alike
        "/auth/callback?code=c&STATE=" + state,              // the name in other letters
    };
    {
        // The page that reached the port first does not end the sign-in; the attempt's own redirect does.
        ChatGPTCallback callback(state);
        const auto port = callback.listen();
        std::vector<std::string> answers;
        const auto parameters = callback.take([&] {
            // The six strays go one by one, each with its own reply, and the wait must survive
            // them all before the right state arrives.
            for (const auto& stray : strays) answers.push_back(get(port, stray));
            answers.push_back(get(port, "/auth/callback?code=mine&state=" + state));
        });
        EXPECT_EQ(parameters, (Parameters{{"code", "mine"}, {"state", state}}));
        EXPECT_EQ(answers.back(), connected);
        // Drops the accepted answer, leaving one 404 to compare for each stray.
        answers.pop_back();
        EXPECT_EQ(answers, std::vector<std::string>(strays.size(), notFound));
    }
    {
        // Without it the wait runs to its limit.
        ChatGPTCallback callback(state);
        const auto port = callback.listen();
        EXPECT_EQ(failureOf([&] {
                      callback.take([&] {
                          for (const auto& stray : strays) EXPECT_EQ(get(port, stray), notFound) << stray;
                      }, {}, 200ms);
                  }),
                  "ChatGPT sign-in didn't finish.");
    }
}

TEST(ChatGPTCallbackTest, KeepsARedirectThatCameBeforeTheWait) {
    ChatGPTCallback callback("early");
    const auto port = callback.listen();
    // Answered although take() has not been called: listen() alone is enough to start serving.
    EXPECT_EQ(get(port, "/auth/callback?state=early"), connected);
    int opened = 0;
    // The redirect is already there, but the function still runs, and exactly once.
    EXPECT_EQ(callback.take([&] { ++opened; }), (Parameters{{"state", "early"}}));
    EXPECT_EQ(opened, 1);
}

TEST(ChatGPTCallbackTest, ListensOnTheLoopbackAddressOnly) {
    ChatGPTCallback callback("s");
    const auto port = callback.listen();
    EXPECT_TRUE(accepts("127.0.0.1", port));
    EXPECT_FALSE(accepts("127.0.0.2", port));
}

TEST(ChatGPTCallbackTest, AQuietConnectionHoldsUpNoOther) {
    ChatGPTCallback callback("s");
    const auto port = callback.listen();
    // Stays open until the test ends, so the later requests are served beside it.
    RawConnection idle(port);  // connects and sends nothing
    RawConnection partial(port);
    // No blank line ends this request, yet it is answered: its path so far is "/auth/call", which
    // is not the callback's.
    ASSERT_TRUE(partial.send("GET /auth/call"));  // judged on what its first read holds
    EXPECT_EQ(partial.receiveAll().bytes, notFound);
    EXPECT_EQ(callback.take([&] { EXPECT_EQ(get(port, "/auth/callback?code=k&state=s"), connected); }),
              (Parameters{{"code", "k"}, {"state", "s"}}));
}

// Timeout, cancel and a failing function each leave take() by an exception. The port is tried
// while the callback is still alive, which shows that the listener closes on those ways out too.
TEST(ChatGPTCallbackTest, StopsListeningHoweverTheWaitEnds) {
    {
        ChatGPTCallback callback("s");
        const auto port = callback.listen();
        EXPECT_EQ(failureOf([&] { callback.take([] {}, {}, 100ms); }), "ChatGPT sign-in didn't finish.");
        EXPECT_FALSE(accepts("127.0.0.1", port));
    }
    {
        ChatGPTCallback callback("s");
        const auto port = callback.listen();
        // The flag is shared with take() and set from inside its function, so the cancel is
        // already in place when the wait proper begins. No limit is given, so it is the flag that
        // must end it.
        auto flag = std::make_shared<std::atomic<bool>>(false);
        EXPECT_THROW(callback.take([&] { flag->store(true); }, flag), Cancelled);
        EXPECT_FALSE(accepts("127.0.0.1", port));
    }
    {
        ChatGPTCallback callback("s");
        const auto port = callback.listen();
        // The function's own exception passes through with its type, not turned into a sign-in
        // failure.
        EXPECT_THROW(callback.take([] { throw std::runtime_error("no browser"); }), std::runtime_error);
        EXPECT_FALSE(accepts("127.0.0.1", port));
    }
}

}  // namespace
}  // namespace kestrune
