/*
 * Tables for the choice between a stored procedure, the planner and the model, with checks of what
 * that choice rests on and of how results are judged. Procedures are written as JSON into a
 * temporary data folder, where ExecutionEngine and ProcedureMatcher read them back, and
 * compatibility states recorded in the same folder can rule one out. Each case checks the choice,
 * match and covers against the same store, since they answer different questions. The last tests
 * cover IntentResolver, which is given no folder, and VerificationEngine, which turns a script's
 * text into a status.
 */
#include "core/session/execution_engine.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/planning/procedures/verification_engine.h"
#include "core/release/compatibility_store.h"
#include "core/session/intent_resolver.h"
#include "core/session/procedure_matcher.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"

namespace kestrune {
namespace {

using Choice = ExecutionEngine::Choice;
using Product::ProcedureStep;

// One stored procedure as "procedures.v1.json" holds it.
std::string procedure(std::string_view id, std::string_view bundleID, std::vector<std::string_view> skills) {
    // Joins the text by hand without escaping, so identifiers must not contain quotation marks or
    // backslashes. The application is Finder for whatever bundle is passed; matching goes by
    // bundle identifier.
    std::string steps;
    for (const auto skill : skills) steps += std::string(steps.empty() ? "" : ",") + R"({"skillID":")" + std::string(skill) + R"("})";
    return R"({"schemaVersion":1,"id":")" + std::string(id) + R"(","bundleID":")" + std::string(bundleID) +
           R"(","application":"Finder","steps":[)" + steps + "]}";
}

std::string storeOf(const std::vector<std::string>& procedures) {
    std::string list;
    for (const auto& one : procedures) list += (list.empty() ? "" : ",") + one;
    return R"({"schemaVersion":1,"held":[],"procedures":[)" + list + "]}";
}

// The in-memory twin of procedure(): schema version, application and steps must agree with that
// JSON, or no registered choice would compare equal.
Product::Procedure stored(std::string id, std::string bundleID, std::vector<std::string_view> skills) {
    std::vector<ProcedureStep> steps;
    for (const auto skill : skills) steps.emplace_back(skill);
    return {1, std::move(id), std::move(bundleID), "Finder", std::move(steps)};
}

