/*
 * Checks BridgeRequest without a socket, in the two steps a request goes through. Bytes are first
 * framed, in several piece sizes, into a state and a total length, from which head and body are
 * cut. A result body is then parsed as JSON into an id, a reply and a screenshot.
 */
#include "core/access/bridge_request.h"

#include "core/access/bridge_frames.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

using Frame = BridgeRequest::Frame;

TEST(BridgeRequestTest, FramesARequestTheSameHoweverItsBytesArrive) {
    struct Case {
        std::string bytes;
        Frame::State state;
        std::size_t total;  // when whole
    };
    // In the first case the request line and its break take 23 bytes, the length header 17, the
    // blank line's breaks 4 and the body 2: 46, so "trailing" is not counted.
    const Case cases[] = {
        {"POST /result HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}trailing", Frame::State::whole, 46},
        {"POST /poll HTTP/1.1\r\n\r\n", Frame::State::whole, 23},
        {"POST /result HTTP/1.1\r\nContent-Length: -5\r\n\r\n{}", Frame::State::whole, 45},   // no usable length: no body
        {"POST /result HTTP/1.1\r\nContent-Length: 9\r\n\r\n{}", Frame::State::partial, 0},  // the body is still coming
        {"POST /result HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n", Frame::State::tooLarge, 0},
        {"POST /result HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", Frame::State::tooLarge, 0},
    };
    for (const auto& c : cases) {
        // One-byte pieces split the blank line's break at every point; the last size delivers
        // everything in one call.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, c.bytes.size()}) {
            SCOPED_TRACE(testing::Message() << c.bytes << " in pieces of " << piece);
            const auto frame = framedInPieces(c.bytes, piece);
            EXPECT_EQ(frame.state, c.state);
            if (c.state == Frame::State::whole) {
                EXPECT_EQ(frame.total, c.total);
            }
        }
    }
    const auto whole = std::string(cases[0].bytes);
    const auto frame = framedInPieces(whole, 5);
    // The head stops before the breaks that end it.
    EXPECT_EQ(BridgeRequest::head(whole, frame), "POST /result HTTP/1.1\r\nContent-Length: 2");
    EXPECT_EQ(BridgeRequest::body(whole, frame), "{}");
}

TEST(BridgeRequestTest, ReadsAResultByTypeAndItsScreenshotBareOrAsADataAddress) {
    const auto read = BridgeRequest::result(R"({"id":"7","ok":true,"page":"PAGE","error":3,"screenshot":"data:image/png;base64,aGk="})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, "7");
    // The number in "error" is not a string, so it reads as absent.
    EXPECT_EQ(read->reply, (BrowserReply{true, "PAGE", std::nullopt, std::nullopt}));
    EXPECT_EQ(read->screenshot, std::make_optional(std::optional<std::string>("hi")));
    // A screenshot that does not decode is there, empty: it clears the image kept before.
    EXPECT_EQ(BridgeRequest::result(R"({"ok":"yes","screenshot":"@@"})")->screenshot, std::make_optional(std::optional<std::string>()));
    // With no screenshot field the outer optional is empty, unlike the undecodable one above.
    EXPECT_FALSE(BridgeRequest::result(R"({"ok":1})")->screenshot);
    EXPECT_FALSE(BridgeRequest::result("[1]"));
}

}  // namespace
}  // namespace kestrune
