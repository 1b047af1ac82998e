/*
 * Runs the service executable with chosen environment variables and checks how it starts: the
 * address and port it listens on, the exact lines it writes, its exit status when it can't start,
 * and the state it leaves its data folder in. Tests that expect a running service check that it is
 * listening first, send their requests next and collect its lines last, because collecting them
 * stops the process. Expected output is compared whole, so a change to the service's wording has
 * to be made here as well.
 */
#include "fakes/cloud_process.h"
#include "fakes/raw_http.h"
#include "fakes/service_requests.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Expected as the fourth banner line when the service listens on every interface, and expected to
// be absent on loopback.
const std::string hostedLine = "Hosted mode: terminate TLS at the proxy. Unset KESTRUNE_DEV_OPEN. Set KESTRUNE_ADMIN.";

std::vector<std::string> bannerFor(const std::string& address, std::uint16_t port, bool hosted) {
    const auto origin = address + ":" + std::to_string(port);
    std::vector<std::string> lines = {"Kestrune Cloud is listening on " + origin, "Site    http://" + origin + "/",
                                      "Launch  http://" + origin + "/admin"};
    if (hosted) lines.push_back(hostedLine);
    return lines;
}

// Everything the process wrote, split into lines; the banner comes in one write, so once its
// "Launch" line is in, the optional fourth line is too.
std::vector<std::string> allLines(CloudProcess& process) {
    // Stopping comes first so that the process can add nothing after its lines are read; no
    // request can be sent to it after this call.
    process.stop();
    auto lines = process.errorLines();
    // Text that ends in a newline can leave an empty last piece when split. Just one is dropped,
    // so a further blank line still fails the comparisons.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// A 204 shows that the service itself answers on the port, without needing a site folder, an
// account or stored data.
bool answersOptions(std::uint16_t port) {
    return parseReply(rawExchange(port, "OPTIONS / HTTP/1.1\r\n\r\n")).status == 204;
}

// A listening socket that holds a loopback port for the life of the object.
class HeldPort {
public:
    // The zeroed address asks for port 0, so the system picks a free one. The number is known only
    // once bind has succeeded, which is why getsockname comes last in the chain.
    HeldPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("could not hold a port");
        port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace

TEST(StartUpTest, ListensOnLoopbackAndAnnouncesThePortBound) {
    // "-0" reads as port 0: the system picks a free port, and the banner names that one.
    CloudProcess process(KESTRUNE_CLOUD_BINARY, {{"KESTRUNE_PORT", "-0"}});
    ASSERT_TRUE(process.listening()) << process.stop();
    EXPECT_NE(process.port(), 0);
    EXPECT_TRUE(answersOptions(process.port()));
    EXPECT_EQ(allLines(process), bannerFor("127.0.0.1", process.port(), false));
}

TEST(StartUpTest, ReadsThePortVariables) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> environment;  // "{port}" and "{other}" stand for two free ports
        std::string address;
        bool kestrunePort;  // the service listens on "{port}" (else on "{other}")
    };
    const Case cases[] = {
        {"PORT wins over KESTRUNE_PORT, on every interface", {{"PORT", "{port}"}, {"KESTRUNE_PORT", "{other}"}}, "0.0.0.0", true},
        {"a plus sign is allowed", {{"KESTRUNE_PORT", "+{port}"}}, "127.0.0.1", true},
        {"leading zeros are allowed", {{"KESTRUNE_PORT", "000{port}"}}, "127.0.0.1", true},
        {"KESTRUNE_BIND any", {{"KESTRUNE_PORT", "{port}"}, {"KESTRUNE_BIND", "any"}}, "0.0.0.0", true},
        {"KESTRUNE_BIND 0.0.0.0", {{"KESTRUNE_PORT", "{port}"}, {"KESTRUNE_BIND", "0.0.0.0"}}, "0.0.0.0", true},
        {"KESTRUNE_BIND ANY", {{"KESTRUNE_PORT", "{port}"}, {"KESTRUNE_BIND", "ANY"}}, "127.0.0.1", true},
        {"KESTRUNE_BIND localhost", {{"KESTRUNE_PORT", "{port}"}, {"KESTRUNE_BIND", "localhost"}}, "127.0.0.1", true},
        {"KESTRUNE_BIND ::", {{"KESTRUNE_PORT", "{port}"}, {"KESTRUNE_BIND", "::"}}, "127.0.0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto port = freePort();
        // The two ports must differ, or the case that sets both variables would pass whichever of
        // them won.
        auto other = freePort();
        while (other == port) other = freePort();
        std::map<std::string, std::string> environment;
        // Each pair is copied, since the cases are const and the placeholders are replaced in
        // place. The counts 6 and 7 are the lengths of "{port}" and "{other}": with port 40123,
        // "000{port}" becomes "00040123".
        for (auto [name, value] : c.environment) {
            if (const auto at = value.find("{port}"); at != std::string::npos) value.replace(at, 6, std::to_string(port));
            if (const auto at = value.find("{other}"); at != std::string::npos) value.replace(at, 7, std::to_string(other));
            environment[name] = value;
        }
        CloudProcess process(KESTRUNE_CLOUD_BINARY, environment);
        ASSERT_TRUE(process.listening()) << process.stop();
        EXPECT_EQ(process.port(), port);
        // An address of all interfaces is reached through loopback, too.
        EXPECT_TRUE(answersOptions(port));
        EXPECT_EQ(allLines(process), bannerFor(c.address, port, c.address != "127.0.0.1"));
    }
}

TEST(StartUpTest, ABusyPortEndsTheProcessWithOneLine) {
    // Declared before the process so that it is destroyed after it: the port stays taken for the
    // whole of the service's life.
    HeldPort held;
    CloudProcess process(KESTRUNE_CLOUD_BINARY, {{"KESTRUNE_PORT", std::to_string(held.port())}});
    EXPECT_FALSE(process.listening());
    const auto status = process.waitForExit();
    // The status is optional, so it has to be known to hold a value before it is read.
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    const auto lines = allLines(process);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Kestrune Cloud can't listen on 127.0.0.1:" + std::to_string(held.port()) + ".");
}

TEST(StartUpTest, AFailureWhileBuildingEndsTheProcessWithOneLine) {
    // The data folder's place is taken by a file, so the folder can never be made.
    const auto root = std::filesystem::temp_directory_path() / ("kestrune-blocked-" + std::to_string(::getpid()));
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    std::filesystem::create_directories(root);
    { std::ofstream blocker(root / "data"); }
    CloudProcess process(KESTRUNE_CLOUD_BINARY, {{"KESTRUNE_PORT", "0"}, {"XDG_DATA_HOME", (root / "data").string()}});
    EXPECT_FALSE(process.listening());
    const auto status = process.waitForExit();
    // Removed before the assertions, since a failed ASSERT returns from the test at once and would
    // leave the folder behind.
    std::filesystem::remove_all(root);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    const auto lines = allLines(process);
    ASSERT_EQ(lines.size(), 1u) << process.stop();
    // The message names the folder below the blocking file, and its ending is the system's text
    // for a path that runs through something other than a folder.
    EXPECT_EQ(lines[0], "Kestrune Cloud couldn't start: Kestrune couldn't create the folder " + (root / "data" / "KestruneCloud").string() +
                            ": Not a directory.");
}

// The folder of an older build, readable by all and holding a save cut short by a kill, is made
// the owner's alone and cleared before the stores read it.
TEST(StartUpTest, MakesTheDataFolderPrivateAndClearsCutShortSaves) {
    namespace fs = std::filesystem;
    const auto root = fs::temp_directory_path() / ("kestrune-older-" + std::to_string(::getpid()));
    const auto folder = root / "KestruneCloud";
    fs::create_directories(folder);
    // Set explicitly, because the mode a new folder gets depends on the umask of whoever runs the
    // test.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
        fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    };
    // A complete entry under the final name, which must survive the start; the temporary file
    // after it holds JSON that breaks off after a key.
    write("waitlist.json", R"([{"email":"ada@example.com","joinedAt":"2025-01-01T00:00:00Z","source":"site"}])");
    write(".waitlist.json.0123456789ab.tmp", "[{\"email\":");
    {
        CloudProcess process(KESTRUNE_CLOUD_BINARY, {{"KESTRUNE_PORT", "0"}, {"XDG_DATA_HOME", root.string()}});
        ASSERT_TRUE(process.listening()) << process.stop();
        // The mask keeps the nine owner, group and other bits and leaves out set-id and sticky
        // bits, which a folder may inherit.
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(folder / "waitlist.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(fs::exists(folder / ".waitlist.json.0123456789ab.tmp"));
        const auto joined = parseReply(rawExchange(process.port(), serviceRequest("POST", "/api/waitlist", {{"email", "ada@example.com"}})));
        // "already" being true proves that the stored entry was read and not cleared with the
        // temporary file. The body is compared as text, so the order of its keys matters too.
        EXPECT_EQ(joined.body, R"({"already":true,"email":"ada@example.com"})");
    }
    fs::remove_all(root);
}
