#include "service/cloud_server.h"

#include "service/kestrune_api.h"
#include "service/launch_store.h"
#include "fakes/fake_clock.h"
#include "fakes/raw_http.h"
#include "fakes/scripted_mind.h"
#include "fakes/service_requests.h"
#include "fakes/temp_data_home.h"
#include "platform/base64.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/iso8601.h"
#include "platform/json_text.h"
#include "platform/uuid.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

using namespace kestrune;

namespace {

namespace fs = std::filesystem;

// A request with the administrator key in X-Admin when one is given.
ServiceReply callAs(std::uint16_t port, const std::optional<std::string>& adminKey, std::string_view method, std::string_view path,
                    const nlohmann::json& body = nullptr) {
    auto request = serviceRequest(method, path, body);
    if (adminKey) request.insert(request.find("\r\n") + 2, "X-Admin: " + *adminKey + "\r\n");
    ServiceReply reply{parseReply(rawExchange(port, request)), nullptr};
    reply.json = nlohmann::json::parse(reply.raw.body, nullptr, false);
    if (reply.json.is_discarded()) reply.json = nullptr;
    return reply;
}

void put(const fs::path& file, std::string_view bytes) {
    Files::ensureFolder(file.parent_path());
    Files::writeAtomically(file, bytes);
}

// The signing half of an installation: a fresh key of its own, and check-ins built the way the
// desktop side builds them.
struct Installation {
    std::string id = Text::lower(Uuid::make());
    Crypto::Ed25519KeyPair key = Crypto::ed25519Generate();

    nlohmann::json checkIn(const std::string& version, const std::string& channel, const std::string& at) const {
        const auto signedText = id + "." + version + "." + channel + "." + at;
        return {{"id", id},
                {"version", version},
                {"channel", channel},
                {"at", at},
                {"publicKey", Base64::encode(key.publicKey)},
                {"signature", Base64::encode(Crypto::ed25519Sign(key.privateKey, signedText))}};
    }
};

// A server on 127.0.0.1 and a port the system chose, over services in a temporary data folder,
// with the administrator's key. Its site and disk images are looked for in a working folder and a
// program folder of its own.
class LaunchRoutesTest : public testing::Test {
protected:
    LaunchRoutesTest() {
        Files::ensureFolder(working);
        Files::ensureFolder(program);
        server = serverWithKey(adminKey);
    }
    // Another server over the same services, listening with this administrator's key.
    std::unique_ptr<CloudServer> serverWithKey(const std::string& key) {
        auto made = std::make_unique<CloudServer>(api, clock, CloudServer::Listening{0, "127.0.0.1", key}, &launch, std::nullopt,
                                                  SiteFiles::Places{working, program});
        if (!made->start()) throw std::runtime_error("the server did not listen");
        return made;
    }
    std::uint16_t port() const { return server->port(); }
    ServiceReply call(std::string_view method, std::string_view path, const nlohmann::json& body = nullptr) const {
        return callAs(port(), std::nullopt, method, path, body);
    }
    ServiceReply admin(std::string_view method, std::string_view path, const nlohmann::json& body = nullptr) const {
        return callAs(port(), adminKey, method, path, body);
    }

    const std::string adminKey = "board-key-\u00e9";
    TempDataHome home;
    const fs::path data = home.root() / "KestruneCloud";
    const fs::path working = home.root() / "work";
    const fs::path program = home.root() / "opt" / "bin";
    FakeClock clock;
    ScriptedMind mind;
    KestruneAPI api{data, mind, "Gemini 3.5 Flash", clock, KestruneAPI::LocalOpen::refused};
    LaunchStore launch{data};
    std::unique_ptr<CloudServer> server;
};

const nlohmann::json unsigned400 = {{"error", "That check-in isn't signed."}};

}  // namespace

