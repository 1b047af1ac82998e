/*
 * Pins down how the InDesign plan payloads are read from and written to JSON. The first test runs
 * a table of texts through one yes-or-no check per record type, then looks at decoded values and
 * an error sentence. The second encodes records, compares the exact text and decodes some of them
 * again. Plans carry these bytes between proposal and apply, so a change in key names or number
 * forms shows up here.
 */
#include "core/indesign/indesign_payloads.h"

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/model/json_box.h"
#include "fakes/failure_sentence.h"

namespace kestrune {
namespace {

// Whether the bytes decode as the record: the adapter reads every payload this way.
template <class Payload>
bool readable(const std::string& bytes) {
    // Reports whether decoding succeeded and drops the record, so values need checks of their own.
    return JSONBox::decodeOrNone<Payload>(bytes).has_value();
}

TEST(InDesignPayloadsTest, ReadsStrictlyAndIgnoresUnknownKeys) {
    // Every reads entry is an instantiation of readable for one record type; std::function gives
    // them a common type so that one table can mix the records.
    struct Case { const char* name; std::function<bool(const std::string&)> reads; std::string json; bool readable; };
    // Strict means no conversion between kinds: 8 may fill the fractional size, but 3.5 may not
    // fill the whole count, "8" is not a number and 1 is not a boolean. A missing or null field
    // also refuses the whole record, even when it sits inside a list item.
    const Case cases[] = {
        {"captions, whole size, no items", readable<CaptionPayload>, R"({"items":[],"size":8})", true},
        {"caption item without a style", readable<CaptionPayload>, R"({"items":[{"story":1,"paragraph":2,"size":7.5}],"size":8})", false},
        {"caption item story as a fraction", readable<CaptionPayload>,
         R"({"items":[{"story":1.5,"paragraph":2,"size":7.5,"style":"Caption"}],"size":8})", false},
        {"caption size as text", readable<CaptionPayload>, R"({"items":[],"size":"8"})", false},
        {"font count whole, extra key", readable<FontPayload>, R"({"count":3,"from":"A","note":"x","to":"B"})", true},
        {"font count as a fraction", readable<FontPayload>, R"({"count":3.5,"from":"A","to":"B"})", false},
        {"font name as a number", readable<FontPayload>, R"({"count":3,"from":1,"to":"B"})", false},
        {"font name null", readable<FontPayload>, R"({"count":3,"from":null,"to":"B"})", false},
        {"fill without italicizeNames", readable<InDesignFillPayload>, R"({"chunks":[],"names":[],"pages":1})", false},
        {"fill italicizeNames as a number", readable<InDesignFillPayload>, R"({"chunks":[],"italicizeNames":1,"names":[],"pages":1})", false},
        {"fill with a number among the chunks", readable<InDesignFillPayload>,
         R"({"chunks":["a",2],"italicizeNames":false,"names":[],"pages":1})", false},
        {"undo rows empty", readable<UndoRows>, R"({"rows":[]})", true},
        {"undo rows missing", readable<UndoRows>, R"({})", false},
        {"undo rows null", readable<UndoRows>, R"({"rows":null})", false},
        {"undo rows an array, not an object", readable<UndoRows>, R"([])", false},
        {"no JSON at all", readable<UndoRows>, "", false},
        {"phrase", readable<PhrasePayload>, R"({"phrase":"a \"b\""})", true},
        {"share percent as a fraction", readable<StyleSharePayload>,
         R"({"percent":50.5,"rows":[],"side":"start","style":"Bold","total":10})", false},
        {"replace without a replacement", readable<ReplacePayload>, R"({"find":"a"})", false},
        {"style phrases as text", readable<StylePayload>, R"({"phrases":"May 1, 2026","style":"Bold"})", false},
        {"apply style", readable<ApplyStylePayload>, R"({"find":"a","kind":"paragraph","style":"Head"})", true},
        {"place images", readable<PlaceImagesPayload>, R"({"folder":"Shoot","paths":["/a.jpg"]})", true},
        {"names", readable<NamePayload>, R"({"names":["Ada Lovelace"]})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reads(c.json), c.readable);
    }
    // The whole number 8 arrives in a floating-point size, and the empty list stays an empty list.
    const auto captions = JSONBox::decode<CaptionPayload>(R"({"items":[],"size":8})");
    EXPECT_EQ(captions, (CaptionPayload{.size = 8, .items = {}}));
    EXPECT_EQ(JSONBox::decode<FontPayload>(R"({"count":3,"from":"A","note":"x","to":"B"})"), (FontPayload{"A", "B", 3}));
    // Plain decode throws where decodeOrNone gives nothing, and its message names the field at
    // fault.
    EXPECT_EQ(failureOf([] { JSONBox::decode<FontPayload>(R"({"count":3.5,"from":"A","to":"B"})"); }),
              "The \"count\" field has the wrong type.");
}

TEST(InDesignPayloadsTest, WritesSortedKeysAndReadsBackTheSameRecord) {
    // The literals are split around \x1f because a hex escape takes in every hex digit after it:
    // "\x1f1" would be a single escape. The one row holds 1, 1 and 600 with unit separators
    // between them.
    const StyleSharePayload share{.style = "Bold", .percent = 50, .side = "end", .total = 1200, .rows = {"1" "\x1f" "1" "\x1f" "600"}};
    EXPECT_EQ(JSONBox::encode(share), "{\"percent\":50,\"rows\":[\"1\\u001f1\\u001f600\"],\"side\":\"end\",\"style\":\"Bold\",\"total\":1200}");
    // The record is filled as find, style, kind, while the JSON sorts its keys, so "character"
    // comes before "Aside" in the text.
    EXPECT_EQ(JSONBox::encode(ApplyStylePayload{"Note", "Aside", "character"}), R"({"find":"Note","kind":"character","style":"Aside"})");
    // The item size 7 is written as 7.0 because the field is floating point; story and paragraph
    // are whole and stay 2 and 3.
    const CaptionPayload captions{.size = 8.5, .items = {{.story = 2, .paragraph = 3, .size = 7, .style = "Caption"}}};
    EXPECT_EQ(JSONBox::encode(captions), R"({"items":[{"paragraph":3,"size":7.0,"story":2,"style":"Caption"}],"size":8.5})");
    EXPECT_EQ(JSONBox::decode<CaptionPayload>(JSONBox::encode(captions)), captions);
    const InDesignFillPayload fill{.pages = 2, .chunks = {"One", "Two"}, .italicizeNames = true, .names = {"Ada Lovelace"}};
    EXPECT_EQ(JSONBox::decode<InDesignFillPayload>(JSONBox::encode(fill)), fill);
    const StylePayload dates{.phrases = {"May 1, 2026"}, .style = "Bold"};
    EXPECT_EQ(JSONBox::decode<StylePayload>(JSONBox::encode(dates)), dates);
    // A size that is not finite has no JSON form: the payload of such a plan is left empty.
    EXPECT_EQ(JSONBox::encodeOrEmpty(CaptionPayload{.size = std::numeric_limits<double>::quiet_NaN(), .items = {}}), "");
}

}  // namespace
}  // namespace kestrune
