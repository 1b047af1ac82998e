/*
 * Pins down the JSON form of the learning records in both directions. Sample records shared by the
 * tests are dumped with their keys in field order, parsed again from that text and decoded by
 * JsonFields, so what is checked is what would come back from stored bytes. Decoding is strict: a
 * missing key, a null or a value of another JSON type throws KestruneError, while an unknown key
 * is ignored. The route names of procedures are matched just as exactly.
 */
#include "core/learning/learning_records.h"

#include "core/model/json_fields.h"
#include "platform/kestrune_error.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

// The samples are filled by position, so a field moved or inserted in a record hands these values
// to other keys. Neighbouring fields of one type would still compile; the exact bytes in the first
// test are what shows such a shift.
const ExecutionTrace trace{"STYLE", "Pages", "com.apple.iWork.Pages", "scripting", {"execute_script", "press"}, {}, 1, "passed", 1200, 2, 1,
                           false};
const AppMemory appMemory{"com.apple.iWork.Pages", "Pages", {"scripting", "file"}, {"user correction"}};
const TaskMemory taskMemory{"STYLE", "com.apple.iWork.Pages", "find a text class, then change typography", "scripting", 3, 800};
const FailureMemory failureMemory{"RENAME", "com.apple.finder", "accessibility", "failed", "scripting"};
const SkillCandidate candidate{"STYLE", "com.apple.iWork.Pages", "Pages", "scripting", "promoted", 3};
const KeptIntent keptIntent{"bold headings", "com.apple.iWork.Pages", "style headings bold", 3, 1, 9000, 0, "passed"};
const StudioNote note{"Chapter 3 is the draft"};
const GenomeRecord genomeRecord{"com.microsoft.VSCode",
                                {"Electron", {"document model", "filesystem"}, {"scripting"}, "not observed", "file on disk"}};