TEST_F(LaunchRoutesTest, JoinsTheWaitlistNewestFirst) {
    // The entry takes the service's time: the clock the server was given, not the machine's.
    const auto joinedAt = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{9} + std::chrono::seconds{15};
    clock.set(joinedAt);
    const auto first = call("POST", "/api/waitlist", {{"email", "  Ada@Example.COM \n"}, {"source", " Newsletter\t"}});
    EXPECT_EQ(first.raw.status, 200);
    EXPECT_EQ(first.raw.header("Content-Type"), "application/json");
    EXPECT_EQ(first.json, (nlohmann::json{{"email", "ada@example.com"}, {"already", false}}));
    clock.advance(std::chrono::hours{1});

    // Another mixture of cases finds the stored entry, which keeps its own time and source.
    const auto again = call("POST", "/api/waitlist", {{"email", "ADA@example.com"}, {"source", "ads"}});
    EXPECT_EQ(again.json, (nlohmann::json{{"email", "ada@example.com"}, {"already", true}}));

    // The site's own form names no source; an empty or mistyped one counts as none.
    call("POST", "/api/waitlist", {{"email", "bob@example.com"}});
    call("POST", "/api/waitlist", {{"email", "cy@example.com"}, {"source", ""}});
    call("POST", "/api/waitlist", {{"email", "di@example.com"}, {"source", 7}});

    const auto list = launch.waitlist();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].email, "di@example.com");
    EXPECT_EQ(list[0].source, "site");
    EXPECT_EQ(list[1].source, "site");
    EXPECT_EQ(list[2].source, "site");
    EXPECT_EQ(list[3].email, "ada@example.com");
    EXPECT_EQ(list[3].source, "Newsletter");
    const auto joined = Iso8601::parse(list[3].joinedAt);
    ASSERT_TRUE(joined) << list[3].joinedAt;
    EXPECT_EQ(*joined, joinedAt);

    // The file holds the same order.
    const auto file = JsonText::parse(Files::read(data / "waitlist.json").value_or("")).value_or(nullptr);
    ASSERT_TRUE(file.is_array());
    EXPECT_EQ(file.front()["email"], "di@example.com");
    EXPECT_EQ(file.back()["email"], "ada@example.com");
}

TEST_F(LaunchRoutesTest, RefusesWaitlistAddressesThatCannotBeMail) {
    const std::string local(200 - std::string("@example.com").size(), 'a');
    EXPECT_EQ(call("POST", "/api/waitlist", {{"email", local + "@example.com"}}).raw.status, 200);  // exactly 200 characters

    const nlohmann::json bodies[] = {
        {{"email", ""}},
        {{"email", "no-at.example.com"}},
        {{"email", "ada@example"}},
        {{"email", "@example.com"}},
        {{"email", "ada lovelace@example.com"}},
        {{"email", "a" + local + "@example.com"}},  // 201 characters
        {{"email", 42}},
        nlohmann::json::array({"ada@example.com"}),  // not an object: every key is missing
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.dump());
        const auto reply = call("POST", "/api/waitlist", body);
        EXPECT_EQ(reply.raw.status, 400);
        EXPECT_EQ(reply.raw.head.substr(0, 22), "HTTP/1.1 400 Error\r\nCo");
        EXPECT_EQ(reply.json, (nlohmann::json{{"error", "Enter an email address."}}));
    }
    EXPECT_EQ(launch.waitlist().size(), 1u);
}

TEST_F(LaunchRoutesTest, KeepsTheBoardForTheAdministrator) {
    const nlohmann::json policy = {{"version", "1.0"}, {"buildNumber", 3}, {"url", "https://example.com/k.dmg"}};
    const nlohmann::json refused = {{"error", "Sign in to the launch board."}};
    const auto expectRefused = [&](const ServiceReply& reply) {
        EXPECT_EQ(reply.raw.status, 401);
        EXPECT_EQ(reply.raw.head.substr(0, 25), "HTTP/1.1 401 Unauthorized");
        EXPECT_EQ(reply.json, refused);
    };
    {
        SCOPED_TRACE("no key configured");
        const auto keyless = serverWithKey("");
        expectRefused(callAs(keyless->port(), adminKey, "GET", "/api/admin/board"));
        expectRefused(callAs(keyless->port(), "", "GET", "/api/admin/board"));
        expectRefused(callAs(keyless->port(), "", "POST", "/api/admin/update", policy));
        expectRefused(callAs(keyless->port(), adminKey, "POST", "/api/admin/update", policy));
    }
    expectRefused(call("GET", "/api/admin/board"));
    expectRefused(callAs(port(), "board-key-", "GET", "/api/admin/board"));
    expectRefused(callAs(port(), adminKey + "x", "POST", "/api/admin/update", policy));
    EXPECT_FALSE(launch.policy());  // nothing was published by a refused request

    // Nothing published yet: "update" is null.
    const auto empty = admin("GET", "/api/admin/board");
    EXPECT_EQ(empty.raw.status, 200);
    EXPECT_EQ(empty.json, (nlohmann::json{{"waitlist", nlohmann::json::array()}, {"installs", nlohmann::json::array()}, {"update", nullptr}}));

    call("POST", "/api/waitlist", {{"email", "ada@example.com"}});
    const Installation mac;
    ASSERT_EQ(call("POST", "/api/install", mac.checkIn("1.4.2", "beta", "2025-01-02T03:04:05Z")).raw.status, 200);
    const auto published = admin("POST", "/api/admin/update", policy);
    ASSERT_EQ(published.raw.status, 200);
    const auto board = admin("GET", "/api/admin/board");
    EXPECT_EQ(board.json["waitlist"], nlohmann::json(launch.waitlist()));
    EXPECT_EQ(board.json["installs"], (nlohmann::json::array({{{"id", mac.id},
                                                               {"version", "1.4.2"},
                                                               {"channel", "beta"},
                                                               {"firstSeen", "2025-01-02T03:04:05Z"},
                                                               {"lastSeen", "2025-01-02T03:04:05Z"}}})));
    EXPECT_EQ(board.json["update"], published.json);
}

