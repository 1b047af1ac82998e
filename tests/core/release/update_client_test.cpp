/*
 * Runs UpdateClient::decide through a table of published manifests and installed builds, then
 * checks which paths count as user data. A table row only names the kind of signature and key; the
 * loop makes real Ed25519 values from two fresh key pairs, calls decide and compares the variant
 * it returns. The rows follow the order of the decision: is anything published, does the signature
 * hold, can the manifest be read, does the channel admit it, is the build newer. PrintTo turns a
 * mismatch into readable text.
 */
#include "core/release/update_client.h"

#include <ostream>

#include <gtest/gtest.h>

#include "platform/crypto.h"

namespace kestrune {

// Readable failures for the decision table.
void PrintTo(const UpdateClient::Result& result, std::ostream* out) {
    // gtest finds this overload through the namespace of the variant's alternatives, so it belongs
    // in kestrune and not in the unnamed namespace below. The final branch catches whatever was
    // not tested before it, so a new alternative would print as "current" until it gets its own
    // branch.
    if (const auto* offer = std::get_if<UpdateOffer>(&result))
        *out << "available(" << offer->version << ", " << offer->buildNumber << ", " << offer->channel << ", " << offer->url << ")";
    else if (const auto* refused = std::get_if<UpdateClient::Refused>(&result))
        *out << "refused(" << refused->message << ")";
    else if (std::holds_alternative<UpdateClient::Unpublished>(result))
        *out << "unpublished";
    else
        *out << "current";
}

namespace {

using UpdateClient::Current;
using UpdateClient::Refused;
using UpdateClient::Unpublished;

// Names how the row's text is signed. The last three give a signature that is present but wrong,
// which must end in a mismatch, while none leaves it absent and ends in "not signed".
enum class Signature { valid, none, otherKey, otherText, truncated };
// short31 and long33 sit on either side of the 32 bytes of an Ed25519 public key. A key of the
// wrong length is answered like a missing one.
enum class Key { publisher, none, short31, long33, zeros };

// The defaults describe a correctly signed manifest seen by a stable build 56 with a full share,
// so a row states only what it varies. Designated initializers must follow the order of these
// members.
struct Case {
    const char* name;
    std::optional<std::string> manifest;
    Signature signature = Signature::valid;
    Key key = Key::publisher;
    std::string channel = "stable";  // the installed build's
    std::int64_t build = 56;         // the installed build's
    bool paused = false;
    // For a stable installation the bucket must be below the share: with share 25, bucket 24 gets
    // the offer and bucket 25 does not. Share and pause do not hold back the beta and internal
    // installations in the table.
    int bucket = 10;
    int share = 100;
    UpdateClient::Result expected;
};

// This message also answers for a missing key or one of the wrong length, so it does not tell a
// signature problem from a key problem.
const Refused notSigned{"The update is not signed."};
const Refused mismatch{"The update signature does not match."};
const Refused unusable{"The update manifest is not usable."};
// Four fields parted by spaces: version, build, channel and address. Rows append to this text to
// add a field or to change the signed bytes.
const std::string stable57 = "1.4.2 57 stable https://kestrune.app/Kestrune-1.4.2.dmg";
// Build 57 is one above the default installed build, just enough to be offered. The channel is
// lower case even when the manifest says "Stable", as the "plus sign" row shows.
const UpdateOffer offer57{"1.4.2", 57, "stable", "https://kestrune.app/Kestrune-1.4.2.dmg"};

TEST(UpdateClientTest, DecidesInOrderSignatureManifestChannelBuild) {
    const auto publisher = Crypto::ed25519Generate();
    // Signs the same text with a well-formed signature that does not belong to the publisher's
    // key.
    const auto stranger = Crypto::ed25519Generate();
    // Rows with two faults pin the order: "garbage" without a signature is reported as not signed,
    // and "a b c" signed by another key as a mismatch, never as an unusable manifest. The overflow
    // row is one above the largest 64-bit signed value, 9223372036854775807, and must be refused,
    // not wrapped round. Builds compare as signed numbers, so -1 is newer than -2.
    const Case cases[] = {
        // Nothing published, whatever else is given.
        {.name = "no manifest", .manifest = std::nullopt, .signature = Signature::none, .key = Key::none, .expected = Unpublished{}},
        {.name = "empty manifest", .manifest = "", .signature = Signature::none, .key = Key::none, .expected = Unpublished{}},
        {.name = "empty signed manifest", .manifest = "", .expected = Unpublished{}},
        // The signature is checked before the manifest is read at all.
        {.name = "no signature", .manifest = stable57, .signature = Signature::none, .expected = notSigned},
        {.name = "no key", .manifest = stable57, .signature = Signature::valid, .key = Key::none, .expected = notSigned},
        {.name = "31-byte key", .manifest = stable57, .signature = Signature::valid, .key = Key::short31, .expected = notSigned},
        {.name = "33-byte key", .manifest = stable57, .signature = Signature::valid, .key = Key::long33, .expected = notSigned},
        {.name = "unsigned garbage", .manifest = "garbage", .signature = Signature::none, .expected = notSigned},
        {.name = "another key", .manifest = stable57, .signature = Signature::otherKey, .expected = mismatch},
        {.name = "changed text", .manifest = stable57 + " ", .signature = Signature::otherText, .expected = mismatch},
        {.name = "truncated signature", .manifest = stable57, .signature = Signature::truncated, .expected = mismatch},
        {.name = "key of zeros", .manifest = stable57, .signature = Signature::valid, .key = Key::zeros, .expected = mismatch},
        {.name = "signed garbage refused by signature first", .manifest = "a b c", .signature = Signature::otherKey, .expected = mismatch},
        // A signed manifest that cannot be read is refused, not ignored.
        {.name = "three fields", .manifest = "1.4.2 57 https://kestrune.app/k.dmg", .expected = unusable},
        {.name = "five fields", .manifest = stable57 + " extra", .expected = unusable},
        {.name = "build 12a", .manifest = "1.4.2 12a stable https://kestrune.app/k.dmg", .expected = unusable},
        {.name = "build 1.2", .manifest = "1.4.2 1.2 stable https://kestrune.app/k.dmg", .expected = unusable},
        {.name = "build with two signs", .manifest = "1.4.2 +-5 stable https://kestrune.app/k.dmg", .expected = unusable},
        {.name = "build of a sign alone", .manifest = "1.4.2 + stable https://kestrune.app/k.dmg", .expected = unusable},
        {.name = "build overflows", .manifest = "1.4.2 9223372036854775808 stable https://kestrune.app/k.dmg", .expected = unusable},
        {.name = "plain http", .manifest = "1.4.2 57 stable http://kestrune.app/k.dmg", .expected = unusable},
        {.name = "scheme in capitals", .manifest = "1.4.2 57 stable HTTPS://kestrune.app/k.dmg", .expected = unusable},
        {.name = "tab is no separator", .manifest = "1.4.2\t57 stable https://kestrune.app/k.dmg", .expected = unusable},
        // Runs of spaces and outer spaces separate nothing more.
        {.name = "extra spaces", .manifest = "  1.4.2  57   stable https://kestrune.app/Kestrune-1.4.2.dmg  ", .expected = offer57},
        {.name = "trailing line feed stays in the address", .manifest = stable57 + "\n",
         .expected = UpdateOffer{"1.4.2", 57, "stable", "https://kestrune.app/Kestrune-1.4.2.dmg\n"}},
        {.name = "plus sign", .manifest = "1.4.2 +57 Stable https://kestrune.app/Kestrune-1.4.2.dmg", .expected = offer57},
        // Channel admission before the build comparison.
        {.name = "stable viewer, beta offer", .manifest = "1.5.0 90 beta https://kestrune.app/b.dmg", .expected = Current{}},
        {.name = "beta viewer, stable offer", .manifest = stable57, .channel = "beta", .share = 0, .expected = offer57},
        {.name = "internal viewer, beta offer, paused", .manifest = "1.5.0 90 beta https://kestrune.app/b.dmg", .channel = "internal", .paused = true,
         .expected = UpdateOffer{"1.5.0", 90, "beta", "https://kestrune.app/b.dmg"}},
        {.name = "internal offer to beta viewer", .manifest = "1.5.0 90 nightly https://kestrune.app/n.dmg", .channel = "beta", .expected = Current{}},
        {.name = "stable share 0", .manifest = stable57, .share = 0, .expected = Current{}},
        {.name = "stable share 100, last bucket", .manifest = stable57, .bucket = 99, .share = 100, .expected = offer57},
        {.name = "stable share 25, bucket 25", .manifest = stable57, .bucket = 25, .share = 25, .expected = Current{}},
        {.name = "stable share 25, bucket 24", .manifest = stable57, .bucket = 24, .share = 25, .expected = offer57},
        {.name = "stable paused", .manifest = stable57, .paused = true, .expected = Current{}},
        // Build numbers, signed.
        {.name = "equal build", .manifest = stable57, .build = 57, .expected = Current{}},
        {.name = "older manifest", .manifest = stable57, .build = 58, .expected = Current{}},
        {.name = "negative installed build", .manifest = "1.0 -1 stable https://kestrune.app/k.dmg", .build = -2,
         .expected = UpdateOffer{"1.0", -1, "stable", "https://kestrune.app/k.dmg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the signing needs a text. decide still gets c.manifest itself, so an absent
        // manifest stays absent.
        const std::string text = c.manifest.value_or("");
        std::optional<std::string> signature;
        switch (c.signature) {
        case Signature::valid: signature = Crypto::ed25519Sign(publisher.privateKey, text); break;
        case Signature::none: break;
        case Signature::otherKey: signature = Crypto::ed25519Sign(stranger.privateKey, text); break;
        // Needs a non-empty text, as size() - 1 would wrap round. In its row the signed text is
        // stable57 and the manifest has one more space: the fields would read the same, yet the
        // signature must fail because it covers the exact bytes.
        case Signature::otherText: signature = Crypto::ed25519Sign(publisher.privateKey, text.substr(0, text.size() - 1)); break;
        // An Ed25519 signature has 64 bytes, so this one is a single byte short.
        case Signature::truncated: signature = Crypto::ed25519Sign(publisher.privateKey, text).substr(0, 63); break;
        }
        std::optional<std::string> key;
        switch (c.key) {
        case Key::publisher: key = publisher.publicKey; break;
        case Key::none: break;
        case Key::short31: key = publisher.publicKey.substr(0, 31); break;
        case Key::long33: key = publisher.publicKey + "x"; break;
        case Key::zeros: key = std::string(32, '\0'); break;
        }
        // Builds decide, not versions: an installed 1.4.1 with build 57 is current although the
        // manifest offers 1.4.2.
        const ReleaseIdentity identity("1.4.1", c.build, "abc", c.channel, "");
        // The views point into c.manifest, signature and key, which outlive the call. A plain
        // string passed here would become a temporary optional and leave the view dangling.
        const auto asView = [](const std::optional<std::string>& s) { return s ? std::optional<std::string_view>(*s) : std::nullopt; };
        EXPECT_EQ(UpdateClient::decide(identity, asView(c.manifest), asView(signature), asView(key), c.paused, c.bucket, c.share), c.expected);
    }
}

TEST(UpdateClientTest, RecognisesPathsOfUserData) {
    struct PathCase { std::string_view path; bool userData; };
    // A file name can be enough, as with /tmp/old-events.jsonl.bak, which lies in no user folder.
    // Letter case counts: "Application Support" is recognised, "application support" is not. The
    // app bundle and the disk image must stay false although their paths contain the name
    // Kestrune.
    const PathCase cases[] = {
        {"/Users/ada/Library/Application Support/Kestrune/hosts.json", true},
        {"/Users/ada/Library/Preferences/app.kestrune.mac.plist", true},
        {"/tmp/old-events.jsonl.bak", true},
        {"/Users/ada/Kestrune/procedures.v1.json", true},
        {"/srv/KestruneCloud/accounts.json", true},
        {"/Applications/Kestrune.app/Contents/MacOS/Kestrune", false},
        {"/tmp/update-1234/Kestrune.dmg", false},
        {"/Users/ada/Library/application support/Kestrune", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(UpdateClient::replacesUserData(c.path), c.userData);
    }
}

}  // namespace
}  // namespace kestrune
