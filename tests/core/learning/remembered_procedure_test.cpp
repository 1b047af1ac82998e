#include "core/learning/remembered_procedure.h"

#include "core/learning/learning_files.h"
#include "core/model/host_context.h"
#include "core/planning/procedures/procedure.h"
#include "core/planning/procedures/product.h"
#include "platform/files.h"

#include "fakes/fake_clock.h"
#include "fakes/temp_folder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using LearningEngine::LockedFolder;

constexpr std::string_view foo = "com.Foo.Bar";

ExecutionTrace traceOf(std::string operation, std::string verification, std::int64_t latencyMs, std::string bundleID = std::string(foo),
                       std::vector<std::string> tools = {"execute_script"}, std::string rung = "scripting") {
    return {.operation = std::move(operation),
            .application = "Bar",
            .bundleID = std::move(bundleID),
            .rung = std::move(rung),
            .actions = std::move(tools),
            .errors = {},
            .replans = 0,
            .verification = std::move(verification),
            .latencyMs = latencyMs,
            .modelCalls = 0,
            .uiActions = 0,
            .userUndo = false};
}

// The learning folder as the study leaves it: each finished task appended to the traces, then its
// procedure remembered under the engine's lock.
class Studies {
public:
    const std::filesystem::path& folder() const { return folder_.root(); }
    std::filesystem::path operator/(std::string_view name) const { return folder_ / name; }

    void study(const ExecutionTrace& trace, std::string appName = "Bar", std::string bundleID = std::string(foo)) {
        traces_.push_back(trace);
        const LockedFolder files(folder());
        LearningEngine::rememberProcedure(trace.operation, HostContext::make(std::move(bundleID), std::move(appName)), trace.rung,
                                          trace.actions, traces_, files);
    }
    std::vector<Procedure> procedures() const { return LockedFolder(folder()).read<Procedure>(LearningEngine::proceduresFile).records; }

private:
    TempFolder folder_;
    std::vector<ExecutionTrace> traces_;
};

Procedure renameIn(std::string bundleID, std::string appName, std::string stage, std::int64_t attempts, std::int64_t successes,
                   std::int64_t median, std::int64_t undos) {
    return {.id = "rename." + bundleID,
            .verb = "RENAME",
            .object = "objects",
            .property = "RENAME",
            .appName = std::move(appName),
            .bundleID = bundleID,
            .parameters = {"rename"},
            .executor = "scripting",
            .steps = {"execute_script"},
            .stage = std::move(stage),
            .attempts = attempts,
            .successes = successes,
            .medianLatencyMs = median,
            .undos = undos};
}

TEST(RememberedProcedureTest, RecountsTheProcedureFromTheTracesAfterEveryStudy) {
    Studies studies;
    struct Step {
        std::int64_t latencyMs;
        std::string stage;
        std::int64_t median;  // the upper middle of the successes' times
    };
    const Step passed[] = {{300, "candidate", 300}, {100, "tested", 300}, {200, "verified", 200}, {400, "verified", 300}};
    std::int64_t count = 0;
    for (const auto& step : passed) {
        SCOPED_TRACE(step.latencyMs);
        studies.study(traceOf("RENAME", "passed", step.latencyMs));
        ++count;
        EXPECT_EQ(studies.procedures(), (std::vector{renameIn(std::string(foo), "Bar", step.stage, count, count, step.median, 0)}));
    }

    // A failure is one more attempt; a task the user undid is an attempt and an undo, but neither a
    // success nor a time, however fast it was.
    studies.study(traceOf("RENAME", "failed", 5));
    EXPECT_EQ(studies.procedures(), (std::vector{renameIn(std::string(foo), "Bar", "verified", 5, 4, 300, 0)}));
    auto undone = traceOf("RENAME", "passed", 1);
    undone.userUndo = true;
    studies.study(undone);
    const auto sixth = renameIn(std::string(foo), "Bar", "verified", 6, 4, 300, 1);
    EXPECT_EQ(studies.procedures(), std::vector{sixth});

    // Another application gets its own record after the first; another operation too, and a task
    // without tools names its rung as the one step. Neither changes the first record's counts.
    studies.study(traceOf("RENAME", "passed", 50, "com.Foo.Baz"), "Baz", "com.Foo.Baz");
    studies.study(traceOf("STYLE", "unknown", 70, std::string(foo), {}, "discover"));
    const Procedure style{.id = "style.com.Foo.Bar",
                          .verb = "SET_PROPERTY",
                          .object = "TEXT",
                          .property = "FONT_STYLE",
                          .appName = "Bar",
                          .bundleID = std::string(foo),
                          .parameters = {"target_role", "font_style"},
                          .executor = "discover",
                          .steps = {"discover"},
                          .stage = "none",
                          .attempts = 1,
                          .successes = 0,
                          .medianLatencyMs = 0,
                          .undos = 0};
    const auto baz = renameIn("com.Foo.Baz", "Baz", "candidate", 1, 1, 50, 0);
    EXPECT_EQ(studies.procedures(), (std::vector{sixth, baz, style}));

    // The next study replaces the record whole and in its place: the context's name is taken, the
    // bundle identifier is trimmed, and the stage is recounted with the candidates, so it can fall.
    Files::writeAtomically(studies / "candidates.json",
                           R"([{"operation":"RENAME","bundleID":"com.Foo.Bar","appName":"Bar","rung":"scripting","status":"discarded","seen":4}])");
    studies.study(traceOf("RENAME", "passed", 60), "Bar 2", " com.Foo.Bar\n");
    EXPECT_EQ(studies.procedures(), (std::vector{renameIn(std::string(foo), "Bar 2", "none", 7, 5, 200, 1), baz, style}));
}

