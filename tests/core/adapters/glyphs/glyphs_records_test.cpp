/*
 * Checks the JSON forms of GlyphsReport, GlyphPayload and GlyphChange, then the GlyphsAdapter
 * helpers that work on changes and names. Decoding is tested against both accepted values and
 * exact failure sentences, encoding against spelled-out JSON, and the two together by round trips.
 * The expected sentences come from JsonFields itself, so these tests pin which failure is raised
 * and for which member, not its wording. The tests share no state; they have only the anchor and
 * decodeFailure helpers in common.
 */
#include "core/adapters/glyphs/glyphs_records.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/json_box.h"
#include "core/model/json_fields.h"

namespace kestrune {
namespace {

using Names = std::vector<std::string>;

// Layer, kind and key are fixed so that a test varies only the glyph and the two numbers. The JSON
// expected further down repeats these fixed values, so a change here has to be made there too.
GlyphChange anchor(std::string glyph, double from, double to) {
    return GlyphChange{.glyph = std::move(glyph), .layer = "1", .kind = "anchor", .key = "top", .fromNumber = from, .toNumber = to};
}

// The sentence a decode fails with, or none when it succeeds.
template <class Record>
std::optional<std::string> decodeFailure(std::string_view bytes) {
    // Only KestruneError is turned into a sentence. Any other exception leaves the helper and
    // fails the test that called it.
    try {
        JSONBox::decode<Record>(bytes);
        return std::nullopt;
    } catch (const KestruneError& error) {
        return std::string(error.sentence());
    }
}

TEST(GlyphsRecordsTest, ReadsReportsStrictlyAndLeniently) {
    // A row with a report expects success and its failure text is not read; a row without one
    // expects exactly that failure.
    struct Case { std::string json; std::optional<GlyphsReport> report; std::string failure; };
    // Unknown members such as "surplus" are ignored, and only "ok" is shown to be required. A
    // whole number is accepted for lsb (40 reads as 40.0), but 3.5 is refused for glyphCount. A
    // wrong element in a list of names is blamed on the list, "selected", while a wrong member
    // inside a change is blamed on that member, "layer".
    const Case cases[] = {
        {R"({"ok":true})", GlyphsReport{.ok = true}, ""},
        {R"({"ok":false,"error":"Font is locked.","surplus":[1,2]})", GlyphsReport{.ok = false, .error = "Font is locked."}, ""},
        {R"({"ok":true,"glyphCount":null,"family":null})", GlyphsReport{.ok = true}, ""},  // null is absent
        {R"({"ok":true,"glyphCount":12,"selected":["A","B"],"selectedCount":2,"master":"Bold","lsb":40,"rsb":41.5})",
         GlyphsReport{.ok = true, .master = "Bold", .glyphCount = 12, .selected = Names{"A", "B"}, .selectedCount = 2, .lsb = 40.0, .rsb = 41.5},
         ""},
        {R"({"ok":true,"changes":[{"glyph":"A","layer":"1","kind":"anchor","key":"top","toNumber":0,"fromNumber":null}]})",
         GlyphsReport{.ok = true, .changes = std::vector<GlyphChange>{{.glyph = "A", .layer = "1", .kind = "anchor", .key = "top", .toNumber = 0.0}}},
         ""},
        {R"({"error":"x"})", std::nullopt, JsonFields::missing("ok").what()},
        {R"({"ok":"yes"})", std::nullopt, JsonFields::mistyped("ok").what()},
        {R"({"ok":true,"glyphCount":"12"})", std::nullopt, JsonFields::mistyped("glyphCount").what()},
        {R"({"ok":true,"glyphCount":3.5})", std::nullopt, JsonFields::mistyped("glyphCount").what()},
        {R"({"ok":true,"lsb":"40"})", std::nullopt, JsonFields::mistyped("lsb").what()},
        {R"({"ok":true,"selected":["A",7]})", std::nullopt, JsonFields::mistyped("selected").what()},
        {R"({"ok":true,"changes":[{"glyph":"A","layer":1,"kind":"anchor","key":"top"}]})", std::nullopt, JsonFields::mistyped("layer").what()},
        {R"({"ok":true,"changes":[{"glyph":"A","layer":"1","kind":"anchor"}]})", std::nullopt, JsonFields::missing("key").what()},
        {R"(["ok"])", std::nullopt, JsonFields::notAnObject().what()},
        {"nope", std::nullopt, JsonFields::notJson().what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.report) {
            // An exception here ends the whole test, so the rows after it would not run.
            EXPECT_EQ(JSONBox::decode<GlyphsReport>(c.json), *c.report);
        } else {
            // If the decode wrongly succeeds, the helper returns no value, which differs from
            // every string, even an empty one, so the row still fails.
            EXPECT_EQ(decodeFailure<GlyphsReport>(c.json), c.failure);
        }
    }
}

TEST(GlyphsRecordsTest, ReadsPayloadsWithEveryMemberRequired) {
    // An empty list of changes is accepted; leaving the member out is not, as the second row below
    // shows.
    EXPECT_EQ(JSONBox::decode<GlyphPayload>(R"({"via":"applescript","action":"baseline","applyAction":"baseline.apply","changes":[]})"),
              (GlyphPayload{.via = "applescript", .action = "baseline", .applyAction = "baseline.apply", .changes = {}}));
    struct Case { std::string json; std::string failure; };
    // A null counts as mistyped here, not as missing. That differs from the optional report
    // fields, where null reads as absent.
    const Case cases[] = {
        // Also on the script route, which never sends the apply action.
        {R"({"via":"applescript","action":"baseline","changes":[]})", JsonFields::missing("applyAction").what()},
        {R"({"via":"bridge","action":"baseline","applyAction":"baseline.apply"})", JsonFields::missing("changes").what()},
        {R"({"action":"baseline","applyAction":"baseline.apply","changes":[]})", JsonFields::missing("via").what()},
        {R"({"via":"bridge","action":null,"applyAction":"baseline.apply","changes":[]})", JsonFields::mistyped("action").what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodeFailure<GlyphPayload>(c.json), c.failure);
    }
}

TEST(GlyphsRecordsTest, WritesOnlyThePresentFieldsAndReadsThemBack) {
    // Compared as parsed JSON: the members present, never a null for an absent field.
    EXPECT_EQ(nlohmann::json::parse(JSONBox::encode(anchor("A", 100, 0))),
              nlohmann::json::parse(R"({"fromNumber":100.0,"glyph":"A","key":"top","kind":"anchor","layer":"1","toNumber":0.0})"));
    // A false "ok" is still written: what is left out is decided by absence, not by a field being
    // false or zero.
    EXPECT_EQ(nlohmann::json::parse(JSONBox::encode(GlyphsReport{.ok = false, .error = "No."})), nlohmann::json::parse(R"({"ok":false,"error":"No."})"));

    // Payload bytes are sorted and compact, so equal plans give equal bytes.
    const GlyphPayload payload{.via = "bridge", .action = "rename", .applyAction = "rename.apply",
                               .changes = {{.glyph = "a", .layer = "L1", .kind = "name", .key = "name", .fromText = "a", .toText = "a.ss01",
                                            .master = "Regular"}}};
    // Compared as text, not as parsed JSON, because parsing would hide a change of member order or
    // spacing. Members are in alphabetical order in the payload and inside each change, whatever
    // order the struct declares them in.
    EXPECT_EQ(JSONBox::encode(payload),
              R"({"action":"rename","applyAction":"rename.apply","changes":[{"fromText":"a","glyph":"a","key":"name","kind":"name","layer":"L1","master":"Regular","toText":"a.ss01"}],"via":"bridge"})");
    EXPECT_EQ(JSONBox::decode<GlyphPayload>(JSONBox::encode(payload)), payload);

    // Mixes text, whole numbers, a fraction, a negative number, an empty list and a nested change,
    // so that one round trip covers each of these kinds of value.
    const GlyphsReport full{.ok = true, .error = "e", .family = "Sans", .master = "Bold", .property = "y", .mode = "anchor", .glyphCount = 3,
                            .selected = Names{"A"}, .selectedCount = 1, .sample = Names{"B"}, .missing = Names{}, .changes = std::vector{anchor("A", 1, 2)},
                            .file = "f", .reference = "H", .lsb = 10.5, .rsb = -3.0, .pattern = "*.sc", .applied = 2};
    // A round trip shows only that writing and reading agree. A member renamed in both directions
    // would still pass here.
    EXPECT_EQ(JSONBox::decode<GlyphsReport>(JSONBox::encode(full)), full);
}

TEST(GlyphsRecordsTest, ListsEachGlyphOnceInTheOrderFirstSeen) {
    // Only the glyph name decides what is a repeat: the second "A" carries other numbers and is
    // still dropped, and "A" keeps its first place.
    EXPECT_EQ(GlyphsAdapter::uniqueGlyphs({anchor("A", 0, 1), anchor("B", 0, 1), anchor("A", 2, 3), anchor("C", 0, 1)}), (Names{"A", "B", "C"}));
    EXPECT_EQ(GlyphsAdapter::uniqueGlyphs({}), Names{});
    // Names are compared exactly: the font may hold both "a" and "A".
    EXPECT_EQ(GlyphsAdapter::uniqueGlyphs({anchor("a", 0, 1), anchor("A", 0, 1)}), (Names{"a", "A"}));
}

TEST(GlyphsRecordsTest, SamplesAFewNamesUnderAnOptionalLine) {
    // An absent line and an empty line are different results, so both the extra and the expected
    // line are optional.
    struct Case { Names names; std::optional<std::string> extra; std::optional<std::string> line; };
    // At most four names are shown and the rest are counted: five names give "and 1 more", six
    // give "and 2 more". A non-empty extra goes on a line of its own above the names.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{}, "", ""},                                               // no names: the extra comes back as it is
        {{}, "Bold", "Bold"},
        {{"A", "B"}, "", "A, B"},                                   // an empty extra is left out
        {{"A", "B", "C", "D"}, std::nullopt, "A, B, C, D"},
        {{"A", "B", "C", "D", "E"}, std::nullopt, "A, B, C, D, and 1 more"},
        {{"A", "B", "C", "D", "E", "F"}, "Below the baseline:", "Below the baseline:\nA, B, C, D, and 2 more"},
    };
    for (const auto& c : cases) {
        // Prints "(none)" for an absent extra, which keeps the first two rows apart in a failure
        // message.
        SCOPED_TRACE(testing::Message() << c.names.size() << " names, extra " << c.extra.value_or("(none)"));
        EXPECT_EQ(GlyphsAdapter::sampleLine(c.names, c.extra), c.line);
    }
    // The count of the others is written without digit grouping.
    EXPECT_EQ(GlyphsAdapter::sampleLine(Names(1004, "x"), std::nullopt), "x, x, x, x, and 1000 more");
}

TEST(GlyphsRecordsTest, SendsEachChangeAsAnObjectAndLeavesOutWhatHasNoJsonForm) {
    // JSON has no number for infinity, so the whole change for "B" is dropped, not just its
    // fromNumber. "C" has no numbers at all and is kept, since an absent number is simply not
    // written.
    const auto objects = GlyphsAdapter::changeJSON(
        {anchor("A", 100, 0), anchor("B", std::numeric_limits<double>::infinity(), 0), GlyphChange{.glyph = "C", .layer = "2", .kind = "lsb", .key = "lsb"}});
    // An assert, because the next lines index the list and must not run if it is shorter.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], nlohmann::json::parse(R"({"fromNumber":100.0,"glyph":"A","key":"top","kind":"anchor","layer":"1","toNumber":0.0})"));
    // "C" moves up to index 1: a dropped change leaves no gap or null behind.
    EXPECT_EQ(objects[1], nlohmann::json::parse(R"({"glyph":"C","key":"lsb","kind":"lsb","layer":"2"})"));
}

}  // namespace
}  // namespace kestrune
