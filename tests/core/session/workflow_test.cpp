/*
 * These tests fix the JSON form of workflow steps and of their undo records, both passing through
 * `JSONBox`. Payloads are arbitrary bytes, so they travel as base64 text inside the JSON. Encoding
 * is compared byte for byte. Decoding must ignore keys it does not know, yet throw `KestruneError`
 * when a required field is missing, has the wrong type or holds bad base64.
 */
#include "core/session/workflow.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/json_box.h"

namespace kestrune {
namespace {

TEST(WorkflowTest, StepsKeepTheirExpectedCountOnlyWhenThereIsOne) {
    // The second payload gives its length because the literal starts with a zero byte, at which a
    // plain C string would end. Its two bytes 00 FF become "AP8=" in base64.
    const WorkflowPayload payload{{
        {"Rename 3 files", "finder", "rename", R"({"renames":[]})", 3},
        {"Bold the prices", "indesign", "bold", std::string("\0\xff", 2), std::nullopt},  // any bytes
    }};
    const auto bytes = JSONBox::encode(payload);
    // Keys come out in alphabetical order, and a step without a count has no `expectedCount` key
    // at all rather than a null one.
    EXPECT_EQ(bytes, R"({"steps":[{"action":"rename","adapter":"finder","expectedCount":3,"payload":"eyJyZW5hbWVzIjpbXX0=",)"
                     R"("title":"Rename 3 files"},{"action":"bold","adapter":"indesign","payload":"AP8=","title":"Bold the prices"}]})");
    EXPECT_EQ(JSONBox::decode<WorkflowPayload>(bytes), payload);
}

TEST(WorkflowTest, PayloadsReadStrictlyButIgnoreUnknownKeys) {
    // "e30=" is base64 for the two bytes "{}".
    const std::string step = R"({"action":"rename","adapter":"finder","payload":"e30=","title":"Rename"})";
    struct Case {
        std::string bytes;
        bool reads;
    };
    // A null `expectedCount` reads like an absent one, but the string "3" and the fraction 1.5 are
    // refused rather than converted.
    const Case cases[] = {
        {R"({"steps":[)" + step + "]}", true},
        {R"({"steps":[)" + step + R"(],"version":2})", true},                                   // an unknown key
        {R"({"steps":[{"action":"rename","adapter":"finder","payload":"e30=","title":"Rename","note":1}]})", true},
        {R"({"steps":[{"action":"a","adapter":"b","payload":"e30=","title":"t","expectedCount":null}]})", true},
        {R"({})", false},                                                                        // no steps
        {R"({"steps":{}})", false},
        {R"({"steps":[{"action":"rename","adapter":"finder","payload":"not base64!","title":"Rename"}]})", false},
        {R"({"steps":[{"action":"rename","adapter":"finder","payload":"e30","title":"Rename"}]})", false},  // unpadded
        {R"({"steps":[{"action":"rename","adapter":"finder","title":"Rename"}]})", false},
        {R"({"steps":[{"adapter":"finder","payload":"e30=","title":"Rename"}]})", false},
        {R"({"steps":[{"action":"rename","adapter":"finder","payload":"e30=","title":7}]})", false},
        {R"({"steps":[{"action":"a","adapter":"b","payload":"e30=","title":"t","expectedCount":"3"}]})", false},
        {R"({"steps":[{"action":"a","adapter":"b","payload":"e30=","title":"t","expectedCount":1.5}]})", false},
        {R"([])", false},
    };
    for (const auto& c : cases) {
        // The trace names the input in a failure message, since the expectations below would print
        // the same expression for each case.
        SCOPED_TRACE(c.bytes);
        if (c.reads) EXPECT_NO_THROW((void)JSONBox::decode<WorkflowPayload>(c.bytes));
        else EXPECT_THROW((void)JSONBox::decode<WorkflowPayload>(c.bytes), KestruneError);
    }
}

TEST(WorkflowTest, UndoRecordsComeBackInTheOrderTheyWereApplied) {
    // The last record has an empty payload, which must survive the round trip as well.
    const WorkflowUndoPayload payload{{
        {"u1", "Undo the rename", "finder", "rename", R"({"moves":[]})"},
        {"u2", "Undo the bold", "indesign", "bold", "rows"},
        {"u3", "Undo the footer", "keynote", "moveFooter", ""},
    }};
    const auto bytes = JSONBox::encode(payload);
    EXPECT_EQ(JSONBox::decode<WorkflowUndoPayload>(bytes), payload);
    // Undo records live under "records", so a document with "steps" lacks the required list even
    // though that list is empty.
    EXPECT_THROW((void)JSONBox::decode<WorkflowUndoPayload>(R"({"steps":[]})"), KestruneError);
    // Only the payload is at fault here: "%%" is not base64, while the other fields are well
    // formed.
    EXPECT_THROW((void)JSONBox::decode<WorkflowUndoPayload>(
                     R"({"records":[{"id":"u1","summary":"s","adapter":"finder","action":"rename","payload":"%%"}]})"),
                 KestruneError);
}

}  // namespace
}  // namespace kestrune
