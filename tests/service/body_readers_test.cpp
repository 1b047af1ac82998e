/*
 * Reads typed values out of JSON bodies and checks that absent or mistyped input turns into a
 * default instead of an error. The single-key readers come first: texts, integers, booleans, lists
 * and objects. The host and results tests then cover whole structures built from many keys, where
 * one bad field must not spoil its neighbours. Every body is a literal within its test, so no
 * state is shared.
 */
#include "service/body_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrune;
using nlohmann::json;

// Only strings count as text: the number 5 gives the default, not "5".
TEST(BodyReadersTest, ReadTextsWithTheirDefaults) {
    const json body = {{"s", "value"}, {"empty", ""}, {"n", 5}, {"b", true}, {"z", nullptr}, {"o", json::object()}};
    EXPECT_EQ(BodyReaders::text(body, "s"), "value");
    EXPECT_EQ(BodyReaders::text(body, "empty"), "");
    for (const auto* key : {"n", "b", "z", "o", "missing"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(BodyReaders::text(body, key), "");
        EXPECT_EQ(BodyReaders::text(body, key, "site"), "site");
    }
    EXPECT_EQ(BodyReaders::text(body, "s", "site"), "value");
    // An empty string yields to the default just as a missing key does, so a caller that passes
    // one can't tell the two apart.
    EXPECT_EQ(BodyReaders::text(body, "empty", "beta"), "beta");
    // A body that is not an object reads as an empty one.
    EXPECT_EQ(BodyReaders::text(json::array({"s"}), "s", "x"), "x");
    EXPECT_EQ(BodyReaders::text(json("s"), "s"), "");
}

// Numbers lose their fraction, booleans count as 1 or 0, and strings must be an integer from first
// to last character, with an optional sign. A value out of range gives 0; it is neither clamped
// nor wrapped, so the largest unsigned value doesn't turn into -1. The lower limit, -2^63, is
// exact as a double and is therefore accepted, while 2^63 is one too many.
TEST(BodyReadersTest, ReadIntegersWithoutLeavingTheirRange) {
    const std::pair<json, std::int64_t> cases[] = {
        {42, 42},
        {-7, -7},
        {3.9, 3},
        {-3.9, -3},  // toward zero
        {true, 1},
        {false, 0},
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"12a", 0},
        {" 42", 0},
        {"4.2", 0},
        {"", 0},
        {"99999999999999999999", 0},
        {1e300, 0},
        {-1e300, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {9223372036854775807.0, 0},  // 2^63 as a double: one past the largest
        {-9223372036854775808.0, INT64_MIN},
        {std::numeric_limits<std::uint64_t>::max(), 0},
        {static_cast<std::uint64_t>(INT64_MAX), INT64_MAX},
        {nullptr, 0},
        {json::array({1}), 0},
        {json::object(), 0},
    };
    for (const auto& [value, expected] : cases) {
        // NaN and infinity are dumped as null, so a failure in those rows is traced as "null".
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(BodyReaders::integer({{"k", value}}, "k"), expected);
    }
    // Empty braces make a null value here, not an empty object.
    EXPECT_EQ(BodyReaders::integer({}, "k"), 0);
}

TEST(BodyReadersTest, ReadBooleansListsAndObjects) {
    // The JSON library turns a braced list into an object only if every element is a pair starting
    // with a string. So {"a", "b"} stays an array while {{"x", 1}} becomes an object, and the
    // empty array has to be spelled out.
    const json body = {{"t", true},          {"f", false},        {"one", 1},           {"s", "true"},
                       {"list", {"a", "b"}}, {"mixed", {"a", 1}}, {"none", json::array()}, {"o", {{"x", 1}}}};
    EXPECT_TRUE(BodyReaders::boolean(body, "t"));
    // No conversion takes place here: 1 and "true" are both false, although the integer reader
    // does turn true into 1.
    for (const auto* key : {"f", "one", "s", "missing"}) EXPECT_FALSE(BodyReaders::boolean(body, key)) << key;

    EXPECT_EQ(BodyReaders::textList(body, "list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(BodyReaders::textList(body, "mixed").empty());  // one element of another type empties it
    EXPECT_TRUE(BodyReaders::textList(body, "none").empty());
    EXPECT_TRUE(BodyReaders::textList(body, "s").empty());

    EXPECT_EQ(BodyReaders::object(body, "o"), (json{{"x", 1}}));
    for (const auto* key : {"list", "s", "missing"}) EXPECT_EQ(BodyReaders::object(body, key), json::object()) << key;
}

// The contexts are compared as a whole, so a key that isn't carried over leaves its field unset
// and fails the test. A new key needs an entry in the body and an assignment in the expected
// value.
TEST(BodyReadersTest, BuildTheHostContextKeyByKey) {
    const json context = {
        {"bundleID", "com.adobe.InDesign"}, {"appName", "Adobe InDesign 2026"}, {"kind", "finder"},
        {"windowTitle", "Layout.indd"},      {"focus", "Text frame"},           {"selectedText", "Hello"},
        {"finderPaths", {"/a", "/b"}},       {"finderDirectory", "/Users/x"},   {"glyphsFamily", "Sans"},
        {"glyphsMaster", "Bold"},            {"glyphCount", 12.7},              {"selectedGlyphs", {"a"}},
        {"bridgeAvailable", true},           {"documentText", "Body"},          {"session", "Earlier"},
        {"linked", "Linked"},                {"documentPath", "/doc.indd"},     {"selectionSummary", "One frame"},
    };
    // The kind named in the body is used as given, and the glyph count 12.7 is cut to 12.
    HostContext expected = HostContext::make("com.adobe.InDesign", "Adobe InDesign 2026", HostKind::finder);
    expected.windowTitle = "Layout.indd";
    expected.focus = "Text frame";
    expected.selectedText = "Hello";
    expected.finderPaths = {"/a", "/b"};
    expected.finderDirectory = "/Users/x";
    expected.glyphsFamily = "Sans";
    expected.glyphsMaster = "Bold";
    expected.glyphCount = 12;
    expected.selectedGlyphs = {"a"};
    expected.bridgeAvailable = true;
    expected.documentText = "Body";
    expected.session = "Earlier";
    expected.linked = "Linked";
    expected.documentPath = "/doc.indd";
    expected.selectionSummary = "One frame";
    EXPECT_EQ(BodyReaders::host(context), expected);
}

TEST(BodyReadersTest, FillTheHostContextsGaps) {
    // An empty or missing object: the fallback name and the kind that follows from it.
    const auto empty = BodyReaders::host(json::object());
    EXPECT_EQ(empty, HostContext::make("", "this application"));
    EXPECT_EQ(BodyReaders::host(json::array()), empty);

    // Each entry has the right key but an unusable value. "Finder" fails as a kind because of its
    // capital letter, a list with one number in it is dropped entirely, and an empty name gives
    // way to the fallback.
    const json mistyped = {
        {"bundleID", 7},        {"appName", ""},          {"kind", "Finder"},  {"windowTitle", 1},     {"focus", nullptr},
        {"finderPaths", {"a", 2}}, {"glyphCount", "12"},  {"bridgeAvailable", "true"}, {"selectedGlyphs", "a"},
    };
    const auto host = BodyReaders::host(mistyped);
    EXPECT_EQ(host, HostContext::make("", "this application"));  // every key falls back, the kind is derived

    // An unknown kind is derived from the application, as a missing one is.
    const auto derived = BodyReaders::host({{"bundleID", "com.apple.finder"}, {"appName", "Finder"}, {"kind", "spreadsheet"}});
    // Comparing with kindOf, not with a fixed kind, keeps this check valid if the derivation
    // changes.
    EXPECT_EQ(derived.kind, HostContext::kindOf("com.apple.finder", "Finder"));
    EXPECT_EQ(derived.appName, "Finder");

    // Glyph counts: only numbers within range count.
    const std::pair<json, std::optional<std::int64_t>> counts[] = {
        {5, 5}, {-2.5, -2}, {1e300, std::nullopt}, {"12", std::nullopt}, {true, std::nullopt}, {nullptr, std::nullopt},
    };
    // Stricter than the integer reader, which takes "42" and true: here strings and booleans give
    // no count, and neither does a number out of range. No count stays distinct from a count of 0.
    for (const auto& [value, count] : counts) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(BodyReaders::host({{"glyphCount", value}}).glyphCount, count);
    }
}

// Wrong fields are forgiven but wrong elements are not. A mistyped name or result becomes empty
// text, a mistyped image becomes no image, and even an empty object still yields an entry, which
// keeps the positions aligned with the input. A single element that isn't an object empties the
// whole list.
TEST(BodyReadersTest, ReadResultsOnlyFromAnArrayOfObjects) {
    const json body = {{"results",
                        {{{"name", "inspect_app"}, {"result", "status: ok"}, {"image", "AAAA"}},
                         {{"name", "press"}, {"result", 3}, {"image", 5}},
                         json::object()}}};
    const std::vector<CloudResult> expected = {
        {"inspect_app", "status: ok", "AAAA"},
        {"press", "", std::nullopt},
        {"", "", std::nullopt},
    };
    EXPECT_EQ(BodyReaders::results(body), expected);

    // The first case is an array of an object and a string, so its valid first element must be
    // dropped too. The last, json(), is null.
    for (const json& results : {json{{{"name", "a"}}, "b"}, json("text"), json::object(), json()}) {
        SCOPED_TRACE(results.dump());
        EXPECT_TRUE(BodyReaders::results({{"results", results}}).empty());
    }
    EXPECT_TRUE(BodyReaders::results(json::object()).empty());
}
