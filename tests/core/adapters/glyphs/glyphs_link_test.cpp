/*
 * Checks the bridge file, which holds the port and token for reaching the plugin, and the
 * transport that reads it to post actions. The first fixture writes chosen bytes and modes into a
 * temporary data home, and its tests cover making, keeping and sharing the file among threads and
 * processes, and failing to read or write it. The second fixture adds a local fake server and lays
 * a file naming its port. Its tests separate the possible ends of a call: a report, an unreachable
 * plugin, any other failure, and a cancellation.
 */
#include "core/adapters/glyphs/glyphs_link.h"

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/json_box.h"
#include "core/model/json_fields.h"
#include "fakes/fake_model_api.h"
#include "fakes/failure_sentence.h"
#include "fakes/file_faults.h"
#include "fakes/forked_processes.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"
#include "platform/regex.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Gives the exact bytes of a file that BridgeFiles writes, without spaces and with the port first;
// for 5000 and ABC that is {"port":5000,"token":"ABC"}. The order matters because expectFresh
// compares byte for byte. The token is not escaped, so it must hold no quotes or backslashes.
std::string bridgeText(std::int64_t port, std::string_view token) {
    return R"({"port":)" + std::to_string(port) + R"(,"token":")" + std::string(token) + R"("})";
}

fs::perms modeOf(const fs::path& file) {
    return fs::status(file).permissions() & fs::perms::mask;
}

// The file holds a freshly made token and the new port, readable by its owner alone.
void expectFresh(const BridgeConfig& config) {
    // The token is 64 upper-case hexadecimal digits, which is the text of 32 bytes.
    static const Regex token("^[0-9A-F]{64}$");
    EXPECT_TRUE(token.matchesWhole(config.token)) << config.token;
    EXPECT_EQ(config.port, BridgeFiles::newPort);
    EXPECT_EQ(Files::read(BridgeFiles::file()), bridgeText(BridgeFiles::newPort, config.token));
    EXPECT_EQ(modeOf(BridgeFiles::file()), Files::ownerOnlyFile);
}

// Gives each test its own data home, so that BridgeFiles works on a temporary bridge.json.
class GlyphsBridgeFileTest : public testing::Test {
protected:
    void lay(std::string_view bytes, fs::perms mode = Files::ownerOnlyFile) {
        fs::create_directories(home_.assistantFolder());
        const auto file = home_.assistantFolder() / "bridge.json";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the mode is set and before a test reads the file. The mode is set afterwards
        // because the one a new file gets depends on the process's umask.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        fs::permissions(file, mode);
    }

    TempDataHome home_;
};

