/*
 * Checks the records of the procedure store in memory, without touching the disk. ProcedureStep
 * admits registered skills alone, and the same check applies whether a step is constructed or
 * decoded from JSON. The product records must survive a round trip with every key present and of
 * the right type. The last tests follow older learning records through LegacyProcedures, which
 * turns them into procedures when their steps are all skills and otherwise holds them with their
 * text unchanged.
 */
#include "core/planning/procedures/product.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "core/planning/procedures/legacy_procedures.h"
#include "platform/json_text.h"

namespace kestrune {
namespace {

using Product::ProcedureStep;

TEST(ProductTest, StepsHoldOnlyRegisteredSkillsTrimmed) {
    EXPECT_EQ(ProcedureStep(" finder.rename\n").skillID(), "finder.rename");
    EXPECT_EQ(ProcedureStep("indesign.program").skillID(), "indesign.program");
    // The refusals cover text of the wrong shape, such as "finder" and "finder.rename;", and
    // well-formed names that are not registered, such as "writing.unknown" and "finder.Rename",
    // whose capital alone makes it a different name.
    for (const char* refused : {"", "finder.Rename", "finder", "perform", "finder.rename;", "tell application", "writing.unknown"}) {
        SCOPED_TRACE(refused);
        try {
            ProcedureStep step(refused);
            ADD_FAILURE() << "made the step " << step.skillID();
        } catch (const KestruneError& error) {
            EXPECT_EQ(error.sentence(), "That step is not a registered skill.");
        }
    }
}

TEST(ProductTest, RecordsStartAtTheCurrentSchemaAndAnUnknownStatus) {
    EXPECT_EQ(Product::Procedure{}.schemaVersion, 1);
    EXPECT_EQ(Product::ProcedureFile{}.schemaVersion, 1);
    EXPECT_EQ(Product::Execution{}.schemaVersion, 1);
    // A result built without a status must not read as a success, so the default is "unknown"
    // until someone sets it.
    EXPECT_EQ(Product::ExecutionResult{.executionID = "e1"}.status, "unknown");
    EXPECT_EQ((Product::VerificationResult{.executionID = "e1", .observation = "x"}.status), "unknown");
    // Every list holds a different value, so a compiled intent that mixed up constraints, checks
    // and verify would not compare equal.
    const IntentIR compiled{.objective = "move", .constraints = {"c"}, .checks = {"k"}, .execute = {"MOVE"}, .verify = {"v"}};
    EXPECT_EQ(Product::Intent::compiled(compiled, "com.adobe.InDesign", "Adobe InDesign"),
              (Product::Intent{1, "move", {"c"}, {"k"}, {"v"}, "com.adobe.InDesign", "Adobe InDesign"}));  // no execute list
}

// Each record's JSON, as written: keys are the field names, and every one of them is required.
template <class Record>
void expectStrictRoundTrip(const Record& record, const std::string& written) {
    // nlohmann::json sorts object keys by name, so the expected text lists them alphabetically
    // whatever the order of the fields in the record.
    const auto encoded = JsonText::dump(nlohmann::json(record));
    EXPECT_EQ(encoded, written);
    const auto json = *JsonText::parse(encoded);
    EXPECT_EQ(JsonFields::decode<Record>(json), record);
    auto extra = json;
    extra["later"] = true;  // unknown keys are ignored
    EXPECT_EQ(JsonFields::decode<Record>(extra), record);
    for (const auto& [key, value] : json.items()) {
        SCOPED_TRACE(key);
        // A fresh copy for each key, so exactly one key is missing or mistyped at a time and each
        // is shown to be required by itself.
        auto without = json;
        without.erase(key);
        EXPECT_THROW(JsonFields::decode<Record>(without), KestruneError);
        auto mistyped = json;
        // The replacement has to differ in type from the original: a string becomes the number 7,
        // while numbers and lists become the string "seven".
        mistyped[key] = value.is_string() ? nlohmann::json(7) : nlohmann::json("seven");
        EXPECT_THROW(JsonFields::decode<Record>(mistyped), KestruneError);
    }
}

TEST(ProductTest, RecordsRoundTripWithEveryKeyRequired) {
    const Product::Procedure procedure{1, "rename.com.apple.finder", "com.apple.finder", "Finder",
                                       {ProcedureStep("finder.rename"), ProcedureStep("finder.resize")}};
    // A step is written as an object with a skillID, not as a bare string, so decoding can tell it
    // from a held step.
    expectStrictRoundTrip(procedure, R"({"application":"Finder","bundleID":"com.apple.finder","id":"rename.com.apple.finder",)"
                                     R"("schemaVersion":1,"steps":[{"skillID":"finder.rename"},{"skillID":"finder.resize"}]})");
    // Held steps are bare strings because they may name things that are no skill, such as
    // "compiled".
    const Product::HeldRecord held{"style.x", "x", "X", {"execute_script", "compiled"}};
    expectStrictRoundTrip(held, R"({"application":"X","bundleID":"x","id":"style.x","steps":["execute_script","compiled"]})");
    expectStrictRoundTrip(Product::ProcedureFile{1, {procedure}, {held}},
                          R"({"held":[{"application":"X","bundleID":"x","id":"style.x","steps":["execute_script","compiled"]}],)"
                          R"("procedures":[{"application":"Finder","bundleID":"com.apple.finder","id":"rename.com.apple.finder",)"
                          R"("schemaVersion":1,"steps":[{"skillID":"finder.rename"},{"skillID":"finder.resize"}]}],"schemaVersion":1})");
    // checks is empty on purpose: it must still be written as [], and leaving the key out must
    // still be refused.
    expectStrictRoundTrip(Product::Intent{1, "move", {"c"}, {}, {"v"}, "b", "A"},
                          R"({"application":"A","bundleID":"b","checks":[],"constraints":["c"],"objective":"move",)"
                          R"("schemaVersion":1,"verify":["v"]})");
    expectStrictRoundTrip(Product::Execution{1, "e1", "p1", {"finder.rename"}},
                          R"({"id":"e1","procedureID":"p1","schemaVersion":1,"skillIDs":["finder.rename"]})");
    expectStrictRoundTrip(Product::ExecutionResult{"e1", "passed"}, R"({"executionID":"e1","status":"passed"})");
    expectStrictRoundTrip(Product::VerificationResult{"e1", "failed", "no frame"},
                          R"({"executionID":"e1","observation":"no frame","status":"failed"})");
}

TEST(ProductTest, DecodingAStepChecksTheSkill) {
    const auto read = [](std::string_view skillID) {
        auto json = *JsonText::parse(R"({"schemaVersion":1,"id":"p","bundleID":"b","application":"A","steps":[]})");
        // The nested braces make an object with one key, {"skillID": ...}, which is the shape a
        // stored step has.
        json["steps"].push_back({{"skillID", skillID}});
        return JsonFields::decode<Product::Procedure>(json);
    };
    EXPECT_EQ(read("  glyphs.rename ").steps, std::vector{ProcedureStep("glyphs.rename")});
    try {
        (void)read("glyphs.unknown");
        ADD_FAILURE() << "read an unregistered step";
    } catch (const KestruneError& error) {
        // The sentence is the one the constructor gives, so the reason reaches the caller without
        // being replaced by a general decoding error.
        EXPECT_EQ(error.sentence(), "That step is not a registered skill.");
    }
    // The skill is registered, but a bare string is not the stored form of a step and is refused.
    auto notAnObject = *JsonText::parse(R"({"schemaVersion":1,"id":"p","bundleID":"b","application":"A","steps":["finder.rename"]})");
    EXPECT_THROW((void)JsonFields::decode<Product::Procedure>(notAnObject), KestruneError);
}

TEST(LegacyProceduresTest, ConvertsRecordsWhoseStepsAreAllSkillsAndHoldsTheRest) {
    struct Case {
        std::vector<std::string> steps;
        std::optional<std::vector<std::string>> accepted;
    };
    // An empty list converts to an empty list here, since no step was refused.
    // LegacyProcedures::file decides differently: further down, record "c" without steps is held.
    const Case cases[] = {
        {{}, std::vector<std::string>{}},
        {{"finder.rename", " finder.resize\t"}, std::vector<std::string>{"finder.rename", "finder.resize"}},
        {{"finder.rename", "execute_script"}, std::nullopt},  // one refusal refuses all
        {{"compiled"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.steps));
        const auto steps = LegacyProcedures::skillSteps(c.steps);
        // This must stop the test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(steps.has_value(), c.accepted.has_value());
        if (!steps) continue;
        std::vector<std::string> ids;
        for (const auto& step : *steps) ids.push_back(step.skillID());
        EXPECT_EQ(ids, *c.accepted);
    }

    const auto record = [](std::string id, std::vector<std::string> steps) {
        return Procedure{.id = std::move(id),
                         .verb = "RENAME",
                         .object = "objects",
                         .property = "RENAME",
                         .appName = "Finder",
                         .bundleID = "com.apple.finder",
                         .parameters = {"rename"},
                         .executor = "scripting",
                         .steps = std::move(steps),
                         .stage = "trusted",
                         .attempts = 3,
                         .successes = 2,
                         .medianLatencyMs = 900,
                         .undos = 0};
    };
    // The records that convert and those that do not alternate, which shows that each list keeps
    // the input order: "a" and "d" become procedures, "b" and "c" are held.
    const auto file = LegacyProcedures::file({record("a", {" finder.rename "}), record("b", {"finder.rename", "press"}),
                                              record("c", {}), record("d", {"finder.resize"})});
    // "b" is held with both of its steps, including "finder.rename", so nothing of a record is
    // lost when only part of it could be converted. The step of "a" loses its spaces.
    const Product::ProcedureFile expected{
        1,
        {{1, "a", "com.apple.finder", "Finder", {ProcedureStep("finder.rename")}},
         {1, "d", "com.apple.finder", "Finder", {ProcedureStep("finder.resize")}}},
        {{"b", "com.apple.finder", "Finder", {"finder.rename", "press"}}, {"c", "com.apple.finder", "Finder", {}}},
    };
    EXPECT_EQ(file, expected);
}

TEST(LegacyProceduresTest, ReadsTheLearningEnginesRecordWithEveryKeyRequired) {
    // The keys stand in the order of the record's fields, not sorted, because the text is also
    // compared with what is written back.
    const std::string text = R"({"id":"style.com.adobe.InDesign","verb":"SET_PROPERTY","object":"TEXT","property":"FONT_STYLE",)"
                             R"("appName":"Adobe InDesign","bundleID":"com.adobe.InDesign","parameters":["target_role","font_style"],)"
                             R"("executor":"scripting","steps":["execute_script"],"stage":"tested","attempts":4,"successes":3,)"
                             R"("medianLatencyMs":1200,"undos":1})";
    const auto json = *JsonText::parse(text);
    const auto record = JsonFields::decode<Procedure>(json);
    EXPECT_EQ(record, (Procedure{"style.com.adobe.InDesign", "SET_PROPERTY", "TEXT", "FONT_STYLE", "Adobe InDesign", "com.adobe.InDesign",
                                 {"target_role", "font_style"}, "scripting", {"execute_script"}, "tested", 4, 3, 1200, 1}));
    // Written back in the same key order the learning engine writes.
    EXPECT_EQ(JsonText::dumpOrdered(nlohmann::ordered_json(record)), text);
    for (const auto& [key, value] : json.items()) {
        SCOPED_TRACE(key);
        auto without = json;
        without.erase(key);
        EXPECT_THROW((void)JsonFields::decode<Procedure>(without), KestruneError);
    }
    // nlohmann's own conversion to an integer would turn 1.5 into 1 without an error. Decoding
    // must refuse the fraction, so a damaged count is not silently accepted.
    auto fraction = json;
    fraction["attempts"] = 1.5;
    EXPECT_THROW((void)JsonFields::decode<Procedure>(fraction), KestruneError);
}

}  // namespace
}  // namespace kestrune
