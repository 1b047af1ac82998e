// The launch board page in a real browser against the service executable: the administrator
// unlocks it, reads the waitlist and the check-ins, and publishes the update policy.

#include "fakes/cloud_process.h"
#include "fakes/headless_chromium.h"
#include "fakes/raw_http.h"
#include "fakes/service_requests.h"
#include "fakes/temp_data_home.h"
#include "platform/base64.h"
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>

using nlohmann::json;

namespace {

const std::string adminKey = "launch-board-key";

// Waits in the page until the expression is truthy, and answers its value; the page throws after
// twenty seconds, naming what it waited for.
json until(HeadlessChromium& browser, const std::string& expression) {
    return browser.evaluate(R"((async () => {
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    const value = ()" + expression + R"();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error("waited in vain for: " + )" + json(expression).dump() + R"();
})())");
}

std::string text(HeadlessChromium& browser, const std::string& id) {
    return browser.evaluate("document.getElementById(" + json(id).dump() + ").textContent").get<std::string>();
}

// Types the key into the field the page shows after a refusal and unlocks the board.
void unlock(HeadlessChromium& browser) {
    until(browser, R"(document.getElementById("keyForm").classList.contains("shown"))");
    browser.evaluate(R"(document.getElementById("key").value = )" + json(adminKey).dump() +
                     R"(; document.getElementById("keyForm").requestSubmit(); true)");
}

// A check-in signed with a fresh key of the installation's own.
json checkIn(const std::string& id, const std::string& version) {
    const auto key = kestrune::Crypto::ed25519Generate();
    const std::string at = "2025-04-01T08:30:00Z";
    return {{"id", id},
            {"version", version},
            {"channel", "beta"},
            {"at", at},
            {"publicKey", kestrune::Base64::encode(key.publicKey)},
            {"signature", kestrune::Base64::encode(kestrune::Crypto::ed25519Sign(key.privateKey, id + "." + version + ".beta." + at))}};
}

}  // namespace

TEST(LaunchBoardBrowserTest, UnlocksReadsAndPublishesThroughThePage) {
    TempDataHome data;
    CloudProcess service(KESTRUNE_CLOUD_BINARY,
                         {{"KESTRUNE_PORT", "0"}, {"KESTRUNE_ADMIN", adminKey}, {"XDG_DATA_HOME", data.root().string()}});
    ASSERT_TRUE(service.listening()) << service.stop();
    const auto port = service.port();
    const auto origin = "http://127.0.0.1:" + std::to_string(port);

    // Strangers fill the waitlist: two of them type markup where the address goes.
    const std::string markup = "<img/src=x/onerror=document.title='owned'>@example.com";
    const std::string bold = "<b>bold</b>@example.com";
    for (const auto& email : {std::string("ada@example.com"), markup, bold})
        ASSERT_EQ(callService(port, "POST", "/api/waitlist", {{"email", email}}).raw.status, 200) << email;
    ASSERT_EQ(callService(port, "POST", "/api/install", checkIn("6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f", "1.9")).raw.status, 200);

    HeadlessChromium browser;
    browser.open(origin + "/admin");
    // Without the key the board shows nothing and asks for it.
    until(browser, R"(document.getElementById("listNote").textContent === "Couldn't load the launch board.")");
    EXPECT_EQ(text(browser, "waitCount"), "0");
    unlock(browser);
    until(browser, R"(document.getElementById("waitCount").textContent === "3")");
    EXPECT_EQ(text(browser, "installCount"), "1");
    EXPECT_EQ(text(browser, "listNote"), "");
    EXPECT_EQ(browser.evaluate(R"(document.getElementById("keyForm").classList.contains("shown"))"), false);
    EXPECT_EQ(browser.evaluate(R"(document.getElementById("key").value)"), "");

    // Newest first, and every address exactly as typed, as text: no element was made of it and
    // nothing in it ran.
    EXPECT_EQ(browser.evaluate(R"([...document.querySelectorAll("#list li span")].map((span) => span.textContent))"),
              json({bold, markup, "ada@example.com"}));
    EXPECT_EQ(browser.evaluate(R"(document.querySelectorAll("#list img, #list b").length)"), 0);
    EXPECT_EQ(browser.evaluate("document.title"), "Kestrune launch");

    // Publishing fills nothing in the page's address or storage, and the service answers update
    // checks from what the form held.
    browser.evaluate(R"((() => {
  const set = (id, value) => { document.getElementById(id).value = value; };
  set("version", " 2.0.0 ");
  set("buildNumber", "20");
  set("channel", "stable");
  set("url", "https://example.com/Kestrune.dmg");
  set("notes", "Faster rounds.\n");
  set("minimumBuild", "18");
  document.getElementById("required").checked = false;
  document.getElementById("update").requestSubmit();
  return true;
})())");
    EXPECT_EQ(until(browser, R"(document.getElementById("updateNote").textContent)"),
              "Published. Installed Macs will see it on the next launch, or from Check for Updates.");
    EXPECT_EQ(callService(port, "GET", "/v1/update?version=1.9&build=17&channel=stable").json,
              json({{"status", "required"},
                    {"version", "2.0.0"},
                    {"buildNumber", 20},
                    {"notes", "Faster rounds."},
                    {"url", "https://example.com/Kestrune.dmg"},
                    {"required", true},
                    {"channel", "stable"}}));
    EXPECT_EQ(callService(port, "GET", "/v1/update?version=1.9&build=18&channel=stable").json["status"], "recommended");
    EXPECT_EQ(browser.evaluate("location.href"), origin + "/admin");
    EXPECT_EQ(browser.evaluate("localStorage.length + sessionStorage.length"), 0);

    // A refusal shows the service's own sentence.
    browser.evaluate(R"(document.getElementById("updateNote").textContent = "";
document.getElementById("url").value = "http://example.com/Kestrune.dmg";
document.getElementById("update").requestSubmit(); true)");
    EXPECT_EQ(until(browser, R"(document.getElementById("updateNote").textContent)"),
              "The update URL has to be https, or http on this Mac.");

    // The key lived only in the open page: a new visit asks again, then shows the published policy.
    browser.open(origin + "/admin");
    unlock(browser);
    until(browser, R"(document.getElementById("version").value !== "")");
    EXPECT_EQ(browser.evaluate(R"(["version", "buildNumber", "channel", "url", "notes", "minimumBuild"]
  .map((id) => document.getElementById(id).value).concat(document.getElementById("required").checked))"),
              json({"2.0.0", "20", "stable", "https://example.com/Kestrune.dmg", "Faster rounds.", "18", false}));
}