// Each record is written with its keys in field order, and read back equal.
TEST(LearningRecordsTest, WritesTheKeysInFieldOrderAndReadsThemBack) {
    struct Case {
        // Has to be ordered_json, which keeps the order of insertion. A plain nlohmann::json sorts
        // its keys, and the field order could not be seen in the dump.
        nlohmann::ordered_json json;
        std::string bytes;
    };
    const Case cases[] = {
        {trace,
         R"({"operation":"STYLE","application":"Pages","bundleID":"com.apple.iWork.Pages","rung":"scripting",)"
         R"("actions":["execute_script","press"],"errors":[],"replans":1,"verification":"passed","latencyMs":1200,)"
         R"("modelCalls":2,"uiActions":1,"userUndo":false})"},
        {appMemory, R"({"bundleID":"com.apple.iWork.Pages","appName":"Pages","interfaces":["scripting","file"],"knownIssues":["user correction"]})"},
        {taskMemory,
         R"({"operation":"STYLE","bundleID":"com.apple.iWork.Pages","approach":"find a text class, then change typography",)"
         R"("rung":"scripting","seen":3,"fastestMs":800})"},
        {failureMemory, R"({"operation":"RENAME","bundleID":"com.apple.finder","method":"accessibility","because":"failed","better":"scripting"})"},
        {candidate,
         R"({"operation":"STYLE","bundleID":"com.apple.iWork.Pages","appName":"Pages","rung":"scripting","status":"promoted","seen":3})"},
        {keptIntent,
         R"({"objective":"bold headings","bundleID":"com.apple.iWork.Pages","text":"style headings bold","steps":3,"modelCalls":1,)"
         R"("latencyMs":9000,"replans":0,"verification":"passed"})"},
        {note, R"({"text":"Chapter 3 is the draft"})"},
        {genomeRecord,
         R"({"bundleID":"com.microsoft.VSCode","genome":{"rendering":"Electron","observability":["document model","filesystem"],)"
         R"("control":["scripting"],"undo":"not observed","documents":"file on disk"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.json.dump(), c.bytes);

    // Goes through text into a plain json, whose keys are sorted, so decoding must find them by
    // name and not by position. The parameter's type is a const reference, which decay_t strips to
    // name the record type to decode.
    const auto reread = [](const auto& record) {
        return JsonFields::decode<std::decay_t<decltype(record)>>(nlohmann::json::parse(nlohmann::ordered_json(record).dump()));
    };
    EXPECT_EQ(reread(trace), trace);
    EXPECT_EQ(reread(appMemory), appMemory);
    EXPECT_EQ(reread(taskMemory), taskMemory);
    EXPECT_EQ(reread(failureMemory), failureMemory);
    EXPECT_EQ(reread(candidate), candidate);
    EXPECT_EQ(reread(keptIntent), keptIntent);
    EXPECT_EQ(reread(note), note);
    EXPECT_EQ(reread(genomeRecord), genomeRecord);
}

// Takes away each key of the record in turn, then sets it to null and to a value of the wrong
// JSON type: every one of them makes the record unreadable.
template <class T>
void expectEveryKeyRequired(const T& record) {
    const nlohmann::json whole = nlohmann::json::parse(nlohmann::ordered_json(record).dump());
    // The loop walks whole while only copies are changed, so the iteration stays valid and a
    // refusal can have just one cause.
    for (const auto& [key, value] : whole.items()) {
        SCOPED_TRACE(key);
        auto lacking = whole;
        lacking.erase(key);
        EXPECT_THROW(JsonFields::decode<T>(lacking), KestruneError);
        auto emptied = whole;
        emptied[key] = nullptr;
        EXPECT_THROW(JsonFields::decode<T>(emptied), KestruneError);
        auto mistyped = whole;
        // Picks a type the key cannot have: a text becomes the number 5, and anything else becomes
        // the text "5". So latencyMs 1200, userUndo false, the actions list and the nested genome
        // object all turn into a text.
        mistyped[key] = value.is_string() ? nlohmann::json(5) : nlohmann::json("5");
        EXPECT_THROW(JsonFields::decode<T>(mistyped), KestruneError);
    }
    auto extra = whole;
    // The double braces build an object, {"field":1}, so the unknown key holds a nested value
    // rather than a plain one.
    extra["later"] = {{"field", 1}};
    EXPECT_EQ(JsonFields::decode<T>(extra), record);  // a key the record does not know is passed over
}

TEST(LearningRecordsTest, EveryKeyIsRequiredWithItsType) {
    expectEveryKeyRequired(trace);
    expectEveryKeyRequired(appMemory);
    expectEveryKeyRequired(taskMemory);
    expectEveryKeyRequired(failureMemory);
    expectEveryKeyRequired(candidate);
    expectEveryKeyRequired(keptIntent);
    expectEveryKeyRequired(note);
    expectEveryKeyRequired(genomeRecord);
    // The call above removes or replaces genome only as a whole. Passing the inner record makes
    // the template walk its own five keys, from rendering to documents.
    expectEveryKeyRequired(genomeRecord.genome);
    // The nested genome is as strict as a genome on its own.
    auto json = nlohmann::json::parse(nlohmann::ordered_json(genomeRecord).dump());
    json["genome"].erase("undo");
    EXPECT_THROW(JsonFields::decode<GenomeRecord>(json), KestruneError);
}

TEST(LearningRecordsTest, IntegersAreWholeNumbersAndListsHoldTexts) {
    struct Case {
        const char* key;
        nlohmann::json value;
    };
    // The number for replans is 2^63, one more than the largest signed 64-bit value,
    // 9223372036854775807. The value 5.0 keeps its floating-point type in nlohmann::json, so it is
    // refused by its type although it equals 5.
    const Case cases[] = {
        {"latencyMs", 2.5},                           // a fraction is not rounded
        {"latencyMs", 5.0},                           // nor is a whole number written as a fraction
        {"uiActions", true},                          // a Boolean is no count
        {"replans", 9223372036854775808u},            // beyond a signed 64-bit count
        {"actions", "execute_script"},                // a text is not a list of one
        {"errors", {1}},                              // a list of other things is no list of texts
        {"userUndo", 0},                              // nor is a number a Boolean
    };
    for (const auto& c : cases) {
        // The parentheses make the right side a std::string first; c.key + " = " alone would add
        // two pointers and not compile.
        SCOPED_TRACE(c.key + (" = " + c.value.dump()));
        auto json = nlohmann::json::parse(nlohmann::ordered_json(trace).dump());
        json[c.key] = c.value;
        EXPECT_THROW(JsonFields::decode<ExecutionTrace>(json), KestruneError);
    }
}

TEST(LearningRecordsTest, ProcedureRoutesHaveTheirExactRawValues) {
    struct Case {
        std::string_view raw;
        std::optional<ProcedureRoute> route;
    };
    const Case cases[] = {
        {"known", ProcedureRoute::known}, {"similar", ProcedureRoute::similar}, {"novel", ProcedureRoute::novel},
        {"Known", std::nullopt},          {"known ", std::nullopt},             {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(procedureRouteFromRaw(c.raw), c.route);
        // Texts that match no route have nothing to write back, so only the three known names are
        // checked in both directions.
        if (c.route) {
            EXPECT_EQ(rawValue(*c.route), c.raw);
        }
    }
}

}  // namespace
}  // namespace kestrune
