#include "core/client/chatgpt_oauth.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ChatGPTOAuthTest, StaysLocalOnlyForTheLoopbackNamesOfThisMac) {
    struct Case { std::string_view address; bool local; };
    const Case cases[] = {
        {"http://127.0.0.1:47640", true},
        {"https://127.0.0.1/v1", true},
        {"http://LOCALHOST:9", true},
        {"ws://localhost", true},
        {"http://[::1]:47640/", true},
        {"http://127.0.0.2:47640", false},
        {"http://127.0.0.1.example.com", false},
        {"http://localhost.example.com", false},
        {"http://[::2]:1", false},
        {"http://example.com/127.0.0.1", false},
        {"http://127.0.0.1@example.com", false},
        {"file:///tmp/kestrune", false},
        {"localhost", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatGPTOAuth::staysLocal(c.address), c.local) << c.address;
}

}  // namespace
}  // namespace kestrune
