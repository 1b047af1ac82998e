/*
 * Checks what the learning engine answers from a folder of JSON records, and how an undo takes a
 * learned task back. The queries read task, candidate, failure, intent and trace files, while an
 * undo rewrites traces, intents, candidates and procedures and corrects the relation ledger. Both
 * go through a lock on the folder, and the helpers below use the same lock for a moment at a time.
 * The mark on the trace has to be kept before anything else is taken back. Whole folders are
 * compared byte by byte where nothing may change, and the last tests run readers, updates and
 * undos at the same time.
 */
#include "core/learning/learned_hints.h"

#include "core/learning/learning_files.h"
#include "core/learning/learning_rules.h"
#include "core/learning/learning_rules_internal.h"
#include "core/learning/relation_ledger.h"
#include "core/model/host_context.h"
#include "core/planning/procedures/procedure.h"
#include "platform/files.h"

#include "fakes/file_faults.h"
#include "fakes/read_while_updating.h"
#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"

#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using LearningEngine::LockedFolder;
using LearningEngine::Stored;
using namespace std::chrono_literals;

// Identifiers are compared with their letter case: records under "com.adobe.indesign" are those of
// another application in the tests below.
constexpr std::string_view inDesign = "com.adobe.InDesign";
constexpr std::string_view pages = "com.apple.iWork.Pages";

// The pattern text is that of STYLE even when another operation is given, so a RENAME memory made
// here cannot be used to check the wording of a pattern. `seen` is the count that brief prints, as
// in "(3 times)".
TaskMemory taskOf(std::string rung, std::int64_t seen, std::string operation = "STYLE", std::string bundleID = std::string(inDesign)) {
    return {std::move(operation), std::move(bundleID), LearningEngine::abstract("STYLE"), std::move(rung), seen, 800};
}

// The application's name and the closing number stay the same whatever is passed, so two
// candidates made here differ by operation, identifier, rung and status alone.
SkillCandidate candidateOf(std::string rung, std::string status, std::string operation = "STYLE", std::string bundleID = std::string(inDesign)) {
    return {std::move(operation), std::move(bundleID), "InDesign", std::move(rung), std::move(status), 3};
}

// An empty `better` means that no better method is known. The hint then ends with the advice to
// try the next available way instead of naming one.
FailureMemory failureOf(std::string method, std::string better, std::string operation = "STYLE", std::string bundleID = std::string(inDesign)) {
    return {std::move(operation), std::move(bundleID), std::move(method), "failed", std::move(better)};
}

// Errors are filled for "failed" alone; a passed or an unknown trace has none. The undo flag
// starts out false, so a true one found later was set by an undo.
ExecutionTrace traceOf(std::string operation, std::string rung, std::string verification, std::string bundleID = std::string(inDesign),
                       std::string application = "Adobe InDesign 2025") {
    // Worked out before `verification` is moved into the trace, after which its text could no
    // longer be relied on.
    const bool failed = verification == "failed";
    return {.operation = std::move(operation),
            .application = std::move(application),
            .bundleID = std::move(bundleID),
            .rung = std::move(rung),
            .actions = {"inspect_app", "execute_script"},
            .errors = failed ? std::vector<std::string>{"failed"} : std::vector<std::string>{},
            .replans = 0,
            .verification = std::move(verification),
            .latencyMs = 1200,
            .modelCalls = 2,
            .uiActions = 0,
            .userUndo = false};
}

// Passed by default, because winning answers with passed intents. The numbers are the same for
// each intent, so tests tell intents apart by objective, text, application and verification.
KeptIntent intentOf(std::string objective, std::string text, std::string verification = "passed", std::string bundleID = std::string(inDesign)) {
    return {std::move(objective), std::move(bundleID), std::move(text), 3, 2, 1200, 0, std::move(verification)};
}

// The lock is a temporary and is gone before the function returns, so the query that follows can
// take it. A failed ASSERT leaves this function and not the calling test, which then goes on with
// the failure recorded.
template <class T>
void store(const std::filesystem::path& folder, std::string_view name, const std::vector<T>& records) {
    Stored<T> list{records};
    ASSERT_TRUE(LockedFolder(folder).write(name, list));
}