TEST_F(LaunchRoutesTest, PublishesThePolicyTheFormDescribes) {
    struct Refusal { nlohmann::json body; std::string sentence; };
    const Refusal refusals[] = {
        {{{"version", "  \n"}, {"buildNumber", 0}, {"url", "ftp://x"}}, "Enter a version."},  // the first failure answers
        {{{"buildNumber", 5}, {"url", "https://example.com/k.dmg"}}, "Enter a version."},
        {{{"version", "1.0"}, {"buildNumber", 0}, {"url", "https://example.com/k.dmg"}}, "Enter a build number."},
        {{{"version", "1.0"}, {"buildNumber", "-3"}, {"url", "https://example.com/k.dmg"}}, "Enter a build number."},
        {{{"version", "1.0"}, {"buildNumber", "4a"}, {"url", "https://example.com/k.dmg"}}, "Enter a build number."},
        {{{"version", "1.0"}, {"buildNumber", 4}, {"url", "http://example.com/k.dmg"}}, "The update URL has to be https, or http on this Mac."},
        {{{"version", "1.0"}, {"buildNumber", 4}, {"url", "file:///tmp/k.dmg"}}, "The update URL has to be https, or http on this Mac."},
        {{{"version", "1.0"}, {"buildNumber", 4}, {"url", "https:///k"}}, "The update URL has to be https, or http on this Mac."},
        {{{"version", "1.0"}, {"buildNumber", 4}}, "The update URL has to be https, or http on this Mac."},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.body.dump());
        const auto reply = admin("POST", "/api/admin/update", refusal.body);
        EXPECT_EQ(reply.raw.status, 400);
        EXPECT_EQ(reply.json, (nlohmann::json{{"error", refusal.sentence}}));
    }
    EXPECT_FALSE(launch.policy());
    EXPECT_FALSE(fs::exists(data / "update.json"));

    // An empty channel is "beta", a build sent as text is read, a missing "required" is false.
    const auto publishedAt = std::chrono::sys_days{std::chrono::year{2026} / 5 / 6} + std::chrono::minutes{7};
    clock.set(publishedAt);
    const auto reply = admin("POST", "/api/admin/update",
                             {{"version", " 2.0.0 "}, {"buildNumber", "42"}, {"channel", ""}, {"url", "http://localhost:8080/k.dmg"},
                              {"notes", "Faster."}, {"minimumBuild", 40.9}});
    ASSERT_EQ(reply.raw.status, 200);
    const auto at = Iso8601::parse(reply.json.value("publishedAt", ""));
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, publishedAt);
    EXPECT_EQ(reply.json, (nlohmann::json{{"version", " 2.0.0 "},
                                          {"buildNumber", 42},
                                          {"channel", "beta"},
                                          {"url", "http://localhost:8080/k.dmg"},
                                          {"notes", "Faster."},
                                          {"required", false},
                                          {"minimumBuild", 40},
                                          {"publishedAt", reply.json["publishedAt"]}}));
    EXPECT_EQ(nlohmann::json(*launch.policy()), reply.json);
    EXPECT_EQ(JsonText::parse(Files::read(data / "update.json").value_or("")).value_or(nullptr), reply.json);

    // A channel named in capitals is stored normalised; any other name is "internal".
    EXPECT_EQ(admin("POST", "/api/admin/update",
                    {{"version", "2.0.1"}, {"buildNumber", 43}, {"channel", "STABLE"}, {"url", "https://example.com/k.dmg"}, {"required", true}})
                  .json["channel"],
              "stable");
    EXPECT_TRUE(launch.policy()->required);
    EXPECT_EQ(admin("POST", "/api/admin/update", {{"version", "2.0.2"}, {"buildNumber", 44}, {"channel", "nightly"}, {"url", "https://x.io/k"}})
                  .json["channel"],
              "internal");
}

