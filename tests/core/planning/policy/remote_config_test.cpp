/*
 * Checks the signed file that can switch skills off, from its signature up to the answer for one
 * skill. SignedBody gives back the body only when key, tag and text all hold, and RemoteConfig
 * then looks for the skill in that body. The rule behind the failure tests is that a file which is
 * missing, unreadable or not properly signed switches nothing off. The fixture writes the file
 * into a temporary data folder, and the helper signedBy builds its bytes.
 */
#include "core/planning/policy/remote_config.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fakes/temp_data_home.h"
#include "platform/crypto.h"
#include "platform/files.h"

namespace kestrune {
namespace {

// Exactly 16 bytes, the shortest key that is accepted; the cases with 15 bytes below sit just
// under the limit.
const std::string key16 = "0123456789abcdef";

// The raw tag comes first, with no separator before the body.
std::string signedBy(const std::string& key, const std::string& body) { return Crypto::hmacSha256(key, body) + body; }

TEST(SignedBodyTest, AnswersTheBodyOnlyUnderTheRightKeyAndTag) {
    struct Case {
        const char* what;
        std::string event, secret;
        std::optional<std::string> body;
    };
    // This key is long enough, so only the mismatched tag can cause the refusal.
    const std::string forged = signedBy("another key of 16+", "finder.resize");
    std::string flipped = signedBy(key16, "finder.resize");
    // Flipping the lowest bit turns the last "e" into "d". The body stays valid UTF-8 of the same
    // length, which leaves the tag as the only reason to refuse it.
    flipped.back() ^= 1;
    // The tag alone, the short key and the invalid UTF-8 are all signed correctly, so each proves
    // a check beyond the signature. In "\xFF\n" the line break also ends the hexadecimal escape,
    // which would otherwise take in the "f" of "finder".
    const Case cases[] = {
        {"valid", signedBy(key16, "finder.resize"), key16, "finder.resize"},
        {"one-byte body", signedBy(key16, "x"), key16, "x"},
        {"other key", forged, key16, std::nullopt},
        {"body changed after signing", flipped, key16, std::nullopt},
        {"tag alone", Crypto::hmacSha256(key16, ""), key16, std::nullopt},
        {"short key", signedBy("0123456789abcde", "finder.resize"), "0123456789abcde", std::nullopt},
        {"empty", "", key16, std::nullopt},
        {"not UTF-8", signedBy(key16, "\xFF\nfinder.resize"), key16, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SignedBody::verify(c.event, c.secret), c.body);
    }
}

class RemoteConfigTest : public testing::Test {
protected:
    void writeFile(const std::string& bytes) {
        Files::ensureFolder(home_.assistantFolder());
        Files::writeAtomically(home_.assistantFolder() / "remote.json", bytes);
    }
    bool resizeOff(std::string_view key = key16) const {
        return RemoteConfig::isDisabled("finder.resize", key, home_.assistantFolder(), "com.apple.finder", "14.0", 1);
    }

    TempDataHome home_;
};

TEST_F(RemoteConfigTest, TurnsOffWhatAValidFileNamesAndNothingElse) {
    EXPECT_FALSE(resizeOff());  // no file yet
    // One entry of each form: a bare skill, an adapter with its version, and a combination of
    // application, version and skill. The checks below change one part at a time to show that it
    // counts.
    writeFile(signedBy(key16, "finder.resize\nadapter:indesign:3\ncombo:com.apple.TextEdit:1.19:writing.edit\n"));
    EXPECT_TRUE(resizeOff());
    EXPECT_FALSE(RemoteConfig::isDisabled("finder.rename", key16, home_.assistantFolder(), "com.apple.finder", "14.0", 1));
    EXPECT_TRUE(RemoteConfig::isDisabled("indesign.bold", key16, home_.assistantFolder(), "com.adobe.InDesign", "19.0", 3));
    EXPECT_FALSE(RemoteConfig::isDisabled("indesign.bold", key16, home_.assistantFolder(), "com.adobe.InDesign", "19.0", 2));
    EXPECT_TRUE(RemoteConfig::isDisabled("writing.edit", key16, home_.assistantFolder(), "com.apple.TextEdit", "1.19", 1));
    EXPECT_FALSE(RemoteConfig::isDisabled("writing.edit", key16, home_.assistantFolder(), "com.apple.TextEdit", "1.20", 1));
    // Nothing is cached: a new file counts at the next question.
    writeFile(signedBy(key16, "skill:finder.rename"));
    // The new file replaces the old list as a whole, so a skill it no longer names is on again.
    EXPECT_FALSE(resizeOff());
    EXPECT_TRUE(RemoteConfig::isDisabled("finder.rename", key16, home_.assistantFolder(), "com.apple.finder", "14.0", 1));
}

TEST_F(RemoteConfigTest, EveryFailureTurnsNothingOff) {
    struct Case {
        const char* what;
        std::string key;  // empty: the variable was not set
        std::string file;
    };
    // Nearly all of these files name finder.resize in plain sight, so the skill would be off if
    // the fault in the row were overlooked.
    const Case cases[] = {
        {"no key", "", signedBy(key16, "finder.resize")},
        {"empty key", "", signedBy("", "finder.resize")},
        {"15-byte key", "0123456789abcde", signedBy("0123456789abcde", "finder.resize")},
        {"wrong tag", key16, signedBy("0123456789abcdeX", "finder.resize")},
        {"32-byte file", key16, Crypto::hmacSha256(key16, "")},
        {"short file", key16, "finder.resize"},
        {"not UTF-8", key16, signedBy(key16, "finder.resize\n\xC3")},
        {"CR LF lines", key16, signedBy(key16, "x\r\nfinder.resize")},
        {"no known shape", key16, signedBy(key16, "skill: finder.resize\nresize\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.file);
        EXPECT_FALSE(resizeOff(c.key));
        // The same bytes are also judged directly, without the disk, so both ways in must agree.
        EXPECT_FALSE(RemoteConfig::disabled("finder.resize", c.file, c.key, "com.apple.finder", "14.0", 1));
    }
    // A file the key does sign, under a 16-byte key, does turn the skill off: the cases above fail
    // for their own reason.
    writeFile(signedBy(key16, "finder.resize"));
    EXPECT_TRUE(resizeOff());
}

TEST_F(RemoteConfigTest, AnUnreadableFileTurnsNothingOff) {
    // A folder in the file's place makes reading fail without relying on file permissions.
    std::filesystem::create_directories(home_.assistantFolder() / "remote.json");
    EXPECT_FALSE(resizeOff());
}

}  // namespace
}  // namespace kestrune
