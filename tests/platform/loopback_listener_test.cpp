/*
 * Connects raw clients to LoopbackListener over real sockets and checks both ends. A listener
 * accepts a queued client as a LoopbackConnection, whose reads tell bytes received from an open
 * but quiet peer and from a peer that has finished sending. SocketEvents waits on a listener and a
 * set of connections together and can be woken from another thread. Time limits are generous where
 * something should arrive and short where nothing should.
 */
#include "platform/loopback_listener.h"

#include "platform/kestrune_error.h"

#include "fakes/descriptor_limit.h"
#include "fakes/raw_http.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

using namespace kestrune;
using namespace std::chrono_literals;
using Status = LoopbackConnection::Status;

namespace {

// Reads until `count` bytes came or the connection reports something other than bytes.
std::string readAtLeast(LoopbackConnection& connection, std::size_t count) {
    // TCP may deliver one send in several pieces, so this loops, asking for just the bytes still
    // lacking. Bytes beyond the count stay in the connection for the next read. A result shorter
    // than the count means the peer ended or the wait ran out.
    std::string bytes;
    while (bytes.size() < count) {
        auto received = connection.read(count - bytes.size(), 10s);
        if (received.status != Status::received) break;
        bytes += received.bytes;
    }
    return bytes;
}

}  // namespace

TEST(LoopbackListenerTest, ListensOnAFreePortAndCarriesBytesBothWays) {
    // Port 0 lets the system pick a free port, which port() then reports.
    LoopbackListener listener(0);
    ASSERT_NE(listener.port(), 0);
    EXPECT_FALSE(listener.accept()) << "nothing has connected yet";

    RawConnection client(listener.port());
    auto connection = listener.accept(10s);
    ASSERT_TRUE(connection);
    // An open connection with nothing to read answers waiting, which callers must not mistake for
    // the end of the data.
    EXPECT_EQ(connection->read(16).status, Status::waiting);

    ASSERT_TRUE(client.send("hello there"));
    EXPECT_EQ(readAtLeast(*connection, 11), "hello there");
    auto few = connection->read(3);
    EXPECT_EQ(few.status, Status::waiting);

    ASSERT_TRUE(connection->write("answer", 1s));
    EXPECT_FALSE(connection->peerClosed());
    // Closes just the sending direction: the server sees the end of the data, while the client can
    // still receive the answer.
    client.finishSending();
    EXPECT_EQ(connection->read(16, 10s).status, Status::ended);
    EXPECT_TRUE(connection->peerClosed());
    // Dropping the connection closes the server's side. It has to come before receiveAll, which
    // reads up to that close.
    connection.reset();
    const auto reply = client.receiveAll();
    EXPECT_EQ(reply.bytes, "answer");
    EXPECT_TRUE(reply.closed);
}

TEST(LoopbackListenerTest, SaysWhenNoDescriptorWasLeftForAConnection) {
    LoopbackListener listener(0);
    RawConnection client(listener.port());  // queued until it is accepted
    {
        // Made after the client, which needs a descriptor of its own. The limit ends with this
        // block, so the accept below can succeed.
        DescriptorLimit none;
        EXPECT_FALSE(listener.accept());
        EXPECT_TRUE(listener.exhausted());
    }
    // With descriptors back the same connection is taken; an empty queue is not exhaustion.
    EXPECT_TRUE(listener.accept(10s));
    EXPECT_FALSE(listener.exhausted());
    EXPECT_FALSE(listener.accept());
    EXPECT_FALSE(listener.exhausted());
}

TEST(LoopbackListenerTest, AsksAtMostTheBytesWanted) {
    LoopbackListener listener(0);
    RawConnection client(listener.port());
    auto connection = listener.accept(10s);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(client.send("abcdef"));
    // Six bytes were sent and four are wanted, so "ef" has to remain for the next read.
    EXPECT_EQ(readAtLeast(*connection, 4), "abcd");
    EXPECT_EQ(readAtLeast(*connection, 2), "ef");

    // Into a buffer of the caller's, at most its size at a time.
    ASSERT_TRUE(client.send("ghijk"));
    // Five bytes need two rounds through three places. The second fills just two of them, so the
    // count, not the buffer's size, says how much of it is valid.
    std::array<char, 3> buffer{};
    const auto first = connection->readInto(buffer, 10s);
    ASSERT_EQ(first.status, Status::received);
    EXPECT_EQ(std::string(buffer.data(), first.count), "ghi");
    const auto second = connection->readInto(buffer, 10s);
    ASSERT_EQ(second.status, Status::received);
    EXPECT_EQ(std::string(buffer.data(), second.count), "jk");
    EXPECT_EQ(connection->readInto(buffer).status, Status::waiting);
    client.finishSending();
    EXPECT_EQ(connection->readInto(buffer, 10s).status, Status::ended);
}