// A request becomes a registered choice when it is known, its plan is a single intent, and a
// compatible stored procedure for the same application holds the planned skill. An unknown
// request, a failed plan or an incompatible procedure gives the model; the rest goes to the
// planner.
TEST(ExecutionEngineTest, ChoosesTheRoadAndMatchesStoredProcedures) {
    const auto finder = HostContext::make("com.apple.finder", "Finder");
    const std::string renames = "Rename these files by number";  // the planner's finder.rename
    const auto own = procedure("rename.finder", "com.apple.finder", {"finder.rename"});
    // finder.rename is its second step, which shows that a match looks past the first. Stored
    // before own, it also wins over it.
    const auto byResize = procedure("resize.finder", "com.apple.finder", {"finder.resize", "finder.rename"});
    // Only the case of one letter in the bundle identifier differs, and that is enough to miss:
    // the identifiers are compared exactly.
    const auto otherCase = procedure("rename.Finder", "com.apple.Finder", {"finder.rename"});
    const auto otherApp = procedure("rename.pages", "com.apple.iWork.Pages", {"finder.rename"});
    // finder.shred is not a registered skill. One such step makes the whole file count as
    // unusable, so own stored beside it does not match either.
    const auto noSkill = procedure("shred.finder", "com.apple.finder", {"finder.shred"});
    const PlanResult several{std::vector<Intent>{{"finder.rename", {}, ""}, {"finder.resize", {}, ""}}};

    struct Case {
        std::string label;
        std::optional<std::string> store;            // procedures.v1.json, or none
        std::optional<std::string> compatibility;    // the state recorded for the first procedure's id
        std::string request;
        bool known;
        std::optional<PlanResult> plan;              // decide on this plan instead of planning the request
        Choice choice;
        std::optional<std::string> matched, covered;  // ids of match("finder.rename") and covers(request)
    };
    const Case cases[] = {
        {"not known: the model, whatever is stored", storeOf({own}), std::nullopt, renames, false, std::nullopt, Choice::model(),
         "rename.finder", "rename.finder"},
        {"known and stored", storeOf({own}), std::nullopt, renames, true, std::nullopt,
         Choice::registered(stored("rename.finder", "com.apple.finder", {"finder.rename"})), "rename.finder", "rename.finder"},
        {"incompatible", storeOf({own}), "INCOMPATIBLE", renames, true, std::nullopt, Choice::model(), "rename.finder",
         "rename.finder"},
        {"needs validation", storeOf({own}), "NEEDS_VALIDATION", renames, true, std::nullopt,
         Choice::registered(stored("rename.finder", "com.apple.finder", {"finder.rename"})), "rename.finder", "rename.finder"},
        {"the earlier of two, the step anywhere", storeOf({byResize, own}), std::nullopt, renames, true, std::nullopt,
         Choice::registered(stored("resize.finder", "com.apple.finder", {"finder.resize", "finder.rename"})), "resize.finder",
         "resize.finder"},
        {"another application, or a bundle identifier in other letter case", storeOf({otherApp, otherCase}), std::nullopt, renames,
         true, std::nullopt, Choice::planner(), std::nullopt, std::nullopt},
        {"no store", std::nullopt, std::nullopt, renames, true, std::nullopt, Choice::planner(), std::nullopt, std::nullopt},
        {"a store that is not JSON", "{\"schemaVersion\":1,", std::nullopt, renames, true, std::nullopt, Choice::planner(),
         std::nullopt, std::nullopt},
        {"one unregistered step hides the whole store", storeOf({own, noSkill}), std::nullopt, renames, true, std::nullopt,
         Choice::planner(), std::nullopt, std::nullopt},
        {"a planner failure", storeOf({own}), std::nullopt, "thank you", true, std::nullopt, Choice::model(), "rename.finder",
         std::nullopt},
        {"several intents never run a procedure", storeOf({own}), std::nullopt, renames, true, several, Choice::planner(),
         "rename.finder", "rename.finder"},
        {"a tool that is no skill", storeOf({own}), std::nullopt, renames, true, PlanResult{Intent{"perform", {}, ""}},
         Choice::planner(), "rename.finder", "rename.finder"},
        {"a tool accepted after trimming", storeOf({own}), std::nullopt, renames, true, PlanResult{Intent{" finder.rename\n", {}, ""}},
         Choice::registered(stored("rename.finder", "com.apple.finder", {"finder.rename"})), "rename.finder", "rename.finder"},
        {"a failure plan", storeOf({own}), std::nullopt, renames, true, PlanResult{PlanResult::Failure{"No."}}, Choice::model(),
         "rename.finder", "rename.finder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDataHome home;
        const auto folder = home.assistantFolder();
        Files::ensureFolder(folder);
        if (c.store) Files::writeAtomically(folder / "procedures.v1.json", *c.store);
        if (c.compatibility) {
            if (*c.compatibility == "INCOMPATIBLE") {
                CompatibilityStore::record("rename.finder", "com.apple.finder", "14.4", 1, false, folder);
            } else {
                // note puts the procedure on record first; markNeedsValidation is given just the
                // bundle identifier and has to find it there.
                CompatibilityStore::note("rename.finder", "com.apple.finder", "14.4", 1, folder);
                CompatibilityStore::markNeedsValidation("com.apple.finder", folder);
            }
            // Guards the setup: without the intended state, the case would test something else.
            ASSERT_EQ(CompatibilityStore::state("rename.finder", folder), c.compatibility);
        }
        // decide starts from a finished plan and is not given known, so the cases with a plan
        // leave the planner's reading of the request out of the choice.
        const auto choice = c.plan ? ExecutionEngine::decide(*c.plan, finder, folder)
                                   : ExecutionEngine::choose(c.request, finder, folder, c.known);
        EXPECT_EQ(choice, c.choice);
        const auto matched = ProcedureMatcher::match("com.apple.finder", "finder.rename", folder);
        EXPECT_EQ(matched ? std::optional(matched->id) : std::nullopt, c.matched);
        // covers plans the request itself, whatever plan the case supplies. That is why "thank
        // you" finds nothing here while match, given the skill by name, still finds rename.finder.
        const auto covered = ProcedureMatcher::covers(c.request, finder, folder);
        EXPECT_EQ(covered ? std::optional(covered->id) : std::nullopt, c.covered);
    }
}

TEST(ExecutionEngineTest, ChoicesAreEqualOnlyForTheSameProcedure) {
    const auto a = stored("a", "com.apple.finder", {"finder.rename"});
    auto b = a;
    // Same id, one step more: equality has to compare the steps as well, not just the id.
    b.steps.emplace_back("finder.resize");
    EXPECT_EQ(Choice::registered(a), Choice::registered(a));
    EXPECT_NE(Choice::registered(a), Choice::registered(b));
    EXPECT_NE(Choice::planner(), Choice::model());
}

// The verb "Move" becomes the action "move" with its own success check. An empty request falls
// back to "change" and a general check, and an empty context leaves both application fields empty.
TEST(ExecutionEngineTest, ResolvesTheCompiledIntentForTheApplication) {
    const auto context = HostContext::make("com.adobe.InDesign", "Adobe InDesign");
    EXPECT_EQ(IntentResolver::resolve("Move the product photos to their own layer", context),
              (Product::Intent{1, "move", {}, {}, {"matched_objects == moved_objects"}, "com.adobe.InDesign", "Adobe InDesign"}));
    EXPECT_EQ(IntentResolver::resolve("", HostContext{}), (Product::Intent{1, "change", {}, {}, {"result_matches_request"}, "", ""}));
}

// Blank text is unknown and replaced by a fixed phrase; other text is trimmed and kept. Failure
// shows as a leading "error", a "status: error" on a later line too, or "couldn't", in either
// letter case, while "no errors" passes because the word does not lead.
TEST(VerificationEngineTest, JudgesTheReadBackText) {
    struct Case {
        std::string observation, status, kept;
    };
    const Case cases[] = {
        {" \n\t \n", "unknown", "script status only"},
        {"", "unknown", "script status only"},
        {"Status: ERROR: no frame", "failed", "Status: ERROR: no frame"},
        {"Errors found: 0", "failed", "Errors found: 0"},  // begins with "error"
        {"  \nERROR", "failed", "ERROR"},
        {"I couldn't find the layer", "failed", "I couldn't find the layer"},
        {"I COULDN'T find the layer", "failed", "I COULDN'T find the layer"},
        {"I couldn\u2019t find the layer", "passed", "I couldn\u2019t find the layer"},  // only the straight apostrophe
        {"moved 3 frames", "passed", "moved 3 frames"},
        {"\n  Moved 3 Frames\n", "passed", "Moved 3 Frames"},
        {"no errors", "passed", "no errors"},
        {"status: ok\nstatus: error later", "failed", "status: ok\nstatus: error later"},
        {"\xff\xfe", "passed", "\xff\xfe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.observation);
        EXPECT_EQ(VerificationEngine::judge("run-7", c.observation), (Product::VerificationResult{"run-7", c.status, c.kept}));
    }
}

}  // namespace
}  // namespace kestrune