TEST(RememberedProcedureTest, WithoutATraceOfTheOperationInTheApplicationNoFileIsTouched) {
    struct Case {
        const char* name;
        ExecutionTrace trace;
        std::string bundleID;
    };
    const Case cases[] = {
        {"another operation", traceOf("MOVE", "passed", 10), std::string(foo)},
        {"another application", traceOf("RENAME", "passed", 10, "com.Foo.Baz"), std::string(foo)},
        {"another letter case", traceOf("RENAME", "passed", 10, "com.foo.bar"), std::string(foo)},
        {"the operation in lower case", traceOf("rename", "passed", 10), std::string(foo)},
        {"a blank bundle identifier", traceOf("RENAME", "passed", 10, ""), " \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder missing, undecodable;
        undecodable.file("procedures.json", "[{\"id\":");
        for (const auto* folder : {&missing, &undecodable}) {
            const LockedFolder files(folder->root());
            LearningEngine::rememberProcedure("RENAME", HostContext::make(c.bundleID, "Bar"), "scripting", {}, {c.trace}, files);
        }
        EXPECT_TRUE(std::filesystem::is_empty(missing.root()));
        // Not read either: a file that does not decode would have been moved aside by a rewrite.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(undecodable.root()), {}), 1);
        EXPECT_EQ(Files::read(undecodable / "procedures.json"), "[{\"id\":");
    }
}

TEST(RememberedProcedureTest, AProceduresFileThatDoesNotDecodeIsMovedAsideBeforeTheRewrite) {
    Studies studies;
    const std::string damaged = R"([{"id":"rename.com.Foo.Bar","verb":"RENAME"}])";
    Files::writeAtomically(studies / "procedures.json", damaged);
    studies.study(traceOf("RENAME", "passed", 300));
    EXPECT_EQ(studies.procedures(), (std::vector{renameIn(std::string(foo), "Bar", "candidate", 1, 1, 300, 0)}));
    std::vector<std::optional<std::string>> others;
    for (const auto& entry : std::filesystem::directory_iterator(studies.folder()))
        if (entry.path().filename() != "procedures.json") others.push_back(Files::read(entry.path()));
    EXPECT_EQ(others, std::vector<std::optional<std::string>>{damaged});
}

// The procedures store reads the file once, as its older form, with every key required: a record
// whose steps are all skills becomes a stored procedure, any other is held as it was.
TEST(RememberedProcedureTest, TheProceduresStoreMigratesTheFileAsWritten) {
    Studies studies;
    studies.study(traceOf("RENAME", "passed", 300));
    studies.study(traceOf("STYLE", "passed", 200, std::string(foo), {"indesign.bold"}, "compiled"));
    FakeClock clock;
    const auto migrated = Product::migrate(studies.folder(), clock);
    EXPECT_EQ(migrated.procedures,
              (std::vector{Product::Procedure{.id = "style.com.Foo.Bar",
                                              .bundleID = std::string(foo),
                                              .application = "Bar",
                                              .steps = {Product::ProcedureStep("indesign.bold")}}}));
    EXPECT_EQ(migrated.held, (std::vector{Product::HeldRecord{"rename.com.Foo.Bar", std::string(foo), "Bar", {"execute_script"}}}));
    EXPECT_EQ(Product::load(studies.folder()), migrated);
}

}  // namespace
}  // namespace kestrune
