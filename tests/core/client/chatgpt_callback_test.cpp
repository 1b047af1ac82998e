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

const std::string connected =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 49\r\nConnection: close\r\n\r\n"
    "Kestrune is connected. You can close this window.";
const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot found";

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
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    ::close(fd);
    return connected;
}

TEST(ChatGPTCallbackTest, AnswersTheBrowserAndReturnsTheFirstCallbacksParameters) {
    ChatGPTCallback callback;
    const auto port = callback.listen();
    ASSERT_GT(port, 0);
    std::vector<std::string> answers;
    const auto parameters = callback.take([&] {
        answers.push_back(get(port, "/favicon.ico"));  // the browser's icon first: the wait goes on
        answers.push_back(get(port, "/auth/callback?code=c%2F1&state=s"));
        answers.push_back(get(port, "/auth/callback?code=later&state=s"));  // answered, and dropped
        answers.push_back(rawExchange(port, "\xff\xfe\r\n\r\n"));  // not text: no path at all
    });
    EXPECT_EQ(parameters, (Parameters{{"code", "c/1"}, {"state", "s"}}));
    EXPECT_EQ(answers, (std::vector<std::string>{notFound, connected, connected, notFound}));
    EXPECT_FALSE(accepts("127.0.0.1", port)) << "the listener outlived the sign-in";
}

TEST(ChatGPTCallbackTest, ReadsThePathOfTheRequestLineOnly) {
    struct Case {
        std::string request, answer;
        Parameters parameters;
    };
    const Case cases[] = {
        {"GET /auth/callback HTTP/1.1\r\n\r\n", connected, {}},
        {"POST /auth/callback?x=1 HTTP/1.1\r\n\r\n", connected, {{"x", "1"}}},  // any method
        {"\r\n\r\nGET  /auth/callback?x=2  HTTP/1.1\r\n\r\n", connected, {{"x", "2"}}},
        {"GET /auth/callback/?x=3 HTTP/1.1\r\n\r\n", notFound, {}},
        {"GET /auth/callbackx HTTP/1.1\r\n\r\n", notFound, {}},
        {"GET ?/auth/callback HTTP/1.1\r\n\r\n", connected, {}},  // the path is the first piece that is not empty
        {"GET\r\n\r\n", notFound, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        ChatGPTCallback callback;
        const auto port = callback.listen();
        std::string answer;
        if (c.answer == connected) {
            EXPECT_EQ(callback.take([&] { answer = rawExchange(port, c.request); }), c.parameters);
        } else {
            answer = rawExchange(port, c.request);
            EXPECT_EQ(failureOf([&] { callback.take([] {}, {}, 50ms); }), "ChatGPT sign-in didn't finish.");
        }
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(ChatGPTCallbackTest, KeepsARedirectThatCameBeforeTheWait) {
    ChatGPTCallback callback;
    const auto port = callback.listen();
    EXPECT_EQ(get(port, "/auth/callback?state=early"), connected);
    int opened = 0;
    EXPECT_EQ(callback.take([&] { ++opened; }), (Parameters{{"state", "early"}}));
    EXPECT_EQ(opened, 1);
}

TEST(ChatGPTCallbackTest, ListensOnTheLoopbackAddressOnly) {
    ChatGPTCallback callback;
    const auto port = callback.listen();
    EXPECT_TRUE(accepts("127.0.0.1", port));
    EXPECT_FALSE(accepts("127.0.0.2", port));
}

TEST(ChatGPTCallbackTest, AQuietConnectionHoldsUpNoOther) {
    ChatGPTCallback callback;
    const auto port = callback.listen();
    RawConnection idle(port);  // connects and sends nothing
    RawConnection partial(port);
    ASSERT_TRUE(partial.send("GET /auth/call"));  // judged on what its first read holds
    EXPECT_EQ(partial.receiveAll().bytes, notFound);
    EXPECT_EQ(callback.take([&] { EXPECT_EQ(get(port, "/auth/callback?code=k"), connected); }), (Parameters{{"code", "k"}}));
}

TEST(ChatGPTCallbackTest, StopsListeningHoweverTheWaitEnds) {
    {
        ChatGPTCallback callback;
        const auto port = callback.listen();
        EXPECT_EQ(failureOf([&] { callback.take([] {}, {}, 100ms); }), "ChatGPT sign-in didn't finish.");
        EXPECT_FALSE(accepts("127.0.0.1", port));
    }
    {
        ChatGPTCallback callback;
        const auto port = callback.listen();
        auto flag = std::make_shared<std::atomic<bool>>(false);
        EXPECT_THROW(callback.take([&] { flag->store(true); }, flag), Cancelled);
        EXPECT_FALSE(accepts("127.0.0.1", port));
    }
    {
        ChatGPTCallback callback;
        const auto port = callback.listen();
        EXPECT_THROW(callback.take([] { throw std::runtime_error("no browser"); }), std::runtime_error);
        EXPECT_FALSE(accepts("127.0.0.1", port));
    }
}

}  // namespace
}  // namespace kestrune
