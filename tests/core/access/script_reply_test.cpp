#include "core/access/script_reply.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ScriptReplyTest, ReadsErrorReplies) {
    struct Case { std::string reply; std::optional<std::string> message; };
    const Case cases[] = {
        {"ERR\nOpen a document first.", "Open a document first."},
        {"ERR\nFirst line\n\nsecond line\n", "First line second line"},  // empty lines are dropped
        {"ERR\nSay \"a\r\nb\"", "Say \"a\r\nb\""},                       // a CR LF pair is no line break
        {"ERR", ""},
        {"ERR\n\n", ""},
        {"OK\nERR", std::nullopt},
        {"err\nlower case", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ScriptReply::errorMessage(c.reply), c.message);
    }
    // The message itself does not look at the first line.
    EXPECT_EQ(ScriptReply::message("OK\n2\nrow"), "2 row");
    EXPECT_EQ(ScriptReply::message(""), "");
}

TEST(ScriptReplyTest, ReadsTheDataAfterOK) {
    const std::pair<std::string, std::string> cases[] = {
        {"OK\nfirst\nsecond\n\n", "first\nsecond"},
        {"OK\r\n\u2028data\r", "data"},          // every line break goes at both ends
        {"OK", ""},
        {"OKAY", "AY"},                          // only the two letters are the marker
        {"  OK\nx", "  OK\nx"},                  // a reply not beginning with the marker stays whole
        {"ERR\nNo document is open.", "ERR\nNo document is open."},
    };
    for (const auto& [reply, data] : cases) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(ScriptReply::data(reply), data);
    }
}

}  // namespace
}  // namespace kestrune
