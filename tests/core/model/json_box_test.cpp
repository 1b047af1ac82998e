/*
 * Checks the path from a record to JSON text and back, and the exact sentence given when that
 * fails. encode calls the record's to_json and writes the result; decode parses the text and calls
 * from_json, which fetches each field through the JsonFields readers. UndoRecord is tested as a
 * real record, and SamplePayload adds the numbers, lists, maps, enums and optional fields it
 * lacks. Failures are compared by their wording, so a changed sentence breaks these tests.
 */
#include "core/model/json_box.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/model/host_context.h"
#include "core/model/json_fields.h"
#include "core/model/undo_record.h"
#include "fakes/failure_sentence.h"
#include "platform/base64.h"
#include "platform/kestrune_error.h"

namespace kestrune {
namespace {

// A payload record with every kind of field the readers know, as an adapter would write one.
struct SamplePayload {
    std::string name;
    // Narrower than a JSON integer can be, which lets the tests below check the range. The sizes
    // are 64-bit and accept 9,000,000,000.
    std::int32_t count = 0;
    double scale = 1;
    HostKind kind = HostKind::other;
    std::vector<std::string> paths;
    std::map<std::string, std::int64_t> sizes;
    std::optional<std::string> note;
    // Holds raw bytes in memory; Base64 exists only in the JSON form.
    std::optional<std::string> bytes;
    // Compares all fields, so a round trip fails when a writer or reader forgets one.
    bool operator==(const SamplePayload&) const = default;
};

// The JSON library finds this function and from_json by the namespace of their argument, so both
// must stay in the same namespace as SamplePayload.
void to_json(nlohmann::json& out, const SamplePayload& value) {
    // The assignment replaces the whole object, so the optional fields have to be added after it.
    out = {{"name", value.name}, {"count", value.count}, {"scale", value.scale},
           {"kind", value.kind}, {"paths", value.paths}, {"sizes", value.sizes}};
    JsonFields::setOptional(out, "note", value.note);
    // Raw bytes need not be valid UTF-8, which the library demands of strings when it writes them.
    // Without bytes no key is written.
    if (value.bytes) out["bytes"] = Base64::encode(*value.bytes);
}

void from_json(const nlohmann::json& in, SamplePayload& value) {
    // The new value is complete before it is assigned, so a reader that throws leaves the old one
    // untouched. The fields are read in the order they are listed, so with several bad fields the
    // first one is reported.
    value = SamplePayload{
        .name = JsonFields::required<std::string>(in, "name"),
        .count = JsonFields::required<std::int32_t>(in, "count"),
        .scale = JsonFields::required<double>(in, "scale"),
        .kind = JsonFields::required<HostKind>(in, "kind"),
        .paths = JsonFields::required<std::vector<std::string>>(in, "paths"),
        .sizes = JsonFields::required<std::map<std::string, std::int64_t>>(in, "sizes"),
        .note = JsonFields::optional<std::string>(in, "note"),
        .bytes = JsonFields::optionalBytes(in, "bytes"),
    };
}

TEST(JSONBoxTest, UndoRecordRoundTripsWithSortedKeysAndBase64Payload) {
    // The length is given because the payload contains a zero byte, where a plain C string would
    // end. Seven characters of text, the zero and ff make 9 bytes, which Base64 writes as 12
    // characters without padding.
    const UndoRecord record{"u1", "Rename 2 files", "finder", "rename", std::string("{\"a\":1}\0\xff", 9)};
    const std::string encoded = JSONBox::encode(record);
    EXPECT_EQ(encoded, R"({"action":"rename","adapter":"finder","id":"u1","payload":"eyJhIjoxfQD/","summary":"Rename 2 files"})");
    EXPECT_EQ(JSONBox::decode<UndoRecord>(encoded), record);

    // Empty strings are still written as "", because the reader refuses a record whose field is
    // missing.
    const UndoRecord empty{"u2", "", "runtime", "restore", ""};
    EXPECT_EQ(JSONBox::encode(empty), R"({"action":"restore","adapter":"runtime","id":"u2","payload":"","summary":""})");
    EXPECT_EQ(JSONBox::decode<UndoRecord>(JSONBox::encode(empty)), empty);
}

// The sentences separate three levels: text that doesn't parse, JSON that is not an object, and a
// single field. A null in a required field counts as the wrong type, not as missing. Base64 is
// read strictly: "abc" is not a multiple of four characters, and a line break after valid text is
// refused too.
TEST(JSONBoxTest, UndoRecordRefusesMissingMistypedAndBadPayloads) {
    struct Case { std::string_view json, sentence; };
    const Case cases[] = {
        {R"({"action":"a","adapter":"b","id":"c","summary":"d"})", R"(The "payload" field is missing.)"},
        {R"({"action":"a","adapter":"b","id":"c","payload":null,"summary":"d"})", R"(The "payload" field has the wrong type.)"},
        {R"({"action":"a","adapter":"b","id":"c","payload":"abc","summary":"d"})", R"(The "payload" field is not valid Base64.)"},
        {R"({"action":"a","adapter":"b","id":"c","payload":"YQ==\n","summary":"d"})", R"(The "payload" field is not valid Base64.)"},
        {R"({"action":"a","adapter":"b","id":7,"payload":"","summary":"d"})", R"(The "id" field has the wrong type.)"},
        {R"({"adapter":"b","id":"c","payload":"","summary":"d"})", R"(The "action" field is missing.)"},
        {R"(["action"])", "The record is not a JSON object."},
        {R"({"action":"a",)", "The data is not valid JSON."},
        {"", "The data is not valid JSON."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(failureOf([&] { JSONBox::decode<UndoRecord>(c.json); }), c.sentence);
    }
    // Keys in any order and unknown keys are fine.
    EXPECT_EQ(JSONBox::decode<UndoRecord>(R"({"summary":"d","payload":"YQ==","id":"c","extra":[1],"adapter":"b","action":"a"})"),
              (UndoRecord{"c", "d", "b", "a", "a"}));
}

TEST(JSONBoxTest, FieldReadersAreStrictAboutRequiredAndLenientAboutOptional) {
    const SamplePayload full{"n", -3, 0.5, HostKind::keynote, {"/a", "/b"}, {{"x", 1}, {"y", 9'000'000'000}}, "note", "\x01\x02"};
    const std::string encoded = JSONBox::encode(full);
    EXPECT_EQ(encoded, R"({"bytes":"AQI=","count":-3,"kind":"keynote","name":"n","note":"note","paths":["/a","/b"],)"
                       R"("scale":0.5,"sizes":{"x":1,"y":9000000000}})");
    EXPECT_EQ(JSONBox::decode<SamplePayload>(encoded), full);

    // Kept without its braces so that the cases below can append a field. The scale is written as
    // the integer 2 and must still be read as a double.
    const std::string base = R"("name":"n","count":1,"scale":2,"kind":"other","paths":[],"sizes":{})";
    const SamplePayload plain{"n", 1, 2, HostKind::other, {}, {}, std::nullopt, std::nullopt};
    EXPECT_EQ(JSONBox::decode<SamplePayload>("{" + base + "}"), plain);
    // For an optional field null means the same as no key, unlike the null name in the cases
    // below.
    EXPECT_EQ(JSONBox::decode<SamplePayload>("{" + base + R"(,"note":null,"bytes":null})"), plain);

    struct Case { std::string extra, sentence; };
    const Case cases[] = {
        {R"("note":5)", R"(The "note" field has the wrong type.)"},           // optional, but mistyped
        {R"("bytes":"%%%%")", R"(The "bytes" field is not valid Base64.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        EXPECT_EQ(failureOf([&] { JSONBox::decode<SamplePayload>("{" + base + "," + c.extra + "}"); }), c.sentence);
    }

    // Replacing one required field at a time with a wrong value.
    const Case wrong[] = {
        {R"("count":1.5)", R"(The "count" field has the wrong type.)"},         // no silent rounding
        {R"("count":true)", R"(The "count" field has the wrong type.)"},
        {R"("count":4294967296)", R"(The "count" field has the wrong type.)"},  // beyond 32 bits
        {R"("count":"1")", R"(The "count" field has the wrong type.)"},
        {R"("scale":"2")", R"(The "scale" field has the wrong type.)"},
        {R"("kind":"Keynote")", R"(The "kind" field holds an unknown value.)"},
        {R"("kind":1)", R"(The "kind" field has the wrong type.)"},
        {R"("paths":["/a",2])", R"(The "paths" field has the wrong type.)"},
        {R"("paths":"/a")", R"(The "paths" field has the wrong type.)"},
        {R"("sizes":{"x":"1"})", R"(The "sizes" field has the wrong type.)"},
        {R"("name":null)", R"(The "name" field has the wrong type.)"},
    };
    // Left to itself, the JSON library would convert 1.5 and true to the integer 1, and
    // 4294967296, which is 2 to the power 32, would wrap to 0 in 32 bits. These cases hold the
    // readers to refusing such values.
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.extra);
        // Parsed afresh for each case, so that only one field is wrong at a time.
        auto object = nlohmann::json::parse("{" + base + "}");
        const auto replacement = nlohmann::json::parse("{" + c.extra + "}");
        // Replaces the value under the existing key. Appending the text, as above, would give the
        // object the same key twice.
        object.update(replacement);
        EXPECT_EQ(failureOf([&] { JSONBox::decode<SamplePayload>(JSONBox::encodeJson(object)); }), c.sentence);
    }
}

// The JSON library writes infinity and NaN as null, which would lose the number silently and make
// the required field unreadable later. Encoding therefore fails at once.
TEST(JSONBoxTest, NumbersWithoutAJsonFormAreNotWritten) {
    SamplePayload payload{"n", 1, std::numeric_limits<double>::infinity(), HostKind::other, {}, {}, {}, {}};
    EXPECT_EQ(failureOf([&] { JSONBox::encode(payload); }), "Kestrune can't write a number that is not finite.");
    payload.scale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(JSONBox::encode(payload), KestruneError);
    // The bad number sits in an object inside an array, so the check has to search nested values
    // and not just the top level.
    EXPECT_THROW(JSONBox::encodeJson(nlohmann::json::array({1.0, {{"x", -std::numeric_limits<double>::infinity()}}})),
                 KestruneError);
}

}  // namespace
}  // namespace kestrune