// Reads through the engine's own decoding, so tests that use it compare records and not their
// spelling in the file. Use filesOf where the bytes themselves must stay the same.
template <class T>
std::vector<T> stored(const std::filesystem::path& folder, std::string_view name) {
    return LockedFolder(folder).read<T>(name).records;
}

// Every file of the folder by name, with its bytes.
std::map<std::string, std::optional<std::string>> filesOf(const std::filesystem::path& folder) {
    // Walks the folder itself, so a file that was added or removed shows in a comparison as well
    // as a changed one. A file that cannot be read keeps its name with no content.
    std::map<std::string, std::optional<std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files[entry.path().filename().string()] = Files::read(entry.path());
    return files;
}

// The count is that of the task memory, and its noun follows it: 3 gives "(3 times)", 1 gives "(1
// time)" and 0 gives "(0 times)".
const std::string knownScripting3 =
    "Known pattern: STYLE means find a text class, then change typography. It has succeeded through scripting (3 times). Prefer that "
    "path, then read the result.";

// Each row fills three files and puts both questions. For familiar a way must have been seen at
// least once and not be discarded. For brief there are up to two sentences joined by a newline: a
// fast path or else a known pattern, and after it the newest failure.
TEST(LearnedHintsTest, FamiliarAndBriefReadTheMemoriesOfTheOperation) {
    struct Case {
        std::string name, operation;
        std::vector<TaskMemory> tasks;
        std::vector<SkillCandidate> candidates;
        // Stored oldest first. In the row with three failures the last one, through accessibility,
        // is the one brief speaks of. A later failure of another application does not take its
        // place.
        std::vector<FailureMemory> failures;
        // No value means that the query has to stay silent, which is not the same as an empty
        // text.
        std::optional<std::string> familiar, brief;
    };
    const std::vector<Case> cases{
        {"nothing stored", "STYLE", {}, {}, {}, std::nullopt, std::nullopt},
        {"a known pattern seen three times", "STYLE", {taskOf("scripting", 3), taskOf("accessibility", 1)}, {}, {}, "scripting", knownScripting3},
        {"seen once",
         "STYLE",
         {taskOf("file", 1)},
         {candidateOf("file", "experimental")},
         {},
         "file",
         "Known pattern: STYLE means find a text class, then change typography. It has succeeded through file (1 time). Prefer that path, "
         "then read the result."},
        {"seen twice",
         "STYLE",
         {taskOf("accessibility", 2)},
         {},
         {},
         "accessibility",
         "Known pattern: STYLE means find a text class, then change typography. It has succeeded through accessibility (2 times). Prefer "
         "that path, then read the result."},
        // A failure discarded the first way: familiar names the next one, while brief offers no
        // pattern at all rather than an older one.
        {"a discarded first rung",
         "STYLE",
         {taskOf("scripting", 3), taskOf("accessibility", 1)},
         {candidateOf("scripting", "discarded")},
         {},
         "accessibility",
         std::nullopt},
        {"a discarded later rung",
         "STYLE",
         {taskOf("scripting", 3), taskOf("accessibility", 1)},
         {candidateOf("accessibility", "discarded")},
         {},
         "scripting",
         knownScripting3},
        {"a promoted candidate gives the fast path and no pattern",
         "RENAME",
         {taskOf("scripting", 4, "RENAME")},
         {candidateOf("file", "experimental", "RENAME"), candidateOf("scripting", "promoted", "RENAME")},
         {},
         "scripting",
         "Fast path: RENAME in this application is promoted through scripting. Use it, then read the result."},
        // The newest failure speaks, with or without a better method.
        {"the newest failure has no better method",
         "STYLE",
         {taskOf("scripting", 3)},
         {},
         {failureOf("file", "scripting"), failureOf("scripting", "RENAME"), failureOf("accessibility", "")},
         "scripting",
         knownScripting3 + "\nA previous accessibility attempt failed. Try the next way that is actually available."},
        {"a failure alone",
         "STYLE",
         {},
         {},
         {failureOf("accessibility", "scripting"), failureOf("file", "scripting", "STYLE", std::string(pages))},
         std::nullopt,
         "A previous accessibility attempt failed. scripting was the better method."},
        {"the fast path and a failure",
         "STYLE",
         {taskOf("scripting", 3)},
         {candidateOf("scripting", "promoted")},
         {failureOf("accessibility", "scripting")},
         "scripting",
         "Fast path: STYLE in this application is promoted through scripting. Use it, then read the result.\nA previous accessibility "
         "attempt failed. scripting was the better method."},
        {"a task memory never seen is not familiar", "STYLE", {taskOf("scripting", 0)}, {}, {}, std::nullopt,
         "Known pattern: STYLE means find a text class, then change typography. It has succeeded through scripting (0 times). Prefer that "
         "path, then read the result."},
        // Other applications and operations, and other letter cases, are other memories.
        {"other memories",
         "STYLE",
         {taskOf("scripting", 3, "RENAME"), taskOf("scripting", 3, "style"), taskOf("scripting", 3, "STYLE", std::string(pages)),
          taskOf("scripting", 3, "STYLE", "com.adobe.indesign")},
         {candidateOf("scripting", "promoted", "RENAME"), candidateOf("scripting", "Promoted")},
         {failureOf("file", "", "RENAME")},
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // An empty list is written as well, so "nothing stored" stands for files without records
        // and not for missing files.
        store(folder.root(), "tasks.json", c.tasks);
        store(folder.root(), "candidates.json", c.candidates);
        store(folder.root(), "failures.json", c.failures);
        // Taken after the three writes and compared after both queries, as asking may not add,
        // remove or rewrite a file.
        const auto before = filesOf(folder.root());
        EXPECT_EQ(LearningEngine::familiar(inDesign, c.operation, folder.root()), c.familiar);
        EXPECT_EQ(LearningEngine::brief(inDesign, c.operation, folder.root()), c.brief);
        EXPECT_EQ(filesOf(folder.root()), before);
    }
}

TEST(LearnedHintsTest, TheQueriesTrimTheBundleIdentifierAndABlankOneKnowsNothing) {
    // Takes the place of the data home that a Learning::Folder() without a path leads to, so a
    // stray write would land here, where the last line of the test looks for it.
    TempDataHome home;
    TempFolder folder;
    // The four files together hold an answer for each of the five queries, so one that failed to
    // trim the identifier would come back empty-handed.
    store(folder.root(), "tasks.json", std::vector{taskOf("scripting", 3)});
    store(folder.root(), "candidates.json", std::vector{candidateOf("scripting", "promoted")});
    store(folder.root(), "intents.json", std::vector{intentOf("Italicize the captions", "style captions italic")});
    store(folder.root(), "traces.json", std::vector{traceOf("STYLE", "scripting", "passed")});
    const auto trimmed = "\t" + std::string(inDesign) + " \n";
    EXPECT_EQ(LearningEngine::familiar(trimmed, "STYLE", folder.root()), "scripting");
    EXPECT_NE(LearningEngine::brief(trimmed, "STYLE", folder.root()), std::nullopt);
    EXPECT_EQ(LearningEngine::winning(trimmed, "Italicize the captions", folder.root()), "style captions italic");
    EXPECT_TRUE(LearningEngine::promoted(trimmed, "STYLE", folder.root()));
    EXPECT_TRUE(LearningEngine::encountered(trimmed, folder.root()));

    // A blank bundle identifier answers at once, even while another thread holds the lock, and
    // reads, writes and makes nothing.
    const auto before = filesOf(folder.root());
    // Held by this thread while another one asks. A query that went for the lock would block, so
    // getting the answers shows that a blank identifier is turned away earlier. The optional
    // allows the lock to be released before the end of the scope.
    std::optional<LockedFolder> held(std::in_place, folder.root());
    auto answered = std::async(std::launch::async, [&] {
        int answers = 0;
        // The last entry is not ASCII: a no-break space and a line separator count as blank too.
        for (const auto* blank : {"", "  ", "\n\t", "\u00A0\u2028"}) {
            for (const auto& directory : {Learning::Folder(folder.root()), Learning::Folder()}) {
                // Each query that answers adds one. A total of 0 therefore covers 4 blanks × 2
                // folders × 5 queries = 40 questions; noteUndo has no answer to add and is judged
                // by the files it leaves alone.
                answers += LearningEngine::familiar(blank, "STYLE", directory).has_value();
                answers += LearningEngine::brief(blank, "STYLE", directory).has_value();
                answers += LearningEngine::winning(blank, "Italicize the captions", directory).has_value();
                answers += LearningEngine::promoted(blank, "STYLE", directory);
                answers += LearningEngine::encountered(blank, directory);
                LearningEngine::noteUndo(blank, directory);
            }
        }
        return answers;
    });
    const bool ready = answered.wait_for(30s) == std::future_status::ready;
    // Released before the assertion, because the future made by std::async waits in its
    // destructor. Leaving the test with the lock still held would make it hang on a blocked query
    // instead of reporting the failure.
    held.reset();
    ASSERT_TRUE(ready) << "a blank bundle identifier waited for the lock";
    EXPECT_EQ(answered.get(), 0);
    EXPECT_EQ(filesOf(folder.root()), before);
    EXPECT_FALSE(std::filesystem::exists(home.assistantFolder()));
}

TEST(LearnedHintsTest, WinningAnswersThePassedIntentOfTheTrimmedObjective) {
    TempFolder folder;
    // Two InDesign intents share one objective, so the undone one has to be passed over for the
    // kept one. The Pages intent with the same objective comes later in the list and would show up
    // if the application were not compared.
    store(folder.root(), "intents.json",
          std::vector{
              intentOf("Italicize the captions", "first, since undone", "undone"),
              intentOf("Italicize the captions", "the kept one"),
              intentOf("Italicize the captions", "of Pages", "passed", std::string(pages)),
              intentOf("Bold the headings", "bold headings"),
              intentOf("Caf\u00E9 menu", "the menu"),
          });
    struct Case {
        std::string objective;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"Italicize the captions", "the kept one"},
        {"  Italicize the captions\n", "the kept one"},  // surrounding white space is trimmed
        {"italicize the captions", std::nullopt},        // letter case is never folded
        {"Italicize  the captions", std::nullopt},
        {"Bold the headings", "bold headings"},
        {"Cafe\u0301 menu", "the menu"},                  // either spelling of the accent
        {"Set the margins", std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.objective);
        EXPECT_EQ(LearningEngine::winning(inDesign, c.objective, folder.root()), c.text);
    }
    EXPECT_EQ(LearningEngine::winning("com.apple.finder", "Bold the headings", folder.root()), std::nullopt);
    // Asking about a folder that does not exist gives no answer, and the next line checks that it
    // does not make the folder either.
    EXPECT_EQ(LearningEngine::winning(inDesign, "Bold the headings", folder / "missing"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    // An intents file that does not decode keeps nothing, and is left where it is.
    folder.file("intents.json", R"([{"objective":"Bold the headings","bundleID":"com.adobe.InDesign","text":"bold headings"}])");
    EXPECT_EQ(LearningEngine::winning(inDesign, "Bold the headings", folder.root()), std::nullopt);
}

// The two facts the difficulty class reads: any studied task makes an application encountered,
// while only the success rule's promotion makes an operation promoted.
TEST(LearnedHintsTest, EncounteredAfterAnyStudyAndPromotedOnlyAfterPromotion) {
    TempFolder folder;
    EXPECT_FALSE(LearningEngine::encountered(inDesign, folder.root()));
    // The one stored trace is of a failed task and of another operation than the one promoted
    // below, and it is enough: encountered does not ask how the work went.
    store(folder.root(), "traces.json", std::vector{traceOf("RENAME", "scripting", "failed")});
    EXPECT_TRUE(LearningEngine::encountered(inDesign, folder.root()));
    EXPECT_FALSE(LearningEngine::encountered(pages, folder.root()));
    EXPECT_FALSE(LearningEngine::encountered("com.adobe.indesign", folder.root()));

    const auto success = traceOf("STYLE", "scripting", "passed");
    // Says yes to each question, which leaves the number of successes as the one thing that
    // decides about promotion.
    const Learning::InterfaceTest open = [](std::string_view, std::string_view) { return true; };
    for (int count = 1; count <= 3; ++count) {
        // Asked before each success is recorded, so the answer must be no with 0, 1 and 2
        // successes on file and turns to yes after the third.
        EXPECT_FALSE(LearningEngine::promoted(inDesign, "STYLE", folder.root())) << "before success " << count;
        // Taken after the query and released at the end of each round. recordSuccess does not
        // receive a folder but the lock its caller already holds.
        const LockedFolder files(folder.root());
        LearningEngine::recordSuccess(success, files, open);
    }
    EXPECT_TRUE(LearningEngine::promoted(inDesign, "STYLE", folder.root()));
    // RENAME has a trace in this folder, but a trace promotes nothing.
    EXPECT_FALSE(LearningEngine::promoted(inDesign, "RENAME", folder.root()));
    EXPECT_FALSE(LearningEngine::promoted(pages, "STYLE", folder.root()));
    EXPECT_FALSE(LearningEngine::promoted(inDesign, "style", folder.root()));
}

// The learning folder after three tasks in InDesign, S1 and S2 passed and S3 unknown, and one in
// Pages, as the study leaves it. S2 kept no intent (its objective was blank), so the application's
// latest passed intent is S1's.
class UndoFolder {
public:
    // The lists declared further down are ready at this point, since the initialisers of all
    // members run before the constructor's body.
    UndoFolder() {
        store(folder(), "traces.json", traces);
        store(folder(), "intents.json", intents);
        store(folder(), "candidates.json", candidates);
        // Recorded in the order of the traces, so that the relation and the trace of a task have
        // the same index. The undo test marks both by that index.
        relate("Italicize the captions", traces[0]);
        relate("", traces[1]);
        relate("Italicize the headings", traces[2]);
        relate("Rename the chapters", traces[3]);
    }
    const std::filesystem::path& folder() const { return folder_.root(); }

    // Constant, because tests take copies and turn those into the state they expect while the
    // fixture keeps the starting point.
    const std::vector<ExecutionTrace> traces{
        traceOf("STYLE", "scripting", "passed"),                                  // S1
        traceOf("RENAME", "accessibility", "passed"),                             // S2
        traceOf("STYLE", "scripting", "unknown"),                                 // S3
        traceOf("RENAME", "accessibility", "passed", std::string(pages), "Pages"),  // another application
    };
    const std::vector<KeptIntent> intents{
        intentOf("Italicize the captions", "italic captions"),
        intentOf("Rename the chapters", "rename chapters", "passed", std::string(pages)),
    };
    // RENAME in InDesign has two ways, a promoted one through accessibility and a discarded one
    // through scripting. Undoing S2 must pick the one whose rung the trace names and must leave
    // the same way of Pages promoted.
    const std::vector<SkillCandidate> candidates{
        candidateOf("scripting", "promoted"),
        candidateOf("accessibility", "promoted", "RENAME"),
        candidateOf("scripting", "discarded", "RENAME"),
        candidateOf("accessibility", "promoted", "RENAME", std::string(pages)),
    };

private:
    void relate(const std::string& objective, const ExecutionTrace& trace) const {
        // The lock is a temporary of this call, so each relation is an update of its own and
        // nothing is held when the test begins.
        RelationLedger::record(HostContext::make(trace.bundleID, trace.application), trace.operation, objective, "none", trace.actions,
                               trace.verification, trace.modelCalls, true, false, LearningEngine::LockedFolder(folder()));
    }
    TempFolder folder_;
};

// Changes an expected copy and not a stored file. These two fields are all that an undo alters in
// a trace; rung, latency and the rest stay as they were.
void markUndone(ExecutionTrace& trace) {
    trace.userUndo = true;
    trace.verification = "undone";
}

// The ledger's counterpart, again for an expected copy: the success turns into a failure, and the
// correction flag records that it was taken back.
void markCorrected(WorkRelation& relation) {
    relation.correction = true;
    relation.verification = "undone";
    relation.outcome = "failure";
}

TEST(LearnedHintsTest, EachUndoTakesBackTheLatestPassedTaskOfTheApplication) {
    UndoFolder undo;
    const auto& folder = undo.folder();
    // The expected state, which the test carries from one undo to the next, so each comparison
    // covers the earlier undos as well.
    auto traces = undo.traces;
    auto intents = undo.intents;
    auto candidates = undo.candidates;
    // Read back as the ledger stored them, so the test has to state just the fields an undo
    // changes and nothing about the others.
    auto relations = RelationLedger::relations(folder);
    ASSERT_EQ(relations.size(), 4u);
    // Compares each list whole, which also catches a change to a record that had to be left alone,
    // such as S3 or the Pages task. The lists are captured by reference, so marks made after this
    // point are seen.
    const auto expectStored = [&] {
        EXPECT_EQ(stored<ExecutionTrace>(folder, "traces.json"), traces);
        EXPECT_EQ(stored<KeptIntent>(folder, "intents.json"), intents);
        EXPECT_EQ(stored<SkillCandidate>(folder, "candidates.json"), candidates);
        EXPECT_EQ(RelationLedger::relations(folder), relations);
    };
    EXPECT_EQ(LearningEngine::winning(inDesign, "Italicize the captions", folder), "italic captions");
    EXPECT_TRUE(LearningEngine::promoted(inDesign, "RENAME", folder));

    // The first undo takes back S2: its trace, the latest passed intent (S1's, of another
    // objective), S2's candidate and the newest successful relation.
    LearningEngine::noteUndo(" " + std::string(inDesign), folder);
    // Index 1 is S2. S3 comes later but is unknown, and the Pages task comes last but belongs to
    // another application, so neither is the latest passed task of InDesign.
    markUndone(traces[1]);
    intents[0].verification = "undone";
    candidates[1].status = "experimental";
    markCorrected(relations[1]);
    expectStored();
    // Worked out from S2 alone: one attempt, no success left and one undo, hence the stage "none".
    // The median latency is 0 although the trace took 1200 ms, as there is no success to measure.
    const auto renamed = Procedure{.id = "rename.com.adobe.InDesign",
                                   .verb = "RENAME",
                                   .object = "objects",
                                   .property = "RENAME",
                                   .appName = "Adobe InDesign 2025",
                                   .bundleID = std::string(inDesign),
                                   .parameters = {"rename"},
                                   .executor = "accessibility",
                                   .steps = {"inspect_app", "execute_script"},
                                   .stage = "none",
                                   .attempts = 1,
                                   .successes = 0,
                                   .medianLatencyMs = 0,
                                   .undos = 1};
    EXPECT_EQ(stored<Procedure>(folder, "procedures.json"), std::vector{renamed});
    EXPECT_EQ(LearningEngine::winning(inDesign, "Italicize the captions", folder), std::nullopt);
    EXPECT_FALSE(LearningEngine::promoted(inDesign, "RENAME", folder));
    // A task memory is not taken back, so the method is still familiar.
    store(folder, "tasks.json", std::vector{taskOf("accessibility", 1, "RENAME")});
    EXPECT_EQ(LearningEngine::familiar(inDesign, "RENAME", folder), "accessibility");

    // The second takes back S1; no passed intent of the application is left to mark.
    LearningEngine::noteUndo(inDesign, folder);
    // With S2 marked, the search reaches index 0 and again passes over the unknown S3 on its way.
    markUndone(traces[0]);
    candidates[0].status = "experimental";
    markCorrected(relations[0]);
    expectStored();
    const auto procedures = stored<Procedure>(folder, "procedures.json");
    ASSERT_EQ(procedures.size(), 2u);
    // The second undo rewrites the same file, and the procedure of the first one has to come
    // through unchanged and keep its place.
    EXPECT_EQ(procedures[0], renamed);
    EXPECT_EQ(procedures[1].id, "style.com.adobe.InDesign");
    EXPECT_EQ(procedures[1].attempts, 2);  // S1 and the unknown S3
    EXPECT_EQ(procedures[1].successes, 0);
    EXPECT_EQ(procedures[1].undos, 1);
    EXPECT_EQ(procedures[1].stage, "none");

    // The third finds no passed task of InDesign: no file changes, and the ledger is not told,
    // though it holds a success of InDesign whose trace a failed write lost.
    RelationLedger::record(HostContext::make(std::string(inDesign), "Adobe InDesign 2025"), "MOVE", "", "none", {}, "passed", 0, false,
                           false, LearningEngine::LockedFolder(folder));
    // Taken after the MOVE relation was recorded, so the comparison covers the undo alone.
    const auto before = filesOf(folder);
    LearningEngine::noteUndo(inDesign, folder);
    EXPECT_EQ(filesOf(folder), before);
}

// Undoing a task sets its way back to experimental, so it is promoted again only by new
// successes; a way that failed stays discarded, so that the passed traces of its rung never count
// for the stage again.
TEST(LearnedHintsTest, AnUndoSetsTheWayBackButLeavesADiscardedOneDiscarded) {
    // Each row differs in the state of one candidate, that of the undone task's own operation and
    // rung; the traces are the same throughout.
    struct Case {
        std::optional<std::string> status;          // of the undone task's candidate; none: there is none
        std::optional<std::string> after;           // none: candidates.json is not rewritten
        // Five passed traces less the undone one leave one through file and three through
        // scripting. With scripting discarded its three do not count, and the single file trace
        // gives "candidate"; otherwise four count and give "verified".
        std::string stageAfter;
    };
    const Case cases[] = {
        {"promoted", "experimental", "verified"},
        {"experimental", "experimental", "verified"},
        {"discarded", std::nullopt, "candidate"},
        {std::nullopt, std::nullopt, "verified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.value_or("no candidate"));
        TempFolder folder;
        // One passed task through "file", then four through "scripting": the undo takes the latest.
        std::vector<ExecutionTrace> traces{traceOf("STYLE", "file", "passed")};
        for (int i = 0; i < 4; ++i) traces.push_back(traceOf("STYLE", "scripting", "passed"));
        store(folder.root(), "traces.json", traces);
        // The RENAME candidate goes in first and the one for file last. Neither matches STYLE
        // through scripting, so both must stay promoted, and the candidate under test is at index
        // 1 when the row has one.
        std::vector<SkillCandidate> candidates{candidateOf("scripting", "promoted", "RENAME")};
        if (c.status) candidates.push_back(candidateOf("scripting", *c.status));
        candidates.push_back(candidateOf("file", "promoted"));
        store(folder.root(), "candidates.json", candidates);
        // Kept as raw bytes: where no state is set back, the file has to be the same to the byte
        // and not just equal once decoded.
        const auto before = Files::read(folder / "candidates.json");

        LearningEngine::noteUndo(inDesign, folder.root());
        if (c.after) {
            candidates[1].status = *c.after;
            EXPECT_EQ(stored<SkillCandidate>(folder.root(), "candidates.json"), candidates);
        } else {
            EXPECT_EQ(Files::read(folder / "candidates.json"), before);
        }
        // The last trace is the fourth one through scripting. It is marked in each row, so a
        // discarded or missing candidate does not keep the undo itself from happening.
        EXPECT_TRUE(stored<ExecutionTrace>(folder.root(), "traces.json").back().userUndo);
        EXPECT_EQ(LearningEngine::stage(inDesign, "STYLE", folder.root()), c.stageAfter);
    }
}

// When the trace's mark cannot be kept nothing else is taken back, so the next undo does not take
// back the same task twice; a traces file that cannot be read now is a folder without passed tasks.
TEST(LearnedHintsTest, AnUndoWhoseTraceCannotBeKeptTakesNothingBack) {
    UndoFolder undo;
    const auto& folder = undo.folder();
    const auto before = filesOf(folder);
    {
        // The marked traces come out one byte shorter; a file may grow no larger than that less
        // one, while the intents, candidates and procedures an undo rewrites would all fit.
        const auto limit = before.at("traces.json")->size() - 2;
        // Guards the setup. An undo makes these files grow a little, as "experimental" is four
        // letters longer than "promoted", and the allowance of 10 shows that they would still fit.
        // If they stay unchanged, the limit on their own size is not the cause.
        for (const auto* name : {"intents.json", "candidates.json"}) ASSERT_LT(before.at(name)->size() + 10, limit) << name;
        // The limit lasts as long as this object. The inner block ends it before the files are
        // read back and the second half of the test begins.
        const auto small = ProcessLimit::fileSize(limit);
        LearningEngine::noteUndo(inDesign, folder);
    }
    EXPECT_EQ(filesOf(folder), before);

    for (const auto& failure : passingFailures("traces.json")) {
        SCOPED_TRACE(failure.label);
        // The failure is in force during this call alone, so the comparison after it can read
        // traces.json again.
        failure.under([&] { LearningEngine::noteUndo(inDesign, folder); });
        EXPECT_EQ(filesOf(folder), before);
    }
}

// Readers see a study's files before or after the whole update: each update alone leaves
// "scripting" familiar and no hint, while the task memories of one beside the candidates of the
// other name another rung and a known pattern.
TEST(LearnedHintsTest, QueriesSeeTheFilesOfAStudyWholeOrNotAtAll) {
    TempFolder folder;
    // The parity of `number` swaps the discarded way. After an even update it is file, and
    // scripting remains. Put its task memories beside the candidates of an odd update, which
    // discard accessibility, and file would no longer be discarded: familiar would name it and
    // brief would offer a pattern.
    const auto update = [&](int number) {
        const auto first = number % 2 == 0 ? "file" : "accessibility";
        Stored<TaskMemory> tasks{{taskOf(first, 1), taskOf("scripting", 1 + number)}};
        Stored<SkillCandidate> candidates{{candidateOf(first, "discarded")}};
        // One lock spans both writes, which is what makes them a single update for a reader.
        // Taking it separately for each file would let a query in between them and show it the
        // mixed pair.
        const LockedFolder files(folder.root());
        EXPECT_TRUE(files.write("tasks.json", tasks));
        EXPECT_TRUE(files.write("candidates.json", candidates));
    };
    // The expected answers are the same after any whole update, so the reader need not know which
    // one it has met.
    readWhileUpdating(60, update, [&] {
        EXPECT_EQ(LearningEngine::familiar(inDesign, "STYLE", folder.root()), "scripting");
        EXPECT_EQ(LearningEngine::brief(inDesign, "STYLE", folder.root()), std::nullopt);
    });
}

// Undos take the engine's lock and then the ledger's; with queries and undos of several
// applications at once, every undo lands and none waits on another for ever.
TEST(LearnedHintsTest, UndosOfSeveralApplicationsAtOnceEachTakeBackTheirTask) {
    TempFolder folder;
    const std::vector<std::string> bundles{"com.example.one", "com.example.two", "com.example.three", "com.example.four"};
    constexpr int tasksEach = 5;
    std::vector<ExecutionTrace> traces;
    // The applications take turns, so the 4 × 5 = 20 traces are interleaved and each undo has to
    // find the latest one of its own application among those of the others.
    for (int i = 0; i < tasksEach; ++i)
        for (const auto& bundleID : bundles) {
            traces.push_back(traceOf("STYLE", "scripting", "passed", bundleID, "App"));
            // Gives each trace its relation, so that each undo has something to correct in the
            // ledger and does go on to the second lock.
            RelationLedger::record(HostContext::make(bundleID, "App"), "STYLE", "", "none", {"execute_script"}, "passed", 1, true, false,
                                   LearningEngine::LockedFolder(folder.root()));
        }
    store(folder.root(), "traces.json", traces);

    // The threads are joined inside a future because join has no time limit, while the future can
    // be waited on for a set time. A deadlock is then reported by the assertion below.
    auto finished = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        for (const auto& bundleID : bundles) {
            // One thread for each application, undoing as often as there are passed tasks of it.
            // No undo is to spare, so a single lost one leaves a trace unmarked.
            threads.emplace_back([&, bundleID] {
                for (int i = 0; i < tasksEach; ++i) LearningEngine::noteUndo(bundleID, folder.root());
            });
            // A reader beside each undoing thread asks the engine and then the ledger, which puts
            // pressure on both locks. The answers are dropped, since what matters is that the
            // calls return.
            threads.emplace_back([&, bundleID] {
                for (int i = 0; i < tasksEach; ++i) {
                    static_cast<void>(LearningEngine::encountered(bundleID, folder.root()));
                    static_cast<void>(RelationLedger::count(folder.root()));
                }
            });
        }
        for (auto& thread : threads) thread.join();
    });
    ASSERT_EQ(finished.wait_for(60s), std::future_status::ready) << "an undo waited for ever";
    // Undos of different applications rewrite the same file. One that wrote back a list read
    // before another's mark was stored would erase that mark and fail here.
    for (const auto& trace : stored<ExecutionTrace>(folder.root(), "traces.json")) EXPECT_TRUE(trace.userUndo);
    for (const auto& relation : RelationLedger::relations(folder.root())) EXPECT_TRUE(relation.correction);
    for (const auto& procedure : stored<Procedure>(folder.root(), "procedures.json")) EXPECT_EQ(procedure.undos, tasksEach);
    // The loop above would also pass on an empty or shortened list, so the number of procedures,
    // one for each application, is checked as well.
    EXPECT_EQ(stored<Procedure>(folder.root(), "procedures.json").size(), bundles.size());
}

}  // namespace
}  // namespace kestrune