TEST_F(LaunchRoutesTest, TellsEachInstalledBuildWhereItStands) {
    // Nothing published: every build hears "unpublished".
    const nlohmann::json unpublished = {{"status", "unpublished"}, {"version", ""}, {"buildNumber", 0}, {"notes", ""},
                                        {"url", ""},               {"required", false}, {"channel", ""}};
    EXPECT_EQ(call("GET", "/v1/update?version=1.0&build=5&channel=stable").json, unpublished);

    ASSERT_EQ(admin("POST", "/api/admin/update",
                    {{"version", "2.0"}, {"buildNumber", 12}, {"channel", "Beta"}, {"url", "https://example.com/k.dmg"},
                     {"notes", "New."}, {"minimumBuild", 10}})
                  .raw.status,
              200);
    struct Case { std::string query; std::string status, version; std::int64_t build; std::string channel; };
    const Case cases[] = {
        {"?version=1.0&build=9&channel=beta", "required", "2.0", 12, "beta"},       // below the minimum build
        {"?version=1.0&build=10&channel=beta", "recommended", "2.0", 12, "beta"},   // at the minimum
        {"?version=1.0&build=11&channel=BETA", "recommended", "2.0", 12, "beta"},   // channels are compared normalised
        {"?version=2.0&build=12&channel=beta", "current", "2.0", 12, "beta"},       // at the policy: current with it
        {"?version=2.1&build=13&channel=beta", "current", "2.0", 12, "beta"},       // above it
        {"?version=1.0&build=9", "required", "2.0", 12, "beta"},                    // no channel: internal sees every policy
        {"?version=1.0&build=9&channel=nightly", "required", "2.0", 12, "beta"},    // any other name is internal
        {"?version=1.0&build=9&channel=stable", "current", "1.0", 9, "stable"},     // beta is not offered to stable
        {"?version=1.0&build=12a&channel=beta", "required", "2.0", 12, "beta"},     // a build that is no integer is 0
        {"", "required", "2.0", 12, "beta"},                                        // no query at all: build 0, internal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto reply = call("GET", "/v1/update" + c.query);
        ASSERT_EQ(reply.raw.status, 200);
        const bool offered = c.version == "2.0";
        EXPECT_EQ(reply.json, (nlohmann::json{{"status", c.status},
                                              {"version", c.version},
                                              {"buildNumber", c.build},
                                              {"notes", offered ? "New." : ""},
                                              {"url", offered ? "https://example.com/k.dmg" : ""},
                                              {"required", c.status == "required"},
                                              {"channel", c.channel}}));
    }

    // A required policy makes every build below it required, and none at it.
    admin("POST", "/api/admin/update",
          {{"version", "2.1"}, {"buildNumber", 14}, {"channel", "stable"}, {"url", "https://example.com/k.dmg"}, {"required", true}});
    EXPECT_EQ(call("GET", "/v1/update?version=2.0&build=13&channel=stable").json["status"], "required");
    EXPECT_EQ(call("GET", "/v1/update?version=2.1&build=14&channel=stable").json["status"], "current");
    EXPECT_EQ(call("GET", "/v1/update?version=2.1&build=14&channel=stable").json["required"], false);
}