TEST_F(GlyphsBridgeFileTest, MakesAnOwnerOnlyFileWhenNoneIsUsable) {
    EXPECT_EQ(BridgeFiles::file(), home_.assistantFolder() / "bridge.json");
    struct Case { const char* name; std::optional<std::string> laid; };
    // Both members have to be usable. An empty token discards a good port of 5000, and a port
    // given as text counts as no port; in each case the whole file is made anew.
    const Case cases[] = {
        {"missing", std::nullopt},
        {"empty token", bridgeText(5000, "")},                       // whatever port it held
        {"no port", R"({"token":"ABC"})"},
        {"port as text", R"({"port":"5000","token":"ABC"})"},
        {"not JSON", "port=5000"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before left a usable file behind, which would be kept and would hide the case.
        fs::remove(BridgeFiles::file());
        // Laid readable by others, so that expectFresh also shows the replacement narrowing the
        // mode.
        if (c.laid) lay(*c.laid, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        const BridgeConfig made = BridgeFiles::current();
        expectFresh(made);
        EXPECT_EQ(BridgeFiles::current(), made);                    // and then it is kept
    }
}

TEST_F(GlyphsBridgeFileTest, KeepsAUsableFileByteForByteAndOnlyNarrowsItsMode) {
    // A file of the plugin's own writing: its spacing, member order and extra members stay.
    const std::string laid = R"({ "token": "PLUGIN-TOKEN", "port": 5000, "version": 2 })";
    // Whichever mode the file starts with, it has to end at exactly ownerOnlyFile with its bytes
    // unchanged.
    for (const auto mode : {Files::ownerOnlyFile, Files::sharedFile, fs::perms::owner_read | fs::perms::group_write}) {
        SCOPED_TRACE(static_cast<int>(mode));
        lay(laid, mode);
        EXPECT_EQ(BridgeFiles::current(), (BridgeConfig{.token = "PLUGIN-TOKEN", .port = 5000}));
        EXPECT_EQ(Files::read(BridgeFiles::file()), laid);
        EXPECT_EQ(modeOf(BridgeFiles::file()), mode == Files::ownerOnlyFile ? mode : Files::ownerOnlyFile);
    }
    // The port is the plugin's business: one out of range is still handed on as it is.
    lay(bridgeText(-7, "T"));
    EXPECT_EQ(BridgeFiles::current(), (BridgeConfig{.token = "T", .port = -7}));
}

TEST_F(GlyphsBridgeFileTest, ConcurrentFirstCallsAgreeOnOneToken) {
    // Sized before the threads start, so each one writes to an element of its own and no reference
    // moves. The elements are read only after every thread has been joined.
    std::vector<BridgeConfig> seen(8);
    std::vector<std::thread> threads;
    for (auto& config : seen) threads.emplace_back([&config] { config = BridgeFiles::current(); });
    for (auto& thread : threads) thread.join();
    for (const auto& config : seen) EXPECT_EQ(config, seen.front());
    expectFresh(seen.front());
}

// A failed write does not throw: the caller still gets a token and the new port. A failed read is
// treated differently and does throw, as the next test shows.
TEST_F(GlyphsBridgeFileTest, AnswersEvenWhenTheFileCannotBeWritten) {
    // A file where the assistant's folder should be: nothing can be written under it.
    fs::create_directories(home_.root());
    std::ofstream(home_.assistantFolder()) << "in the way";
    const BridgeConfig first = BridgeFiles::current();
    const BridgeConfig second = BridgeFiles::current();
    EXPECT_EQ(first.port, BridgeFiles::newPort);
    EXPECT_EQ(first.token.size(), 64u);
    EXPECT_NE(first.token, second.token);                           // each call makes its own until a file lands
    EXPECT_EQ(Files::read(home_.assistantFolder()), "in the way");
}

// A read that fails says nothing about what the file holds. Making a new token then would
// overwrite the one the plugin already uses, so current() throws and leaves the file alone.
TEST_F(GlyphsBridgeFileTest, AFileThatCannotBeReadNowIsNeverReplaced) {
    const std::string laid = bridgeText(5000, "PLUGIN-TOKEN");
    lay(laid);
    for (const auto& failure : passingFailures("bridge.json")) {
        SCOPED_TRACE(failure.label);
        failure.under([] { EXPECT_THROW(BridgeFiles::current(), KestruneError); });
        EXPECT_EQ(Files::read(BridgeFiles::file()), laid);  // the plugin's token stays valid
    }
    {
        // The fault lasts as long as this object, and the block ends it before the last check
        // reads the file normally.
        const FileFault flaky(FileFault::Call::read, "bridge.json", EIO);
        EXPECT_EQ(failureOf([] { BridgeFiles::current(); }), "Kestrune couldn't read bridge.json: Input/output error.");
    }
    EXPECT_EQ(BridgeFiles::current(), (BridgeConfig{.token = "PLUGIN-TOKEN", .port = 5000}));
}

TEST_F(GlyphsBridgeFileTest, FirstStartsInSeveralProcessesAgreeOnTheTokenInTheFile) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Makes every round a first start, with no token left from the round before.
        fs::remove(BridgeFiles::file());
        int tokens[2];
        ASSERT_EQ(::pipe(tokens), 0);
        const bool ran = inProcesses(6, [&](int) {
            // A line is 65 bytes, well within the size up to which a pipe write is atomic, so
            // lines from different processes can't mix. All six make 390 bytes, which the pipe
            // holds without anyone reading yet.
            const std::string line = BridgeFiles::current().token + "\n";
            if (::write(tokens[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) throw std::runtime_error("pipe");
        });
        ::close(tokens[1]);
        std::string seen;
        char buffer[512];
        // The read returns 0 only when every write end is closed, so the parent has to close its
        // own before this loop or it would wait forever.
        for (ssize_t count; (count = ::read(tokens[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(count));
        ::close(tokens[0]);
        // Checked only after the pipe is drained and closed, so that a failed round leaves no
        // descriptors open.
        ASSERT_TRUE(ran);
        const auto config = JSONBox::decode<BridgeConfig>(*Files::read(BridgeFiles::file()));
        // The processes may finish in any order. That doesn't matter, because all six lines have
        // to equal the token in the file.
        EXPECT_EQ(seen, [&] {
            std::string expected;
            for (int i = 0; i < 6; ++i) expected += config.token + "\n";
            return expected;
        }());
    }
}

class GlyphsTransportTest : public GlyphsBridgeFileTest {
protected:
    // The base's data home and the fake server are both built before this body runs, so the folder
    // and the port already exist when the file is laid.
    GlyphsTransportTest() { lay(bridgeText(plugin_.port(), "S3CRET")); }

    FakeModelApi plugin_;
    LiveGlyphsTransport transport_;
};

TEST_F(GlyphsTransportTest, PostsTheActionWithTheTokenAndReadsTheReport) {
    // The report is read from the members it knows; the unknown one is dropped without an error.
    plugin_.reply(FakeModelApi::Reply::json(200, {{"ok", true}, {"glyphCount", 3}, {"unknown", "ignored"}}));
    const nlohmann::json::object_t payload{{"action", "stale"}, {"changes", nlohmann::json::array({{{"glyph", "A"}}})}};
    EXPECT_EQ(transport_.invoke("baseline.apply", payload, {}), (GlyphsReport{.ok = true, .glyphCount = 3}));

    const auto requests = plugin_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/invoke");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer S3CRET");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    // The action argument replaces the payload's own; the other members go as they are.
    EXPECT_EQ(requests[0].json, nlohmann::json::parse(R"({"action":"baseline.apply","changes":[{"glyph":"A"}]})"));
}

TEST_F(GlyphsTransportTest, ReturnsAnyReportAndFailsOnEverythingElse) {
    // A refusal of the plugin is still a report; the caller words it.
    plugin_.reply(FakeModelApi::Reply::json(500, {{"ok", false}, {"error", "The font is locked."}}));
    EXPECT_EQ(transport_.invoke("restore", {}, {}), (GlyphsReport{.ok = false, .error = "The font is locked."}));

    struct Case { FakeModelApi::Reply reply; std::string sentence; };
    // A 401 is a rejection even though its body says ok. Other statuses don't decide anything: the
    // 302 fails because "ok" is text and not a boolean, just as the 200 without "ok" fails on its
    // body.
    const Case cases[] = {
        {FakeModelApi::Reply::json(401, {{"ok", true}}), "Glyphs rejected the Kestrune bridge. Restart Glyphs after installing the plugin."},
        {FakeModelApi::Reply::text(200, "nope"), JsonFields::notJson().what()},
        {FakeModelApi::Reply::json(200, {{"glyphCount", 2}}), JsonFields::missing("ok").what()},
        {FakeModelApi::Reply::json(302, {{"ok", "yes"}}), JsonFields::mistyped("ok").what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        plugin_.reply(c.reply);
        // The link error is caught first, so that it can't be taken for an ordinary KestruneError.
        // The difference matters to the previews, which word an unreachable plugin in their own
        // way.
        try {
            transport_.invoke("context", {}, {});
            ADD_FAILURE() << "no failure";
        } catch (const GlyphsLinkError&) {
            ADD_FAILURE() << "a reply that came back is not an unreachable plugin";
        } catch (const KestruneError& error) {
            EXPECT_EQ(error.sentence(), c.sentence);
        }
    }
}

TEST_F(GlyphsTransportTest, AnUnreachablePluginIsALinkError) {
    int closedPort = 0;
    {
        // The server lives only for this block, which leaves a port number that was valid a moment
        // ago and that nobody listens on now.
        FakeModelApi gone;
        closedPort = gone.port();
    }
    // 0 and 70000 can't be connected to, since TCP ports run from 1 to 65535. The file is laid
    // again on each round while the transport stays the same, so the port has to be read afresh
    // for each call.
    for (const std::int64_t port : {static_cast<std::int64_t>(closedPort), std::int64_t{0}, std::int64_t{70000}}) {
        SCOPED_TRACE(port);
        lay(bridgeText(port, "S3CRET"));
        EXPECT_THROW(transport_.invoke("context", {}, {}), GlyphsLinkError);
    }
    // The server behind plugin_ is still running, so a transport holding on to its first port
    // would show up here.
    EXPECT_EQ(plugin_.requestCount(), 0u);
}

TEST_F(GlyphsTransportTest, ACancelledCallIsStoppedNotUnreachable) {
    // The flag is raised before the call, and the server is up and reachable, so the flag alone
    // ends it.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    EXPECT_THROW(transport_.invoke("context", {}, flag), Cancelled);
}

}  // namespace
}  // namespace kestrune
