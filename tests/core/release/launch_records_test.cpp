/*
 * Checks the JSON form of the waitlist, installation and update records. Decoding is strict about
 * what it needs and lenient about extras: each listed key must be present with the right type,
 * while unknown keys are ignored. Channel text is normalised when a policy is built through make,
 * not when one is decoded.
 */
#include "core/release/launch_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

// The keys must list the record's whole JSON form, since their count is compared with the encoded
// size. A field added to a record therefore fails here until its key is listed.
template <class Record>
void expectStrictRoundTrip(const Record& record, std::initializer_list<const char*> keys) {
    const nlohmann::json encoded = record;
    EXPECT_EQ(encoded.size(), keys.size());
    EXPECT_EQ(JsonFields::decode<Record>(encoded), record);

    auto withExtra = encoded;
    withExtra["unknown"] = 1;
    EXPECT_EQ(JsonFields::decode<Record>(withExtra), record);

    for (const char* key : keys) {
        SCOPED_TRACE(key);
        auto missing = encoded;
        // Checking the erase catches a misspelt key. A failed ASSERT leaves only this helper, not
        // the calling test.
        ASSERT_EQ(missing.erase(key), 1u);
        EXPECT_THROW(JsonFields::decode<Record>(missing), KestruneError);
        auto mistyped = encoded;
        // Text becomes a number and anything else becomes text, so the type is always wrong. Even
        // "1" must not be read as the number 1.
        mistyped[key] = encoded[key].is_string() ? nlohmann::json(1) : nlohmann::json("1");
        EXPECT_THROW(JsonFields::decode<Record>(mistyped), KestruneError);
    }
}

TEST(LaunchRecordsTest, EveryRecordRoundTripsAndNeedsEveryKey) {
    expectStrictRoundTrip(WaitlistEntry{"a@b.co", "2025-01-02T03:04:05Z", "site"}, {"email", "joinedAt", "source"});
    expectStrictRoundTrip(InstallRecord{"6f1c2a3e-0000-4000-8000-000000000001", "1.4.2", "beta", "2025-01-01T00:00:00Z",
                                        "2025-02-01T00:00:00Z"},
                          {"id", "version", "channel", "firstSeen", "lastSeen"});
    expectStrictRoundTrip(UpdatePolicy{"1.5", 12, "Beta", "https://k.example/k.dmg", "Faster.", true, -3, "2025-03-01T00:00:00Z"},
                          {"version", "buildNumber", "channel", "url", "notes", "required", "minimumBuild", "publishedAt"});
    expectStrictRoundTrip(UpdateNotice{"recommended", "1.5", 12, "Faster.", "https://k.example/k.dmg", false, "beta"},
                          {"status", "version", "buildNumber", "notes", "url", "required", "channel"});
}

TEST(LaunchRecordsTest, BuildNumbersMustBeWholeNumbers) {
    nlohmann::json policy = UpdatePolicy{"1.5", 12, "beta", "https://k", "", false, 0, ""};
    // A plain numeric conversion in nlohmann would cut 12.5 to 12 without a word; decoding has to
    // throw instead.
    policy["buildNumber"] = 12.5;
    EXPECT_THROW(JsonFields::decode<UpdatePolicy>(policy), KestruneError);
    policy["buildNumber"] = true;
    EXPECT_THROW(JsonFields::decode<UpdatePolicy>(policy), KestruneError);
}

TEST(LaunchRecordsTest, MakeNormalisesOnlyThePolicyChannel) {
    // The blanks around the version survive, so callers must not count on make to trim.
    const auto policy = UpdatePolicy::make(" 1.5 ", 12, "BETA", "u", "n", true, 10, "t");
    EXPECT_EQ(policy, (UpdatePolicy{" 1.5 ", 12, "beta", "u", "n", true, 10, "t"}));
    EXPECT_EQ(UpdatePolicy::make("1", 1, "nightly", "", "", false, 0, "").channel, "internal");
    // A decoded policy keeps its file's channel text.
    EXPECT_EQ(JsonFields::decode<UpdatePolicy>(nlohmann::json(UpdatePolicy{"1", 1, "Beta", "", "", false, 0, ""})).channel, "Beta");

    EXPECT_EQ(UpdateNotice::unpublished(), (UpdateNotice{"unpublished", "", 0, "", "", false, ""}));
}

}  // namespace
}  // namespace kestrune