TEST_F(LaunchRoutesTest, RecordsOnlyCheckInsSignedByTheInstallation) {
    const Installation mac;
    const auto good = mac.checkIn("1.4.2", "beta", "2025-01-02T03:04:05Z");
    const Installation stranger;

    // Every field that was signed, changed afterwards, breaks the signature; so do missing,
    // mistyped or malformed keys and signatures.
    const auto changed = [&](const std::string& key, const nlohmann::json& value) {  // null removes the key
        auto body = good;
        if (value.is_null()) {
            body.erase(key);
        } else {
            body[key] = value;
        }
        return body;
    };
    const std::pair<std::string, nlohmann::json> broken[] = {
        {"version changed", changed("version", "1.4.3")},
        {"channel changed", changed("channel", "stable")},
        {"one second later", changed("at", "2025-01-02T03:04:06Z")},
        {"another id", changed("id", Text::lower(Uuid::make()))},
        {"another key", changed("publicKey", Base64::encode(stranger.key.publicKey))},
        {"no public key", changed("publicKey", nullptr)},
        {"no signature", changed("signature", nullptr)},
        {"a short key", changed("publicKey", Base64::encode(mac.key.publicKey.substr(1)))},
        {"a signature with a line break", changed("signature", good["signature"].get<std::string>().insert(44, "\n"))},
        {"version as a number", changed("version", 1.4)},
        {"no id", changed("id", nullptr)},
        {"not an object", nlohmann::json::array({good})},
    };
    for (const auto& [name, body] : broken) {
        SCOPED_TRACE(name);
        const auto reply = call("POST", "/api/install", body);
        EXPECT_EQ(reply.raw.status, 400);
        EXPECT_EQ(reply.json, unsigned400);
    }
    EXPECT_TRUE(launch.installList().empty());

    // The id's and the channel's letter case are not part of what was signed.
    auto shouted = good;
    auto upperId = mac.id;
    std::transform(upperId.begin(), upperId.end(), upperId.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    shouted["id"] = upperId;
    shouted["channel"] = "Beta";
    const auto accepted = call("POST", "/api/install", shouted);
    EXPECT_EQ(accepted.raw.status, 200);
    EXPECT_EQ(accepted.json, (nlohmann::json{{"ok", true}}));

    // A later check-in updates the record in place; a new installation goes first.
    const Installation other;
    ASSERT_EQ(call("POST", "/api/install", other.checkIn("1.4.2", "stable", "2025-01-03T00:00:00Z")).raw.status, 200);
    ASSERT_EQ(call("POST", "/api/install", mac.checkIn("1.5", "internal", "2025-02-01T00:00:00Z")).raw.status, 200);
    auto installs = launch.installList();
    ASSERT_EQ(installs.size(), 2u);
    EXPECT_EQ(installs[0].id, other.id);
    EXPECT_EQ(installs[1], (InstallRecord{mac.id, "1.5", "internal", "2025-01-02T03:04:05Z", "2025-02-01T00:00:00Z"}));

    // An older check-in, replayed or late, is answered as before but takes nothing back.
    const auto replayed = call("POST", "/api/install", good);
    EXPECT_EQ(replayed.raw.status, 200);
    EXPECT_EQ(replayed.json, (nlohmann::json{{"ok", true}}));
    EXPECT_EQ(launch.installList(), installs);

    // Someone else's key, however well it signs, cannot speak for a known installation.
    Installation impostor;
    impostor.id = mac.id;
    const auto hijack = call("POST", "/api/install", impostor.checkIn("9.9", "internal", "2025-03-01T00:00:00Z"));
    EXPECT_EQ(hijack.raw.status, 400);
    EXPECT_EQ(hijack.json, unsigned400);
    EXPECT_EQ(launch.installList(), installs);
}

TEST_F(LaunchRoutesTest, ServesTheSiteAndTheBoardPage) {
    put(working / "site" / "index.html", "<h1>Kestrune</h1>");
    put(working / "site" / "docs" / "index.html", "<h1>Docs</h1>");
    put(working / "site" / "style.CSS", "body{}");
    put(working / "site" / "logo.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    put(working / "site" / "notes.txt", "plain");
    put(working / "site" / "a..b.html", "dots");
    put(working / "secret.txt", "secret");
    put(program / "site" / "index.html", "beside the program");

    struct Case { std::string path; int status; std::string type, body; };
    const std::string notFound = R"({"error":"Kestrune doesn't know that request."})";
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8", "<h1>Kestrune</h1>"},  // the working folder's site wins
        {"/index.html?utm=1", 200, "text/html; charset=utf-8", "<h1>Kestrune</h1>"},
        {"/docs/", 200, "text/html; charset=utf-8", "<h1>Docs</h1>"},
        {"/docs", 404, "application/json", notFound},  // a folder
        {"/style.CSS", 200, "text/css; charset=utf-8", "body{}"},
        {"/logo.png", 200, "image/png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
        {"/notes.txt", 200, "application/octet-stream", "plain"},
        {"/a..b.html", 404, "application/json", notFound},
        {"/../secret.txt", 404, "application/json", notFound},
        {"/%2e%2e/secret.txt", 404, "application/json", notFound},  // not decoded: no such file
        {"/admin/x", 404, "application/json", notFound},
        {"/v1/join", 404, "application/json", notFound},  // a POST route is no site file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto get = parseReply(rawExchange(port(), "GET " + c.path + " HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(get.status, c.status);
        EXPECT_EQ(get.header("Content-Type"), c.type);
        EXPECT_EQ(get.body, c.body);
        // HEAD answers the same head, the length included, and no body.
        const auto head = rawExchange(port(), "HEAD " + c.path + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(head, get.head + "\r\n\r\n");
    }

    // The board page is served to anyone, with or without a query; HEAD of it is a site request.
    for (const auto* path : {"/admin", "/admin/", "/admin?x=1"}) {
        SCOPED_TRACE(path);
        const auto page = call("GET", path);
        EXPECT_EQ(page.raw.status, 200);
        EXPECT_EQ(page.raw.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_TRUE(page.raw.body.starts_with("<!doctype html>"));
        EXPECT_NE(page.raw.body.find("<title>Kestrune launch</title>"), std::string::npos);
    }
    EXPECT_EQ(parseReply(rawExchange(port(), "HEAD /admin HTTP/1.1\r\n\r\n")).status, 404);

    // Without index.html the working folder's site is passed over for the program's.
    fs::remove(working / "site" / "index.html");
    EXPECT_EQ(call("GET", "/").raw.body, "beside the program");
}

TEST_F(LaunchRoutesTest, StreamsTheDiskImageWhole) {
    const std::string notBuilt = R"({"error":"The Mac download isn't built yet."})";
    const auto none = call("GET", "/api/download");
    EXPECT_EQ(none.raw.status, 404);
    EXPECT_EQ(none.raw.body, notBuilt);

    // Larger than every socket buffer between the two ends, so it cannot go out in one write.
    std::string image(24 * 1024 * 1024 + 17, '\0');
    for (std::size_t at = 0; at < image.size(); ++at) image[at] = static_cast<char>((at * 131 + at / 65536) % 251);
    put(program / "dist" / "Kestrune-darwin-x86_64.dmg", "the older image");
    put(working / "dist" / "Kestrune-darwin-arm64.dmg", image);

    RawConnection connection(port());
    ASSERT_TRUE(connection.send("GET /api/downloads/mac HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto received = connection.receiveAll(std::chrono::seconds(60));
    EXPECT_TRUE(received.closed);
    const auto reply = parseReply(received.bytes);
    EXPECT_EQ(reply.head,
              "HTTP/1.1 200 OK\r\n"
              "Content-Type: application/x-apple-diskimage\r\n"
              "Content-Disposition: attachment; filename=\"Kestrune-darwin-arm64.dmg\"\r\n"
              "Content-Length: " + std::to_string(image.size()) + "\r\n"
              "Access-Control-Allow-Origin: *\r\n"
              "Access-Control-Allow-Headers: Content-Type, X-Admin\r\n"
              "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
              "Connection: close");
    ASSERT_EQ(reply.body.size(), image.size());
    EXPECT_TRUE(reply.body == image);

    // HEAD is no download: it falls to the site, which holds no such file.
    EXPECT_EQ(rawExchange(port(), "HEAD /api/download HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 47\r\n"
              "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Headers: Content-Type, X-Admin\r\n"
              "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nConnection: close\r\n\r\n");
    // Only GET downloads.
    EXPECT_EQ(call("POST", "/api/download").raw.status, 404);
}

TEST_F(LaunchRoutesTest, EndsADownloadEarlyWhenTheImageShrinks) {
    // A sparse image far larger than what the sockets can hold while this client reads nothing.
    const auto file = working / "dist" / "Kestrune-darwin-universal.dmg";
    put(file, "");
    const std::uintmax_t announced = 256ull * 1024 * 1024;
    fs::resize_file(file, announced);

    RawConnection connection(port());
    ASSERT_TRUE(connection.send("GET /api/download HTTP/1.1\r\n\r\n"));
    // Once the head arrives, the image is open and its length announced.
    const auto start = connection.receiveAtLeast(1);
    ASSERT_FALSE(start.bytes.empty());
    fs::resize_file(file, 4096);
    const auto rest = connection.receiveAll(std::chrono::seconds(60));
    EXPECT_TRUE(rest.closed);  // closed at once, not held open for the missing bytes
    const auto reply = parseReply(start.bytes + rest.bytes);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(announced));
    EXPECT_LT(reply.body.size(), announced);
    EXPECT_EQ(reply.body.find_first_not_of('\0'), std::string::npos);
}
