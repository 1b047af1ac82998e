/*
 * Encodes payload structs and compares the JSON with expected text, decodes that JSON back to an
 * equal struct, and feeds hand-written JSON to the decoder to see what it accepts. Bad input goes
 * through failureOf, so the exact sentence of each failure is compared. Optional members run
 * through all three tests: an unset one leaves no key in the text, and a missing key reads back as
 * unset.
 */
#include "core/adapters/finder/finder_payloads.h"

#include <gtest/gtest.h>

#include "core/model/json_box.h"
#include "fakes/failure_sentence.h"

namespace kestrune {
namespace {

using namespace FinderAdapter;

TEST(FinderPayloadsTest, WritesTheFieldNamesAsKeys) {
    const MovePayload rename{.moves = {{"/m/a.mp3", "/m/b.mp3"}}, .skipped = {"c.mp3"}, .createDirectory = {}};
    // Comparing parsed values ignores key order and spacing, so a mismatch here means wrong names
    // or values; the plain string comparison below also fixes the order.
    EXPECT_EQ(nlohmann::json::parse(JSONBox::encode(rename)),
              nlohmann::json::parse(R"({"moves":[{"from":"/m/a.mp3","to":"/m/b.mp3"}],"skipped":["c.mp3"]})"));
    // Keys come out sorted, so a rename payload reads "moves" before "skipped".
    EXPECT_EQ(JSONBox::encode(rename), R"({"moves":[{"from":"/m/a.mp3","to":"/m/b.mp3"}],"skipped":["c.mp3"]})");

    // Empty lists are still written as [], because the decoder requires those keys, while an unset
    // createDirectory is left out altogether.
    const MovePayload collect{.moves = {}, .skipped = {}, .createDirectory = "/w/PDFs"};
    EXPECT_EQ(nlohmann::json::parse(JSONBox::encode(collect)),
              nlohmann::json::parse(R"({"createDirectory":"/w/PDFs","moves":[],"skipped":[]})"));

    const CombinePayload combine{.inputs = {"/w/a.pdf", "/w/b.pdf"}, .output = "/w/Combined.pdf"};
    EXPECT_EQ(nlohmann::json::parse(JSONBox::encode(combine)),
              nlohmann::json::parse(R"({"inputs":["/w/a.pdf","/w/b.pdf"],"output":"/w/Combined.pdf"})"));

    const ResizePayload resize{.changes = {{"/i/a.png", 4000, 3000, 2000, 1500}}};
    EXPECT_EQ(nlohmann::json::parse(JSONBox::encode(resize)), nlohmann::json::parse(R"({"changes":[
        {"path":"/i/a.png","fromWidth":4000,"fromHeight":3000,"toWidth":2000,"toHeight":1500}]})"));

    // An undo record also carries what its change wrote.
    const CombinePayload combined{.inputs = {"/w/a.pdf"}, .output = "/w/Combined.pdf", .written = WrittenFile{12, "ab12"}};
    // The keys of the nested object are sorted too: "sha256" comes before "size", although the
    // struct is filled as size 12, then hash "ab12".
    EXPECT_EQ(JSONBox::encode(combined), R"({"inputs":["/w/a.pdf"],"output":"/w/Combined.pdf","written":{"sha256":"ab12","size":12}})");
}

TEST(FinderPayloadsTest, ReadsBackWhatItWrites) {
    const MovePayload collect{.moves = {{"/w/a.pdf", "/w/PDFs/a.pdf"}, {"/w/\u00E9.pdf", "/w/PDFs/\u00E9.pdf"}},
                              .skipped = {"b.pdf"}, .createDirectory = "/w/PDFs"};
    EXPECT_EQ(JSONBox::decode<MovePayload>(JSONBox::encode(collect)), collect);
    const CombinePayload combine{.inputs = {"/w/a.png"}, .output = "/w/Images.pdf"};
    EXPECT_EQ(JSONBox::decode<CombinePayload>(JSONBox::encode(combine)), combine);
    // One change has a WrittenFile and the other has none, so both states of the optional must
    // survive within one array.
    const ResizePayload resize{.changes = {{"/i/a.png", 1000, 333, 500, 167, WrittenFile{2048, std::string(64, 'f')}}, {"/i/b.heic", 3, 1, 1, 1}}};
    EXPECT_EQ(JSONBox::decode<ResizePayload>(JSONBox::encode(resize)), resize);
}

TEST(FinderPayloadsTest, RequiresEveryFieldButTheFolderToCreate) {
    EXPECT_EQ(JSONBox::decode<MovePayload>(R"({"moves":[],"skipped":[]})").createDirectory, std::nullopt);
    EXPECT_EQ(JSONBox::decode<MovePayload>(R"({"moves":[],"skipped":[],"createDirectory":null})").createDirectory, std::nullopt);

    struct Case { std::string json, sentence; };
    // The sentence names the innermost key at fault: a move without "to" reports "to", not
    // "moves". An array element has no key of its own, so the 3 in "skipped" is reported under
    // "skipped".
    const Case moves[] = {
        {R"({"moves":[]})", "The \"skipped\" field is missing."},
        {R"({"skipped":[]})", "The \"moves\" field is missing."},
        {R"({"moves":[{"from":"/a"}],"skipped":[]})", "The \"to\" field is missing."},
        {R"({"moves":[],"skipped":[3]})", "The \"skipped\" field has the wrong type."},
        {R"({"moves":[],"skipped":[],"createDirectory":7})", "The \"createDirectory\" field has the wrong type."},
    };
    for (const auto& c : moves) EXPECT_EQ(failureOf([&] { JSONBox::decode<MovePayload>(c.json); }), c.sentence) << c.json;
    EXPECT_EQ(failureOf([] { JSONBox::decode<CombinePayload>(R"({"inputs":[]})"); }), "The \"output\" field is missing.");
    // The string "12" is not converted to a number.
    EXPECT_EQ(failureOf([] { JSONBox::decode<CombinePayload>(R"({"inputs":[],"output":"/o.pdf","written":{"size":"12","sha256":"ab"}})"); }),
              "The \"size\" field has the wrong type.");
    EXPECT_EQ(JSONBox::decode<CombinePayload>(R"({"inputs":[],"output":"/o.pdf"})").written, std::nullopt);
    // A fractional 1.5 is refused rather than cut or rounded to a whole pixel.
    EXPECT_EQ(failureOf([] { JSONBox::decode<ResizePayload>(R"({"changes":[{"path":"/a","fromWidth":1,"fromHeight":1,"toWidth":1.5,"toHeight":1}]})"); }),
              "The \"toWidth\" field has the wrong type.");
    // A combine payload is not a move payload: a plan whose action and payload disagree is refused.
    EXPECT_EQ(failureOf([] { JSONBox::decode<MovePayload>(R"({"inputs":[],"output":"/o.pdf"})"); }),
              "The \"moves\" field is missing.");
}

}  // namespace
}  // namespace kestrune
