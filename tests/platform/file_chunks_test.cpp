/*
 * Checks reading a file piece by piece, through next, take and sendTo, and which paths may be
 * opened for it. A reader fixes the file's size when it opens, so later growth is not read and a
 * shrunken file ends early. next and take signal the end with an empty text, sendTo with an empty
 * optional, which leaves 0 to mean that the socket is full.
 */
#include "platform/file_chunks.h"

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fakes/temp_data_home.h"
#include "platform/files.h"

namespace kestrune {
namespace {

TEST(FileChunksTest, ReadsTheFileInBoundedPieces) {
    TempDataHome home;
    std::string bytes;
    // 7 and 256 share no factor, so the text runs through all 256 byte values, NUL included,
    // before it repeats.
    for (int i = 0; i < 200'000; ++i) bytes += static_cast<char>(i * 7);
    Files::writeAtomically(home.root() / "image.dmg", bytes);

    auto chunks = FileChunks::open(home.root() / "image.dmg");
    ASSERT_TRUE(chunks);
    EXPECT_EQ(chunks->size(), bytes.size());
    // The open file and its position go along with the move, so the reading is done on the new
    // object alone.
    FileChunks moved = std::move(*chunks);
    std::string read;
    // The empty piece is the end mark. 200,000 bytes need at least four pieces of up to 65,536.
    for (std::string piece = moved.next(65536); !piece.empty(); piece = moved.next(65536)) {
        EXPECT_LE(piece.size(), 65536u);
        read += piece;
    }
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(moved.next(), "");

    // take gathers a count of bytes in one text, fewer only at the end.
    auto taken = FileChunks::open(home.root() / "image.dmg");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->take(150'000), bytes.substr(0, 150'000));
    // 50,000 bytes are left after the first take, so asking for 100,000 returns just those.
    EXPECT_EQ(taken->take(100'000), bytes.substr(150'000));
    EXPECT_EQ(taken->take(1), "");
}

TEST(FileChunksTest, NeverYieldsMoreThanTheSizeAtOpening) {
    TempDataHome home;
    const auto file = home.root() / "image.dmg";
    Files::writeAtomically(file, "0123456789");
    auto chunks = FileChunks::open(file);
    ASSERT_TRUE(chunks);
    // The file is longer than 10 bytes from here on, but the reader opened before that and must
    // stop at its tenth byte.
    Files::appendLine(file, "grown");
    std::string read;
    for (std::string piece = chunks->next(4); !piece.empty(); piece = chunks->next(4)) read += piece;
    EXPECT_EQ(read, "0123456789");

    auto shrinking = FileChunks::open(file);
    ASSERT_TRUE(shrinking);
    std::filesystem::resize_file(file, 3);
    // The reader expected the longer file. It gets the three bytes that are left, then the end
    // mark, not an error.
    EXPECT_EQ(shrinking->next(100), "012");
    EXPECT_EQ(shrinking->next(100), "");
}

// What a socket pair's reading end holds now.
std::string drain(int socket) {
    std::string bytes;
    char buffer[65536];
    // MSG_DONTWAIT makes recv fail at once on an empty socket, which ends the loop; a waiting read
    // would hang the test.
    for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

TEST(FileChunksTest, SendsTheFileToASocketAsItTakesIt) {
    TempDataHome home;
    std::string bytes;
    for (int i = 0; i < 3'000'000; ++i) bytes += static_cast<char>(i * 7);
    const auto file = home.root() / "image.dmg";
    Files::writeAtomically(file, bytes);
    int ends[2];
    // The same thread writes to one end and reads from the other, so the ends must not block: a
    // send waiting for room would never return.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);

    // Far more than the socket holds: it fills (0), is read, and takes more, until the file ends.
    // Each call reads at most the buffer's size, and what the socket did not take is read again.
    auto chunks = FileChunks::open(file);
    ASSERT_TRUE(chunks);
    // Smaller than the 1,000,000 bytes asked for per call, so the buffer is what bounds each send.
    std::vector<char> buffer(100'000);
    std::string received;
    int fills = 0;
    // An empty optional ends the loop. The receiving end is read only after a 0, so the socket
    // really does fill up in between.
    for (auto sent = chunks->sendTo(ends[0], 1'000'000, buffer); sent; sent = chunks->sendTo(ends[0], 1'000'000, buffer)) {
        EXPECT_LE(*sent, buffer.size());
        if (*sent > 0) continue;
        ++fills;
        received += drain(ends[1]);
    }
    // Whatever was sent after the last fill is still waiting in the socket.
    received += drain(ends[1]);
    // Without a single fill the test would pass without having tried the full socket.
    EXPECT_GT(fills, 0);
    EXPECT_EQ(received, bytes);

    // A file that shrinks after opening ends early.
    auto shrinking = FileChunks::open(file);
    ASSERT_TRUE(shrinking);
    std::filesystem::resize_file(file, 3);
    // Asking for no bytes gives 0, which is not the end of the file.
    EXPECT_EQ(shrinking->sendTo(ends[0], 0, buffer), 0u);
    EXPECT_EQ(shrinking->sendTo(ends[0], 100, buffer), 3u);
    EXPECT_FALSE(shrinking->sendTo(ends[0], 100, buffer));
    EXPECT_EQ(drain(ends[1]), bytes.substr(0, 3));

    // A peer that has gone fails the send without a SIGPIPE, which would end this test program.
    Files::writeAtomically(file, bytes);
    auto orphaned = FileChunks::open(file);
    ASSERT_TRUE(orphaned);
    ::close(ends[1]);
    EXPECT_FALSE(orphaned->sendTo(ends[0], 1'000'000, buffer));
    ::close(ends[0]);
}

TEST(FileChunksTest, OpensUnlinkedOnlyWhatNoSymbolicLinkLeadsTo) {
    TempDataHome home;
    const auto real = home.root() / "real";
    std::filesystem::create_directories(real / "docs");
    Files::writeAtomically(real / "docs" / "page.html", "page");
    std::filesystem::create_directory_symlink(real, home.root() / "linked");
    std::filesystem::create_symlink(real / "docs" / "page.html", real / "page-link.html");
    // Opening a FIFO for reading normally waits for a writer. There is none here, so an open that
    // waits would hang the test.
    ASSERT_EQ(::mkfifo((real / "pipe.html").c_str(), 0600), 0);
    struct Case { std::filesystem::path path; bool opened, throughLink; };
    const Case cases[] = {
        {real / "docs" / "page.html", true, false},
        {real / "docs" / "." / "page.html", true, false},
        {home.root() / "linked" / "docs" / "page.html", false, true},  // a folder on the way is a link
        {real / "page-link.html", false, true},                        // the file itself is a link
        {real / "missing.html", false, false},
        {real / "docs", false, false},
        {real / "pipe.html", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The second value tells a refusal because of a link from the others: the missing file,
        // the folder and the pipe fail with it false.
        auto [file, throughLink] = FileChunks::openUnlinked(c.path);
        EXPECT_EQ(file.has_value(), c.opened);
        EXPECT_EQ(throughLink, c.throughLink);
        if (file) {
            EXPECT_EQ(file->take(100), "page");
        }
    }
}

TEST(FileChunksTest, TellsThePathItWasReachedByWithLinksResolved) {
    TempDataHome home;
    std::filesystem::create_directories(home.root() / "real" / "docs");
    Files::writeAtomically(home.root() / "real" / "docs" / "page.html", "page");
    std::filesystem::create_directory_symlink(home.root() / "real", home.root() / "linked");
    // This link leads through the other one, so both have to be resolved to reach the real path.
    std::filesystem::create_symlink(home.root() / "linked" / "docs" / "page.html", home.root() / "page-link.html");
    // Resolved here as well, since the temporary root may itself lie behind a link.
    const auto real = std::filesystem::canonical(home.root() / "real" / "docs" / "page.html");
    for (const auto& path : {home.root() / "linked" / "docs" / "page.html", home.root() / "page-link.html", real}) {
        SCOPED_TRACE(path.string());
        auto chunks = FileChunks::open(path);
        ASSERT_TRUE(chunks);
        EXPECT_EQ(chunks->realPath(), real);
    }
}

// A missing path, a folder and a FIFO each give an empty result; the FIFO must be refused without
// waiting for a writer.
TEST(FileChunksTest, OpensOnlyRegularFiles) {
    TempDataHome home;
    EXPECT_FALSE(FileChunks::open(home.root() / "missing.dmg"));
    EXPECT_FALSE(FileChunks::open(home.root()));
    const auto fifo = home.root() / "pipe.dmg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(FileChunks::open(fifo));
}

}  // namespace
}  // namespace kestrune
