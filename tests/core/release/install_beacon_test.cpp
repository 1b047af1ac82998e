/*
 * Exercises a signed installation check-in from both ends. canonical joins id, version, channel
 * and time into one dotted text, body signs such a text with a stored key, and verify rebuilds it
 * from the posted JSON and checks the signature against the key sent along. The id is kept in user
 * defaults and the private key in the Keychain, both replaced here by fakes, and the later tests
 * hold the two stores to one rule: id and key are created, kept and dropped as a pair.
 */
#include "core/release/install_beacon.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/release/release_identity.h"
#include "fakes/fake_keychain_items.h"
#include "fakes/fake_user_defaults.h"
#include "platform/base64.h"
#include "platform/crypto.h"
#include "platform/json_text.h"

namespace kestrune {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// A fixed clock reading, handed to body as an argument, so that the expected stamps can be exact
// strings.
const system_clock::time_point now(seconds(1'700'000'000));  // 2023-11-14T22:13:20Z

// A check-in signed by the test itself, so that each field can be changed before or after signing.
nlohmann::json signedCheckIn(const Crypto::Ed25519KeyPair& key, const std::string& id, const std::string& version,
                             const std::string& channel, const std::string& at) {
    // The fields are joined as given, without normalising. A caller who wants a valid signature
    // must therefore pass the canonical spelling, since that is the text verify rebuilds.
    const std::string text = id + "." + version + "." + channel + "." + at;
    // Key and signature are raw bytes, which JSON text cannot carry, so both travel as Base64.
    return {{"id", id},
            {"version", version},
            {"channel", channel},
            {"at", at},
            {"publicKey", Base64::encode(key.publicKey)},
            {"signature", Base64::encode(Crypto::ed25519Sign(key.privateKey, text))}};
}

// The lower-case spelling is the canonical one; upper-case ids in these tests are expected to come
// back as this.
const std::string id = "6f1c2a3e-5b7d-4e8f-9a0b-1c2d3e4f5a6b";

TEST(InstallBeaconTest, CanonicalTextChecksEachField) {
    // Id and channel are both lower-cased, so two spellings of one check-in give one text to sign.
    EXPECT_EQ(InstallBeacon::canonical("6F1C2A3E-5B7D-4E8F-9A0B-1C2D3E4F5A6B", "1.4.2", "Beta", "2025-01-02T03:04:05Z"),
              id + ".1.4.2.beta.2025-01-02T03:04:05Z");
    // An unknown channel is folded into internal instead of being refused. The time is checked for
    // its shape alone: month 13 and hour 99 pass because the digits and separators are in place.
    EXPECT_EQ(InstallBeacon::canonical(id, "1.4", "nightly", "2025-13-45T99:99:99Z"), id + ".1.4.internal.2025-13-45T99:99:99Z");
    // Four version parts are the most allowed and two the fewest; the table below refuses one part
    // and five.
    EXPECT_TRUE(InstallBeacon::canonical(id, "1.4.2.7", "stable", "2025-01-02T03:04:05Z"));
    struct Case { std::string_view id, version, at; };
    // Each row spoils a single field and leaves the other two valid, so a refusal can only come
    // from that field. The version ending in a line feed catches a pattern match whose end anchor
    // tolerates one.
    const Case malformed[] = {
        {"not-a-uuid", "1.4.2", "2025-01-02T03:04:05Z"},
        {"6f1c2a3e5b7d4e8f9a0b1c2d3e4f5a6b", "1.4.2", "2025-01-02T03:04:05Z"},
        {"{6f1c2a3e-5b7d-4e8f-9a0b-1c2d3e4f5a6b}", "1.4.2", "2025-01-02T03:04:05Z"},
        {id, "1", "2025-01-02T03:04:05Z"},
        {id, "1.2.3.4.5", "2025-01-02T03:04:05Z"},
        {id, "1.4-beta", "2025-01-02T03:04:05Z"},
        {id, "v1.4", "2025-01-02T03:04:05Z"},
        {id, "1.4.2\n", "2025-01-02T03:04:05Z"},
        {id, "1.4.2", "2025-01-02T03:04:05.5Z"},
        {id, "1.4.2", "2025-01-02T03:04:05+01:00"},
        {id, "1.4.2", "2025-01-02 03:04:05Z"},
    };
    for (const auto& c : malformed) {
        SCOPED_TRACE(std::string(c.id) + " " + std::string(c.version) + " " + std::string(c.at));
        // The channel does not vary here, because an unknown word is mapped to internal and so
        // gives no malformed case.
        EXPECT_FALSE(InstallBeacon::canonical(c.id, c.version, "beta", c.at));
    }
    EXPECT_EQ(InstallBeacon::stamp(system_clock::time_point()), "1970-01-01T00:00:00Z");
    // The fraction is cut off, not rounded: 20.999 seconds stays 20. A stamp with a fraction would
    // be refused by canonical.
    EXPECT_EQ(InstallBeacon::stamp(now + std::chrono::milliseconds(999)), "2023-11-14T22:13:20Z");
}

TEST(InstallBeaconTest, VerifiesWhatWasSignedInItsNormalisedForm) {
    const auto key = Crypto::ed25519Generate();
    const auto posted = signedCheckIn(key, id, "1.4.2", "beta", "2025-01-02T03:04:05Z");
    // The expected key is the raw 32 bytes, while the posted JSON holds its Base64 text.
    const InstallBeacon::CheckIn expected{id, "1.4.2", "beta", "2025-01-02T03:04:05Z", key.publicKey};
    EXPECT_EQ(InstallBeacon::verify(posted), expected);

    // These edits come after signing, yet the signature still holds: verify normalises id and
    // channel before it rebuilds the text, and a field it does not know is ignored.
    auto louder = posted;
    louder["id"] = "6F1C2A3E-5B7D-4E8F-9A0B-1C2D3E4F5A6B";
    louder["channel"] = "BETA";
    louder["extra"] = 1;
    EXPECT_EQ(InstallBeacon::verify(louder), expected);

    // The signer signs the normalised channel; the text sent may be any other word.
    auto nightlyPost = signedCheckIn(key, id, "1.4.2", "internal", "2025-01-02T03:04:05Z");
    nightlyPost["channel"] = "nightly";
    const auto nightly = InstallBeacon::verify(nightlyPost);
    ASSERT_TRUE(nightly);
    EXPECT_EQ(nightly->channel, "internal");
}

TEST(InstallBeaconTest, RefusesEveryChangeThatBreaksTheSignatureOrForm) {
    const auto key = Crypto::ed25519Generate();
    const auto other = Crypto::ed25519Generate();
    const auto posted = signedCheckIn(key, id, "1.4.2", "beta", "2025-01-02T03:04:05Z");
    // Decoded to raw bytes so that the rows below can shorten or lengthen the signature itself and
    // still send well-formed Base64.
    const std::string signature = *Base64::decode(posted["signature"].get<std::string>());

    // A patch replaces the fields it names; a null value stands for removing the field.
    struct Case { const char* what; nlohmann::json patch; };
    // The first four rows keep a valid form and change only the signed text, for example the time
    // by one second. The key and signature rows include lengths one byte either side of 32 and 64,
    // and a line break inside the Base64, which a lenient decoder would skip.
    const Case cases[] = {
        {"version", {{"version", "1.4.3"}}},
        {"channel", {{"channel", "stable"}}},
        {"time", {{"at", "2025-01-02T03:04:06Z"}}},
        {"id", {{"id", "6f1c2a3e-5b7d-4e8f-9a0b-1c2d3e4f5a6c"}}},
        {"version as a number", {{"version", 1.4}}},
        {"malformed version", {{"version", "1"}}},
        {"another key", {{"publicKey", Base64::encode(other.publicKey)}}},
        {"no key", {{"publicKey", nullptr}}},
        {"no signature", {{"signature", nullptr}}},
        {"31-byte key", {{"publicKey", Base64::encode(key.publicKey.substr(0, 31))}}},
        {"33-byte key", {{"publicKey", Base64::encode(key.publicKey + "x")}}},
        {"key with a line break", {{"publicKey", Base64::encode(key.publicKey).insert(20, "\n")}}},
        {"63-byte signature", {{"signature", Base64::encode(signature.substr(0, 63))}}},
        {"65-byte signature", {{"signature", Base64::encode(signature + "x")}}},
        {"signature by another key", {{"signature", Base64::encode(Crypto::ed25519Sign(other.privateKey, id + ".1.4.2.beta.2025-01-02T03:04:05Z"))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the intact check-in, so one patch cannot hide the effect of the
        // next.
        auto changed = posted;
        for (const auto& [field, value] : c.patch.items()) {
            if (value.is_null()) {
                changed.erase(field);
            } else {
                changed[field] = value;
            }
        }
        // Wrong types and missing fields must give an empty result too; an exception would fail
        // the test.
        EXPECT_FALSE(InstallBeacon::verify(changed));
    }
    EXPECT_FALSE(InstallBeacon::verify(nlohmann::json::array()));
    EXPECT_FALSE(InstallBeacon::verify(nlohmann::json::object()));
}

TEST(InstallBeaconTest, BodyCreatesMaterialOnceAndSignsWithItAfterwards) {
    FakeUserDefaults defaults;
    FakeKeychainItems keychain;
    const ReleaseIdentity identity("1.4.2", 57, "abc", "Beta", "");

    // Both stores are empty, so this call has to create the id and the key before it can sign.
    const auto first = InstallBeacon::body(defaults, keychain, identity, now);
    ASSERT_TRUE(first);
    const auto firstJson = *JsonText::parse(*first);
    EXPECT_EQ(*first, JsonText::dump(firstJson));  // compact, sorted keys
    const auto checkIn = InstallBeacon::verify(firstJson);
    ASSERT_TRUE(checkIn);
    EXPECT_EQ(checkIn->version, "1.4.2");
    EXPECT_EQ(checkIn->channel, "beta");
    EXPECT_EQ(checkIn->at, "2023-11-14T22:13:20Z");
    EXPECT_EQ(defaults.values.at("kestruneInstallId"), checkIn->id);
    // Deriving the public key from the stored private key shows that the key kept is the one that
    // signed, not merely some key.
    const auto storedKey = keychain.items.at({"app.kestrune.mac", "kestruneInstallKey"});
    EXPECT_EQ(Crypto::ed25519PublicKey(*Base64::decode(storedKey)), checkIn->publicKey);

    // A minute later only the time may differ. A fresh id or key on each call would make one
    // installation look like many.
    const auto second = InstallBeacon::verify(*JsonText::parse(*InstallBeacon::body(defaults, keychain, identity, now + seconds(60))));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, checkIn->id);
    EXPECT_EQ(second->publicKey, checkIn->publicKey);

    // An id without its key is a new installation: both are made anew.
    keychain.items.clear();
    const auto third = InstallBeacon::verify(*JsonText::parse(*InstallBeacon::body(defaults, keychain, identity, now)));
    ASSERT_TRUE(third);
    EXPECT_NE(third->id, checkIn->id);
    EXPECT_NE(third->publicKey, checkIn->publicKey);

    // A version of one part has no canonical text, so there is nothing to sign and no body,
    // although id and key are in place by now.
    EXPECT_FALSE(InstallBeacon::body(defaults, keychain, ReleaseIdentity("1", 57, "", "beta", ""), now));
}

TEST(InstallBeaconTest, KeyFromAnEarlierBuildMovesToTheKeychain) {
    FakeUserDefaults defaults;
    FakeKeychainItems keychain;
    const auto key = Crypto::ed25519Generate();
    // The older layout: an upper-case id, with the private key beside it in user defaults as a
    // data value.
    defaults.values["kestruneInstallId"] = "6F1C2A3E-5B7D-4E8F-9A0B-1C2D3E4F5A6B";
    defaults.values["kestruneInstallKey"] = UserDefaults::dataValue(key.privateKey);
    const ReleaseIdentity identity("1.4.2", 57, "", "stable", "");

    // While the Keychain refuses, the old key still signs and stays where it was.
    keychain.refusal = -25308;
    auto checkIn = InstallBeacon::verify(*JsonText::parse(*InstallBeacon::body(defaults, keychain, identity, now)));
    ASSERT_TRUE(checkIn);
    EXPECT_EQ(checkIn->publicKey, key.publicKey);
    // The Keychain took nothing, so deleting this copy would lose the key and with it the
    // installation's identity.
    EXPECT_TRUE(defaults.values.count("kestruneInstallKey"));

    keychain.refusal = 0;
    // With the Keychain working again, the same call stores the key there as Base64 text and only
    // then may the old copy go. The public key must not change on the way.
    checkIn = InstallBeacon::verify(*JsonText::parse(*InstallBeacon::body(defaults, keychain, identity, now)));
    ASSERT_TRUE(checkIn);
    EXPECT_EQ(checkIn->id, id);
    EXPECT_EQ(checkIn->publicKey, key.publicKey);
    EXPECT_FALSE(defaults.values.count("kestruneInstallKey"));
    EXPECT_EQ(keychain.items.at({"app.kestrune.mac", "kestruneInstallKey"}), Base64::encode(key.privateKey));
}

TEST(InstallBeaconTest, RefusedKeyStoresNoIdSoIdAndKeyStayPaired) {
    FakeUserDefaults defaults;
    FakeKeychainItems keychain;
    keychain.refusal = -25299;
    // User defaults would have accepted the id here, so their being empty afterwards shows that a
    // failed key leaves no lone id behind.
    EXPECT_FALSE(InstallBeacon::body(defaults, keychain, ReleaseIdentity("1.4.2", 57, "", "stable", ""), now));
    EXPECT_TRUE(defaults.values.empty());
    EXPECT_TRUE(keychain.items.empty());

    // The other way round: a key whose id cannot be stored is taken back out of the Keychain.
    keychain.refusal = 0;
    defaults.refuseWrites = true;
    EXPECT_FALSE(InstallBeacon::body(defaults, keychain, ReleaseIdentity("1.4.2", 57, "", "stable", ""), now));
    EXPECT_TRUE(keychain.items.empty());
}

}  // namespace
}  // namespace kestrune
