// The launch programme, the site and the disk image through the service executable, from the
// folders an operator lays down beside it.

#include "fakes/cloud_process.h"
#include "fakes/raw_http.h"
#include "fakes/service_requests.h"
#include "fakes/temp_data_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// The most resident memory the process has had, in bytes (VmHWM); 0 when it cannot be read.
std::uint64_t peakMemory(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

ServiceReply adminCall(std::uint16_t port, const std::string& key, std::string_view method, std::string_view path,
                       const json& body = nullptr) {
    auto request = serviceRequest(method, path, body);
    request.insert(request.find("\r\n") + 2, "X-Admin: " + key + "\r\n");
    ServiceReply reply{parseReply(rawExchange(port, request)), nullptr};
    reply.json = json::parse(reply.raw.body, nullptr, false);
    if (reply.json.is_discarded()) reply.json = nullptr;
    return reply;
}

class LaunchHttpTest : public testing::Test {
protected:
    std::unique_ptr<CloudProcess> startService(std::map<std::string, std::string> environment = {}) {
        environment.emplace("KESTRUNE_PORT", "0");
        environment.emplace("XDG_DATA_HOME", data.root().string());
        auto process = std::make_unique<CloudProcess>(KESTRUNE_CLOUD_BINARY, environment);
        EXPECT_TRUE(process->listening()) << process->stop();
        return process;
    }

    TempDataHome data;
};

}  // namespace

TEST_F(LaunchHttpTest, ServesTheSiteAndStreamsTheImageFromTheWorkingFolder) {
    auto service = startService();
    const auto port = service->port();
    const auto working = service->home();

    EXPECT_EQ(callService(port, "GET", "/").raw.status, 404);  // no site laid down yet
    const auto notBuilt = callService(port, "GET", "/api/download");
    EXPECT_EQ(notBuilt.raw.status, 404);
    EXPECT_EQ(notBuilt.json, json({{"error", "The Mac download isn't built yet."}}));

    // Both are looked for on every request, so folders laid down while the service runs count.
    put(working / "site" / "index.html", "<!doctype html><title>Kestrune</title>");
    const auto page = callService(port, "GET", "/");
    EXPECT_EQ(page.raw.status, 200);
    EXPECT_EQ(page.raw.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.raw.body, "<!doctype html><title>Kestrune</title>");
    EXPECT_EQ(rawExchange(port, "HEAD / HTTP/1.1\r\n\r\n"), page.raw.head + "\r\n\r\n");

    // An image far larger than the memory the service may spend on it: sparse, with marks at its
    // start, in its middle and at its end so a lost or repeated piece shows.
    const auto image = working / "dist" / "Kestrune-darwin-universal.dmg";
    const std::uint64_t size = 96ull * 1024 * 1024 + 5;
    put(image, "start");
    fs::resize_file(image, size);
    {
        std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(size / 2));
        file << "middle";
        file.seekp(static_cast<std::streamoff>(size - 3));
        file << "end";
    }
    const auto before = peakMemory(service->pid());
    ASSERT_GT(before, 0u);

    RawConnection connection(port);
    ASSERT_TRUE(connection.send("GET /api/download HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto received = connection.receiveAll(std::chrono::seconds(120));
    EXPECT_TRUE(received.closed);
    const auto reply = parseReply(received.bytes);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/x-apple-diskimage");
    EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"Kestrune-darwin-universal.dmg\"");
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(size));
    ASSERT_EQ(reply.body.size(), size);
    EXPECT_EQ(reply.body.substr(0, 5), "start");
    EXPECT_EQ(reply.body.substr(size / 2, 6), "middle");
    EXPECT_EQ(reply.body.substr(size - 3), "end");
    EXPECT_EQ(reply.body.find_first_not_of('\0', 5), size / 2);

    // The image went out a piece at a time: the service grew by far less than its size. Under
    // AddressSanitizer every freed piece is held back in quarantine, so the growth says nothing there.
#ifndef __SANITIZE_ADDRESS__
    const auto after = peakMemory(service->pid());
    EXPECT_LT(after - before, 16u * 1024 * 1024) << "peak memory went from " << before << " to " << after << " bytes";
#endif
}

TEST_F(LaunchHttpTest, KeepsTheLaunchProgrammeAcrossRestarts) {
    const std::string key = "correct horse";
    {
        auto service = startService({{"KESTRUNE_ADMIN", key}});
        const auto port = service->port();
        EXPECT_EQ(callService(port, "POST", "/api/waitlist", {{"email", " Ada@Example.com"}}).json,
                  json({{"email", "ada@example.com"}, {"already", false}}));
        const auto published = adminCall(port, key, "POST", "/api/admin/update",
                                         {{"version", "1.2.0"}, {"buildNumber", 120}, {"url", "https://example.com/Kestrune.dmg"}});
        EXPECT_EQ(published.raw.status, 200);
        EXPECT_EQ(published.json["channel"], "beta");
    }
    // Without a configured key nobody is an administrator, whatever header they send.
    {
        auto service = startService();
        const auto refused = adminCall(service->port(), "", "GET", "/api/admin/board");
        EXPECT_EQ(refused.raw.status, 401);
        EXPECT_EQ(refused.json, json({{"error", "Sign in to the launch board."}}));
        EXPECT_EQ(adminCall(service->port(), key, "GET", "/api/admin/board").raw.status, 401);
        // The published policy answers update checks after the restart.
        const auto notice = callService(service->port(), "GET", "/v1/update?version=1.1.0&build=110&channel=beta");
        EXPECT_EQ(notice.json, json({{"status", "recommended"},
                                     {"version", "1.2.0"},
                                     {"buildNumber", 120},
                                     {"notes", ""},
                                     {"url", "https://example.com/Kestrune.dmg"},
                                     {"required", false},
                                     {"channel", "beta"}}));
    }
    auto service = startService({{"KESTRUNE_ADMIN", key}});
    const auto board = adminCall(service->port(), key, "GET", "/api/admin/board");
    EXPECT_EQ(board.raw.status, 200);
    ASSERT_EQ(board.json["waitlist"].size(), 1u);
    EXPECT_EQ(board.json["waitlist"][0]["email"], "ada@example.com");
    EXPECT_EQ(board.json["waitlist"][0]["source"], "site");
    EXPECT_EQ(board.json["update"]["version"], "1.2.0");
    EXPECT_EQ(board.json["installs"], json::array());
}