TEST(LoopbackListenerTest, SeesAPeerThatWentAwayEvenWithUnreadBytes) {
    LoopbackListener listener(0);
    // Held by pointer so that the client can be destroyed in the middle of the test.
    auto client = std::make_unique<RawConnection>(listener.port());
    auto connection = listener.accept(10s);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(client->send("unread"));
    client.reset();
    // Nothing has been read, so the closing must be noticed while six bytes are still in front of
    // it.
    EXPECT_TRUE(connection->peerClosed());
}

TEST(LoopbackListenerTest, RefusesAPortInUseWithASentence) {
    LoopbackListener first(0);
    try {
        LoopbackListener second(first.port());
        FAIL() << "a second listener took the port";
    } catch (const KestruneError& error) {
        EXPECT_EQ(error.sentence(), "Kestrune couldn't listen on 127.0.0.1:" + std::to_string(first.port()) + ": Address already in use.");
    }
}

TEST(LoopbackListenerTest, CloseFromAnotherThreadEndsAWaitingAccept) {
    LoopbackListener listener(0);
    // An accept that merely timed out would also answer empty, so the elapsed time is what shows
    // that close() ended the wait: well under 30 seconds against a limit of 60.
    const auto started = std::chrono::steady_clock::now();
    std::thread closer([&] {
        std::this_thread::sleep_for(50ms);  // let the accept below begin its wait
        listener.close();
    });
    EXPECT_FALSE(listener.accept(60s));
    // The thread uses the listener and must be joined before it goes out of scope, or its
    // destructor would end the program.
    closer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the accept waited out its limit";
    EXPECT_FALSE(listener.accept(1s));
    EXPECT_THROW(RawConnection{listener.port()}, std::runtime_error) << "a closed listener still takes connections";
}

TEST(LoopbackListenerTest, AnAcceptGivesUpAtItsLimit) {
    LoopbackListener listener(0);
    EXPECT_FALSE(listener.accept(30ms));
}

TEST(SocketEventsTest, ReportsIncomingConnectionsReadableOnesAndWakeUps) {
    LoopbackListener listener(0);
    SocketEvents events;

    // A limit of zero makes this a look without waiting.
    auto ready = events.wait(&listener, {}, 0ms);
    EXPECT_FALSE(ready.incoming);
    EXPECT_TRUE(ready.readable.empty());

    RawConnection first(listener.port());
    RawConnection second(listener.port());
    ready = events.wait(&listener, {}, 10s);
    EXPECT_TRUE(ready.incoming);
    // Both clients are queued behind a single incoming report. They are accepted in the order they
    // connected, so b belongs to the second client.
    auto a = listener.accept(10s);
    auto b = listener.accept(10s);
    ASSERT_TRUE(a && b);

    ASSERT_TRUE(second.send("x"));
    // Readiness is reported as positions in this array: the byte sent by the second client makes b
    // readable, which is index 1.
    const LoopbackConnection* watched[] = {&*a, &*b};
    ready = events.wait(nullptr, watched, 10s);
    EXPECT_FALSE(ready.incoming);
    EXPECT_EQ(ready.readable, std::vector<std::size_t>{1});

    // Joined before the wait begins, so the wake-up has to be remembered until the next wait
    // rather than reach just a thread already waiting.
    std::thread waker([&] { events.wake(); });
    waker.join();
    ready = events.wait(nullptr, {}, std::nullopt);  // would wait for ever without the wake-up
    EXPECT_TRUE(ready.readable.empty());
    ready = events.wait(nullptr, {}, 20ms);  // the wake-up was used up
    EXPECT_TRUE(ready.readable.empty());

    listener.close();
    ready = events.wait(&listener, {}, 20ms);
    EXPECT_FALSE(ready.incoming) << "a closed listener is left out of the wait";
}
