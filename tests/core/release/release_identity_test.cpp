/*
 * Checks how a build describes itself: version, build number, commit, channel and build date, read
 * from a property dictionary and printed as two display texts. Reading does not fail as a whole;
 * each missing or unusable value falls back to its own default. The channel goes through
 * normalisation in the constructor, so identities from either route compare equal.
 */
#include "core/release/release_identity.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ReleaseIdentityTest, ConstructorNormalizesTheChannelOnly) {
    const ReleaseIdentity beta("1.4.2", 57, "abc123", "BETA", "2024-05-01");
    EXPECT_EQ(beta.version, "1.4.2");
    EXPECT_EQ(beta.buildNumber, 57);
    EXPECT_EQ(beta.commit, "abc123");
    EXPECT_EQ(beta.channel, "beta");
    EXPECT_EQ(beta.buildDate, "2024-05-01");
    // An unknown channel becomes internal, while the negative build number and the blanks in the
    // version are accepted as they are.
    EXPECT_EQ(ReleaseIdentity(" 1.0 ", -1, "", "nightly", "").channel, "internal");
    EXPECT_EQ(ReleaseIdentity(" 1.0 ", -1, "", "nightly", "").version, " 1.0 ");
}

TEST(ReleaseIdentityTest, FromInfoReadsEveryKey) {
    // The build number arrives as text and is parsed to 57; a JSON number under the same key is
    // not accepted, as the fallback test shows.
    const auto info = nlohmann::json{{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "57"},
                                     {"KestruneCommit", "abc123"},          {"KestruneChannel", "Stable"},
                                     {"KestruneBuildDate", "2024-05-01T10:00:00Z"}, {"Unrelated", 1}};
    EXPECT_EQ(ReleaseIdentity::fromInfo(info), ReleaseIdentity("1.4.2", 57, "abc123", "stable", "2024-05-01T10:00:00Z"));
}

TEST(ReleaseIdentityTest, FromInfoFallsBackToDefaults) {
    const ReleaseIdentity defaults("0.1.0", 0, "", "internal", "");
    EXPECT_EQ(ReleaseIdentity::fromInfo(nlohmann::json::object()), defaults);
    EXPECT_EQ(ReleaseIdentity::fromInfo(nlohmann::json()), defaults);               // no dictionary at all
    EXPECT_EQ(ReleaseIdentity::fromInfo(nlohmann::json::array({1, 2})), defaults);  // not a dictionary
    // Values that are not text take the defaults, key by key.
    const auto mistyped = nlohmann::json{{"CFBundleShortVersionString", 2}, {"CFBundleVersion", 57},
                                         {"KestruneCommit", 1234},          {"KestruneChannel", true},
                                         {"KestruneBuildDate", nullptr}};
    EXPECT_EQ(ReleaseIdentity::fromInfo(mistyped), defaults);
    // One bad value does not spoil its neighbours: "12" is still read while the commit 99 falls
    // back to empty text.
    const auto partial = nlohmann::json{{"CFBundleVersion", "12"}, {"KestruneCommit", 99}};
    EXPECT_EQ(ReleaseIdentity::fromInfo(partial), ReleaseIdentity("0.1.0", 12, "", "internal", ""));
}

TEST(ReleaseIdentityTest, BuildNumberIsAWholeSignedDecimal) {
    struct Case { std::string text; std::int64_t number; };
    // One optional sign and then ASCII digits up to the end. Both 64-bit limits are read exactly,
    // and one step beyond either gives 0, not the nearest limit. A result of 0 can thus mean a
    // real zero or unreadable text.
    const Case cases[] = {
        {"57", 57}, {"+57", 57}, {"-3", -3}, {"0", 0}, {"007", 7},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},   // overflow
        {"-9223372036854775809", 0},
        {"57a", 0}, {"5.7", 0}, {"5 7", 0}, {" 57", 0}, {"57 ", 0}, {"", 0},
        {"+", 0}, {"-", 0}, {"+-5", 0}, {"--5", 0}, {"++5", 0}, {"0x1F", 0},
        {"\u0665\u0667", 0},  // digits of another script are not ASCII digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\"");
        EXPECT_EQ(ReleaseIdentity::fromInfo({{"CFBundleVersion", c.text}}).buildNumber, c.number);
    }
}

TEST(ReleaseIdentityTest, DisplayTexts) {
    const ReleaseIdentity beta("1.4.2", 57, "abc123", "beta", "2024-05-01");
    // The about text capitalises the channel for display, while the diagnostics line prints it in
    // its stored lower-case form.
    EXPECT_EQ(beta.about(), "Kestrune 1.4.2\nBuild 57\nBeta");
    EXPECT_EQ(beta.diagnostics(), "Kestrune 1.4.2 (57) \u00B7 beta \u00B7 abc123 \u00B7 2024-05-01");
    EXPECT_EQ(ReleaseIdentity("2.0", -4, "", "stable", "").about(), "Kestrune 2.0\nBuild -4\nStable");
    // Empty fields keep the separators around them: there are always three.
    EXPECT_EQ(ReleaseIdentity("0.1.0", 0, "", "whatever", "").diagnostics(),
              "Kestrune 0.1.0 (0) \u00B7 internal \u00B7  \u00B7 ");
    EXPECT_EQ(ReleaseIdentity("0.1.0", 0, "", "internal", "").about(), "Kestrune 0.1.0\nBuild 0\nInternal");
}

TEST(ReleaseIdentityTest, CurrentBuildHasAUsableIdentity) {
    // The values are fixed when the build is configured; whatever they are, the identity is
    // complete: a version (the default when none was given) and one of the three channels.
    const auto current = ReleaseIdentity::current();
    EXPECT_FALSE(current.version.empty());
    EXPECT_TRUE(current.channel == "stable" || current.channel == "beta" || current.channel == "internal") << current.channel;
    // Repeated calls must agree, so that every place showing the identity shows the same one.
    EXPECT_EQ(ReleaseIdentity::current(), current);
}

}  // namespace
}  // namespace kestrune
