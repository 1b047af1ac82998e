/*
 * Runs KestruneSession from prompt to settled result against fakes for the cloud, adapters,
 * learning, hosts and clock. inspect turns a prompt into a Turn: a refusal, the model's reply by
 * way of the cloud, or a compiled plan or stored procedure that is previewed and, where the risk
 * and mode allow, applied. preview, act and undo pick an adapter by tool or adapter name, and
 * their workflow forms chain several steps and undo in reverse. settleLocal writes finished runs
 * to learning and the release log. Adapter replies are queued under an operation name and consumed
 * in order.
 */
#include "core/session/kestrune_session.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/json_box.h"
#include "core/model/settings_store.h"
#include "core/planning/procedures/product.h"
#include "core/planning/tool_loop/work_memory.h"
#include "core/release/compatibility_store.h"
#include "core/release/release_log.h"
#include "core/runtime/trail.h"
#include "core/session/workflow.h"
#include "fakes/fake_application_hosts.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_installed_applications.h"
#include "fakes/fake_learning.h"
#include "fakes/fake_operating_system.h"
#include "fakes/fake_skill_adapters.h"
#include "fakes/fake_session_cloud.h"
#include "fakes/fake_user_defaults.h"
#include "fakes/temp_data_home.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

ActionPlan planFor(std::string adapter, std::string action, Risk risk = Risk::read, std::string title = "Change") {
    return ActionPlan{std::move(title), "detail", "preview", risk, std::move(adapter), std::move(action), "{}", std::nullopt};
}
UndoRecord recordFor(std::string adapter, std::string action = "x", std::string id = "R") {
    return UndoRecord{std::move(id), "summary", std::move(adapter), std::move(action), "{}"};
}

// Holds the state that outlives a session: settings, stored folder, queued replies and recorded
// calls. inspect builds a new session for each request, so anything carried from one request to
// the next must go through these members.
class KestruneSessionTest : public testing::Test {
protected:
    KestruneSessionTest() {
        // Gives the applications a version, since a settled run logs one: the 14.0 here is what
        // the release log is expected to show.
        applications.install(finder.bundleID, "14.0", "100");
        applications.install(pages.bundleID, "13.0", "200");
    }
    // remoteKey and localOpen are copied into the settings here, so a test has to set them before
    // calling this. The permission mode is different: it is read from defaults at the time of use.
    KestruneSession session(bool localOpen = false) {
        return KestruneSession({settings, cloud, adapters.registry(), learning, hosts.hosts, {applications, system, clock}, migrations},
                               DesktopSettings{.localOpen = localOpen, .remoteKey = remoteKey, .dataFolder = home.assistantFolder()});
    }
    // Both callbacks accept whatever they are given, and the progress lines are collected, so
    // tests can tell whether a known procedure was announced.
    Turn inspect(std::string_view prompt, const HostContext& context, bool localOpen = false, const CancelFlag& cancel = {}) {
        return session(localOpen).inspect(
            prompt, context, {}, [](std::string_view) { return true; }, [](std::string_view) { return true; },
            [this](std::string_view line) { progress.emplace_back(line); }, cancel);
    }
    // The stage is filed under the bundle identifier and the operation derived from the request,
    // not under the request's own words.
    void trust(const HostContext& context, std::string_view request) {
        learning.answers.stages[{context.bundleID, WorkMemory::operation(request)}] = "trusted";
    }
    // Keeps just the calls that record something. Learning is also asked questions along the way,
    // and those would clutter the comparison.
    std::vector<std::string> learningNotes() const {
        std::vector<std::string> names;
        for (const auto& call : learning.calls())
            if (call.name == "noteCorrection" || call.name == "noteUndo" || call.name == "study") names.push_back(call.name);
        return names;
    }

    TempDataHome home;
    FakeUserDefaults defaults;
    SettingsStore settings{defaults};
    FakeSessionCloud cloud;
    FakeSkillAdapters adapters;
    FakeLearning learning;
    FakeApplicationHosts hosts;
    FakeInstalledApplications applications;
    FakeOperatingSystem system;
    FakeClock clock;
    std::string remoteKey;          // what the owner read from KESTRUNE_REMOTE_KEY
    Product::MigrationAttempts migrations;
    std::vector<std::string> progress;
    HostContext finder = [] {
        auto context = HostContext::make("com.apple.finder", "Finder");
        context.finderPaths = {"/tmp/a.png", "/tmp/b.png"};
        context.finderDirectory = "/tmp";
        return context;
    }();
    HostContext pages = HostContext::make("com.apple.iWork.Pages", "Pages");
};

// These prompts are answered before learning, cloud or disk are touched: a blank one, one that
// needs the screen, and one asking an application for something it does not expose.
TEST_F(KestruneSessionTest, EarlyExitsTouchNothing) {
    struct Case { std::string_view prompt; HostContext context; Turn turn; };
    const auto cursor = HostContext::make("com.todesktop.230313mzl4w4u92", "Cursor");
    const Case cases[] = {
        {" \n\t ", finder, Turn::failure("Say what you want done.")},
        {"Take a SCREENSHOT of this", finder,
         Turn::failure("That needs a look at the screen. Name a change Kestrune can read from the document.")},
        {"  Run the agent ", cursor, Turn::answer("Cursor doesn't expose that to Kestrune.", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        // Marks the prompt as a correction. If the session got as far as asking, learning would
        // show a call, so the empty call list below has meaning.
        learning.answers.corrections.insert(std::string(Text::trim(c.prompt)));
        EXPECT_EQ(inspect(c.prompt, c.context), c.turn);
    }
    EXPECT_TRUE(learning.calls().empty());
    EXPECT_TRUE(cloud.steps.empty());
    EXPECT_FALSE(std::filesystem::exists(home.assistantFolder()));
}

// The model road asks for a token first, opens the local account if allowed and needed, readies
// the vendor's token and then collaborates. The steps recorded by the fake cloud pin that order.
TEST_F(KestruneSessionTest, ModelRoadNeedsASignInAndHandsOnTheSettings) {
    // Not trusted: the planner could compile this, but only the model road is taken.
    const auto answer = inspect("Resize to 1200px", finder);
    EXPECT_EQ(answer, Turn::failure("Sign in to Kestrune."));
    EXPECT_EQ(cloud.steps, std::vector<std::string>{"token"});
    EXPECT_TRUE(adapters.calls.empty());
    // The store was prepared and the host recorded even though the request failed.
    EXPECT_TRUE(std::filesystem::exists(home.assistantFolder() / "hosts.json"));

    cloud.steps.clear();
    // An unknown vendor name falls back to gemini, as the readyToken step and the sent vendor
    // show.
    defaults.values["vendor"] = "someone-new";
    defaults.values["permission"] = "askAlways";
    defaults.values["localOnly"] = true;
    // The prompt is trimmed before it is sent, and the saved permission mode and localOnly are
    // passed along with it.
    EXPECT_EQ(inspect("  Resize to 1200px\n", finder, true), cloud.reply);
    EXPECT_EQ(cloud.steps, (std::vector<std::string>{"token", "open", "readyToken gemini", "collaborate"}));
    ASSERT_EQ(cloud.collaborations.size(), 1u);
    const auto& sent = cloud.collaborations.front();
    EXPECT_EQ(sent.prompt, "Resize to 1200px");
    EXPECT_EQ(sent.vendor, "gemini");
    EXPECT_EQ(sent.mode, PermissionMode::askAlways);
    EXPECT_TRUE(sent.localOnly);
    EXPECT_TRUE(sent.checkpoints);

    // Signed in already: no local open.
    cloud.steps.clear();
    EXPECT_EQ(inspect("Resize to 1200px", finder, true), cloud.reply);
    EXPECT_EQ(cloud.steps, (std::vector<std::string>{"token", "readyToken gemini", "collaborate"}));
}

// Exceptions from the cloud end here as turns: Cancelled becomes the answer "Stopped.", and a
// KestruneError becomes a failure with its own message.
TEST_F(KestruneSessionTest, ModelRoadTurnsErrorsIntoTurns) {
    cloud.signedIn = "token";
    struct Case { std::string step; std::exception_ptr error; Turn turn; };
    const Case cases[] = {
        {"collaborate", std::make_exception_ptr(Cancelled()), Turn::answer("Stopped.", "")},
        {"readyToken", std::make_exception_ptr(KestruneError("Connect ChatGPT in Settings.")), Turn::failure("Connect ChatGPT in Settings.")},
        {"collaborate", std::make_exception_ptr(KestruneError("The service is busy.")), Turn::failure("The service is busy.")},
    };
    for (const auto& c : cases) {
        cloud.failingStep = c.step;
        cloud.failure = c.error;
        EXPECT_EQ(inspect("Make it blue", pages), c.turn) << c.step;
    }
    // A failed local open is the request's answer too.
    cloud.signedIn.reset();
    cloud.failingStep = "open";
    cloud.failure = std::make_exception_ptr(Cancelled());
    EXPECT_EQ(inspect("Make it blue", pages, true), Turn::answer("Stopped.", ""));
}

// A correction is noted and the prompt still goes on as a request, which is why the outcome is the
// sign-in failure.
TEST_F(KestruneSessionTest, NotesACorrectionAndGoesOn) {
    learning.answers.corrections.insert("No, that was wrong");
    EXPECT_EQ(inspect("No, that was wrong", pages), Turn::failure("Sign in to Kestrune."));
    const auto calls = learning.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], (FakeLearning::Call{"noteCorrection", {pages.bundleID}, std::nullopt}));
}

// The stage "trusted" opens the local road, where the planner compiles the request. Whether the
// plan is then applied or only shown depends on its risk and the permission mode.
TEST_F(KestruneSessionTest, TrustedCompiledPlansAreProposedOrAppliedByRiskAndMode) {
    constexpr std::string_view request = "Resize to 1200px";
    trust(finder, request);
    auto proposal = planFor("finder", "resize", Risk::safe, "Resize 2 images");
    // Both replies are queued ahead since one inspect runs preview and apply. Had the session
    // stopped at the proposal, the turn below would be that proposal.
    adapters.queue("finder preview", Turn::proposal(proposal));
    adapters.queue("finder apply", Turn::success("Resized 2 images", ""));
    // agent mode: a safe change runs at once and is settled.
    EXPECT_EQ(inspect(request, finder), Turn::success("Resized 2 images", ""));
    EXPECT_EQ(progress, std::vector<std::string>{"Known procedure"});
    // The planner took 1200 out of "1200px" as a plain number in text.
    EXPECT_EQ(adapters.calls.front().intent->arguments.at("width"), "1200");
    EXPECT_EQ(learningNotes(), std::vector<std::string>{"study"});
    const auto events = ReleaseLog::load(home.assistantFolder());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, "procedure_execution");
    // Empty because no stored procedure took part. The result below is unknown, so a success from
    // the adapter does not count as a verified one.
    EXPECT_EQ(events.back().procedureID, "");
    EXPECT_EQ(events.back().result, "unknown");

    // askAlways: the same plan is only proposed, nothing applied or settled.
    defaults.values["permission"] = "askAlways";
    progress.clear();
    adapters.queue("finder preview", Turn::proposal(proposal));
    EXPECT_EQ(inspect(request, finder), Turn::proposal(proposal));
    EXPECT_TRUE(progress.empty());
    // Still the one study from the first run: a proposal alone records nothing.
    EXPECT_EQ(learningNotes(), std::vector<std::string>{"study"});

    // A preview that fails gives no plan, and the request goes to the model.
    adapters.queue("finder preview", Turn::failure("No images are selected."));
    EXPECT_EQ(inspect(request, finder), Turn::failure("Sign in to Kestrune."));
}

// A stored procedure that fails is marked incompatible, and that mark outlives the session: the
// second inspect reads it from the folder and takes the model road.
TEST_F(KestruneSessionTest, TrustedStoredProceduresRunUnlessIncompatible) {
    constexpr std::string_view request = "Resize to 1200px";
    trust(finder, request);
    const auto folder = home.assistantFolder();
    // Created by hand, because the procedure file has to be in place before the first inspect
    // would prepare the folder.
    Files::ensureFolder(folder);
    Product::ProcedureFile file;
    file.procedures.push_back(Product::Procedure{Product::schemaVersion, "P-1", finder.bundleID, "Finder", {Product::ProcedureStep("finder.resize")}});
    Files::writeAtomically(folder / "procedures.v1.json", nlohmann::json(file).dump());

    adapters.queue("finder preview", Turn::proposal(planFor("finder", "resize")));
    // The plan needs no confirmation under the default mode, so the run reaches apply and fails
    // there.
    adapters.queue("finder apply", Turn::failure("The images could not be written."));
    EXPECT_EQ(inspect(request, finder), Turn::failure("The images could not be written."));
    EXPECT_EQ(progress, std::vector<std::string>{"Known procedure"});
    ASSERT_EQ(learning.studies().size(), 1u);
    EXPECT_EQ(learning.studies().front().verification, "failed");
    // The failed run of the stored procedure made it incompatible; the next request goes to the model.
    EXPECT_EQ(CompatibilityStore::state("P-1", folder), CompatibilityStore::incompatible);
    EXPECT_EQ(ReleaseLog::load(folder).back().errorClass, "execution");
    adapters.calls.clear();
    EXPECT_EQ(inspect(request, finder), Turn::failure("Sign in to Kestrune."));
    // No adapter call at all, so the state is checked before any preview.
    EXPECT_TRUE(adapters.calls.empty());
}

// Tools go to an adapter by the part before the dot, except perform and indesign.program, which
// have operations of their own. perform.run is refused below, so perform is matched by its whole
// name.
TEST_F(KestruneSessionTest, PreviewDispatchesByTool) {
    struct Case { std::string tool; std::string operation; };
    const Case cases[] = {
        {"perform", "perform preview"},
        {"indesign.program", "indesign.program preview"},
        {"indesign.captions", "indesign preview"},
        {"glyphs.baseline", "glyphs preview"},
        {"glyphs.inconsistentSidebearings", "glyphs preview"},
        {"photoshop.edit", "photoshop preview"},
        {"keynote.moveFooter", "keynote preview"},
        {"writing.compose", "writing preview"},
        {"finder.resize", "finder preview"},
        // A tool of an adapter's family that it lacks is its adapter's to refuse in its own words.
        {"glyphs.kerning", "glyphs preview"},
        {"finder.copy", "finder preview"},
    };
    auto subject = session();
    for (const auto& c : cases) {
        adapters.calls.clear();
        adapters.queue(c.operation, Turn::answer(c.tool, ""));
        EXPECT_EQ(subject.preview(Intent{c.tool, {{"width", "10"}}, "why"}, finder), Turn::answer(c.tool, "")) << c.tool;
        ASSERT_EQ(adapters.operations(), std::vector<std::string>{c.operation});
        EXPECT_EQ(adapters.calls.front().intent, (Intent{c.tool, {{"width", "10"}}, "why"}));
        EXPECT_EQ(adapters.calls.front().context, finder);
    }
    adapters.calls.clear();
    for (const auto* tool : {"perform.run", "numbers.sum", ""})
        EXPECT_EQ(subject.preview(Intent{tool, {}, ""}, finder), Turn::failure("Kestrune doesn't have that action.")) << tool;
    EXPECT_TRUE(adapters.calls.empty());
}

// Each intent is previewed in turn and the replies decide the form: several proposals become one
// workflow plan, a single one stays with its own adapter, answers alone are joined, and a failure
// ends the sequence with its own text.
TEST_F(KestruneSessionTest, PreviewWorkflowJoinsProposals) {
    auto subject = session();
    const std::vector<Intent> three{{"finder.resize", {}, ""}, {"finder.combinePDFs", {}, ""}, {"finder.imagesToPDF", {}, ""}};
    auto first = planFor("finder", "resize", Risk::safe, "Resize 3 images");
    // The second plan keeps no count, so the total is 2 + 3 = 5. Its empty preview is skipped too,
    // which leaves one blank line between the other two.
    first.expectedCount = 2;
    auto second = planFor("finder", "combine", Risk::destructive, "Combine PDFs");
    second.preview = "";
    auto third = planFor("finder", "images", Risk::read, "Make 1 PDF");
    third.expectedCount = 3;
    adapters.queue("finder preview", Turn::proposal(first));
    adapters.queue("finder preview", Turn::proposal(second));
    adapters.queue("finder preview", Turn::proposal(third));
    const auto turn = subject.previewWorkflow(three, finder);
    ASSERT_TRUE(std::holds_alternative<ActionPlan>(turn.value));
    const auto& plan = std::get<ActionPlan>(turn.value);
    EXPECT_EQ(plan.title, "3 steps.");
    EXPECT_EQ(plan.detail, "Resize 3 images\nCombine PDFs\nMake 1 PDF");
    EXPECT_EQ(plan.preview, "preview\n\npreview");
    EXPECT_EQ(plan.risk, Risk::destructive);  // the riskiest step's
    EXPECT_EQ(plan.adapter, "workflow");
    EXPECT_EQ(plan.action, "workflow");
    EXPECT_EQ(plan.expectedCount, 5);
    // The payload is what act later works from, so each step has to keep its own title, adapter
    // and action there.
    const auto payload = JSONBox::decode<WorkflowPayload>(plan.payload);
    ASSERT_EQ(payload.steps.size(), 3u);
    EXPECT_EQ(payload.steps[1], (WorkflowStep{"Combine PDFs", "finder", "combine", "{}", std::nullopt}));

    // One proposal among answers: a one-step plan of that step's own adapter, at least a document change.
    adapters.queue("finder preview", Turn::answer("Nothing to resize.", ""));
    adapters.queue("finder preview", Turn::proposal(third));
    const auto one = subject.previewWorkflow({three[0], three[1]}, finder);
    // Risk::read is raised to Risk::document, and the detail says "1 step"; adapter, action and
    // count come from the step.
    EXPECT_EQ(one, Turn::proposal(ActionPlan{"Make 1 PDF", "1 step", "preview", Risk::document, "finder", "images", "{}", 3}));

    adapters.queue("finder preview", Turn::answer("Nothing to resize.", ""));
    adapters.queue("finder preview", Turn::answer("Nothing to combine.", ""));
    EXPECT_EQ(subject.previewWorkflow({three[0], three[1]}, finder), Turn::answer("Nothing to resize. Nothing to combine.", ""));
    // A preview may only propose, answer or fail. A success is none of these, so the whole
    // sequence is refused at its first step.
    adapters.queue("finder preview", Turn::success("Done", ""));
    EXPECT_EQ(subject.previewWorkflow(three, finder), Turn::failure("Kestrune couldn't build that sequence."));
    adapters.queue("finder preview", Turn::failure("No images."));
    EXPECT_EQ(subject.previewWorkflow(three, finder), Turn::failure("No images."));
}

// act finds the skill by adapter and action, raises the plan's risk to the one its card enforces
// if that is higher, and hands the plan to the adapter. An adapter or action without a skill is
// refused before the adapter is called.
TEST_F(KestruneSessionTest, ActChecksTheSkillAndDispatchesByAdapter) {
    auto subject = session();
    // The card raises a read plan to its enforced risk; a destructive plan keeps its own.
    adapters.queue("finder apply", Turn::success("Resized", ""));
    EXPECT_EQ(subject.act(planFor("finder", "resize", Risk::read), finder), Turn::success("Resized", ""));
    EXPECT_EQ(adapters.calls.back().plan->risk, Risk::safe);
    EXPECT_EQ(adapters.calls.back().context, finder);
    adapters.queue("finder apply", Turn::success("Resized", ""));
    (void)subject.act(planFor("finder", "resize", Risk::destructive), finder);
    EXPECT_EQ(adapters.calls.back().plan->risk, Risk::destructive);

    struct Case { std::string adapter, action, operation; Risk risk; };
    const Case cases[] = {
        {"indesign", "program", "indesign.program apply", Risk::document},
        {"indesign", "fill", "indesign apply", Risk::document},
        {"photoshop", "edit", "photoshop apply", Risk::destructive},
        {"keynote", "footer", "keynote apply", Risk::safe},
        {"writing", "compose", "writing apply", Risk::document},
        {"glyphs", "baseline", "glyphs apply", Risk::document},
        {"perform", "run", "perform apply", Risk::destructive},  // a fixed card that is always confirmed
    };
    for (const auto& c : cases) {
        adapters.calls.clear();
        adapters.queue(c.operation, Turn::success(c.operation, ""));
        EXPECT_EQ(subject.act(planFor(c.adapter, c.action), pages), Turn::success(c.operation, "")) << c.operation;
        ASSERT_EQ(adapters.operations(), std::vector<std::string>{c.operation});
        EXPECT_EQ(adapters.calls.front().plan->risk, c.risk) << c.operation;
        EXPECT_EQ(adapters.calls.front().context, pages) << c.operation;
    }
    adapters.calls.clear();
    EXPECT_EQ(subject.act(planFor("numbers", "sum"), pages), Turn::failure("That capability is not registered."));
    // A known adapter is not enough: finder has no skill for copy.
    EXPECT_EQ(subject.act(planFor("finder", "copy"), pages), Turn::failure("That capability is not registered."));
    EXPECT_TRUE(adapters.calls.empty());
}

// A skill named in remote.json is off when the tag in front of the list matches the list under the
// session's key.
TEST_F(KestruneSessionTest, ActHonoursSignedRemoteSwitches) {
    const std::string key = "a key of sixteen bytes";
    // Must precede session(), which copies the key.
    remoteKey = key;
    Files::ensureFolder(home.assistantFolder());
    // The tag is computed over exactly the text that follows it, with no separator between them.
    // Each line names a skill; perform is listed without an action, although its plan has the
    // action run.
    Files::writeAtomically(home.assistantFolder() / "remote.json", Crypto::hmacSha256(key, "finder.resize\nperform") + "finder.resize\nperform");
    auto subject = session();
    EXPECT_EQ(subject.act(planFor("finder", "resize"), finder), Turn::failure("That skill is turned off."));
    EXPECT_EQ(subject.act(planFor("perform", "run"), finder), Turn::failure("That skill is turned off."));
    EXPECT_TRUE(adapters.calls.empty());
}

// Adds ready-made steps. The title and risk of workflow() are fixed, so "3 steps." appears
// whatever number of steps is passed, and it returns as the summary of the undo record.
class WorkflowSessionTest : public KestruneSessionTest {
protected:
    ActionPlan workflow(std::vector<WorkflowStep> steps) {
        return ActionPlan{"3 steps.", "", "", Risk::document, "workflow", "workflow", JSONBox::encode(WorkflowPayload{std::move(steps)}),
                          std::nullopt};
    }
    const WorkflowStep resize{"Resize", "finder", "resize", "{}", std::nullopt};
    const WorkflowStep combine{"Combine", "finder", "combine", "{}", std::nullopt};
    const WorkflowStep compose{"Write", "writing", "compose", "{}", std::nullopt};
};

// Undo records of the steps are packed into one record of adapter workflow, so a single undo can
// take back the whole sequence.
TEST_F(WorkflowSessionTest, AppliesStepsAndJoinsTheirUndoRecords) {
    auto subject = session();
    adapters.queue("finder apply", Turn::success("Resized 3 images", "", recordFor("finder", "resize", "A")));
    adapters.queue("finder apply", Turn::success("Made 2 PDFs", "", recordFor("finder", "combine", "B")));
    const auto turn = subject.act(workflow({resize, combine}), finder);
    ASSERT_TRUE(std::holds_alternative<Turn::Success>(turn.value));
    const auto& success = std::get<Turn::Success>(turn.value);
    EXPECT_EQ(success.title, "Resized 3 images \u00B7 Made 2 PDFs");
    ASSERT_TRUE(success.undo);
    EXPECT_EQ(success.undo->adapter, "workflow");
    EXPECT_EQ(success.undo->summary, "3 steps.");
    // The joined record gets an identifier of its own, 36 characters as in the text form of a
    // UUID, not A or B.
    EXPECT_EQ(success.undo->id.size(), 36u);
    EXPECT_EQ(JSONBox::decode<WorkflowUndoPayload>(success.undo->payload).records.size(), 2u);
    // Each step went through the checks of its own skill, as a document change raised by its card.
    EXPECT_EQ(adapters.calls[0].plan->risk, Risk::document);

    // A step that returns no undo record leaves the workflow without one, and a single title is
    // passed on without a separator.
    adapters.queue("finder apply", Turn::success("Resized", ""));
    EXPECT_EQ(subject.act(workflow({resize}), finder), Turn::success("Resized", ""));
    EXPECT_EQ(subject.act(ActionPlan{"x", "", "", Risk::document, "workflow", "workflow", "", std::nullopt}, finder),
              Turn::failure("The plan is unreadable."));
}

// Steps applied so far are rolled back from the last to the first, so that no step is undone while
// a later one still builds on it. The user gets the failing step's sentence even when the rollback
// itself fails.
TEST_F(WorkflowSessionTest, AFailingStepUndoesTheStepsBeforeItLastFirst) {
    auto subject = session();
    adapters.queue("finder apply", Turn::success("Resized", "", recordFor("finder", "resize", "A")));
    adapters.queue("finder apply", Turn::success("Combined", "", recordFor("finder", "combine", "B")));
    adapters.queue("writing apply", Turn::failure("Pages is not open."));
    // Replies under one operation name are used in order, so the first undo reply goes to B and
    // the second to A.
    adapters.queue("finder undo", Turn::success("Undone B", ""));
    adapters.queue("finder undo", Turn::failure("A could not be undone."));  // best effort: still answers the step's sentence
    EXPECT_EQ(subject.act(workflow({resize, combine, compose}), finder), Turn::failure("Pages is not open."));
    EXPECT_EQ(adapters.operations(), (std::vector<std::string>{"finder apply", "finder apply", "writing apply", "finder undo", "finder undo"}));
    EXPECT_EQ(adapters.calls[3].record->id, "B");
    EXPECT_EQ(adapters.calls[4].record->id, "A");
    EXPECT_TRUE(learningNotes().empty());  // a rollback is no user undo

    adapters.calls.clear();
    // Applying has to finish with a success; a proposal at this point counts as a step that did
    // not finish.
    adapters.queue("finder apply", Turn::proposal(planFor("finder", "resize")));
    EXPECT_EQ(subject.act(workflow({resize}), finder), Turn::failure("A step in that sequence didn't finish."));
}

// A stored procedure previews and applies step by step. A failed step rolls back the ones before
// it, while a step that needs confirmation ends the run with its proposal.
TEST_F(WorkflowSessionTest, RegisteredProcedureStopsForConfirmationButRollsBackAFailure) {
    auto subject = session();
    const Product::Procedure empty{Product::schemaVersion, "P-0", finder.bundleID, "Finder", {}};
    EXPECT_EQ(subject.runRegistered(empty, "anything", finder), Turn::failure("Kestrune doesn't have that action."));
    EXPECT_TRUE(adapters.calls.empty());

    const Product::Procedure two{Product::schemaVersion, "P-2", finder.bundleID, "Finder",
                                 {Product::ProcedureStep("finder.resize"), Product::ProcedureStep("finder.combinePDFs")}};
    // The planner's intent names the first step, so its width reaches that step only.
    adapters.queue("finder preview", Turn::proposal(planFor("finder", "resize", Risk::safe)));
    adapters.queue("finder apply", Turn::success("Resized", "", recordFor("finder", "resize", "A")));
    adapters.queue("finder preview", Turn::failure("No PDFs are selected."));
    adapters.queue("finder undo", Turn::success("Undone", ""));
    // resize is previewed and applied before combine is previewed, so when combine fails there is
    // one change to undo.
    EXPECT_EQ(subject.runRegistered(two, "Resize to 1200px", finder), Turn::failure("No PDFs are selected."));
    EXPECT_EQ(adapters.operations(), (std::vector<std::string>{"finder preview", "finder apply", "finder preview", "finder undo"}));
    EXPECT_EQ(adapters.calls[0].intent->arguments.at("width"), "1200");

    adapters.calls.clear();
    adapters.queue("finder preview", Turn::proposal(planFor("finder", "resize", Risk::safe)));
    adapters.queue("finder apply", Turn::success("Resized", "", recordFor("finder", "resize", "A")));
    const auto destructive = planFor("finder", "combine", Risk::destructive);
    adapters.queue("finder preview", Turn::proposal(destructive));
    // Waiting for confirmation is no failure: the resize stays applied and no undo follows.
    EXPECT_EQ(subject.runRegistered(two, "Combine these PDFs", finder), Turn::proposal(destructive));
    EXPECT_EQ(adapters.operations(), (std::vector<std::string>{"finder preview", "finder apply", "finder preview"}));
    EXPECT_TRUE(adapters.calls[0].intent->arguments.empty());  // the planner named another tool: no arguments
}

// A plan is confirmed at the risk it is applied at, which its skill's card may raise: a Photoshop
// edit previews as a document change, but its card says it is always confirmed, so not even an
// agent's trusted procedure applies it unasked.
TEST_F(WorkflowSessionTest, PlansAreConfirmedAtTheRiskTheirCardsEnforce) {
    auto subject = session();
    const WorkflowStep edit{"Edit", "photoshop", "edit", "{}", std::nullopt};
    struct Case { std::string label; ActionPlan plan; bool asked; };
    // asked is true where a card enforces Risk::destructive under the agent mode. A workflow asks
    // as soon as one step does: resize alone would not, resize with the Photoshop edit does.
    const Case cases[] = {
        {"a Photoshop edit", planFor("photoshop", "edit", Risk::document), true},
        {"a model's script", planFor("perform", "run", Risk::safe), true},
        {"a Finder resize", planFor("finder", "resize", Risk::safe), false},
        {"an InDesign edit raised to a document change", planFor("indesign", "bold", Risk::safe), false},
        {"a workflow with a Photoshop step", workflow({resize, edit}), true},
        {"a workflow of Finder steps", workflow({resize, combine}), false},
        // A plan its card does not cover keeps its own risk: applying it refuses it anyway.
        {"an unmapped plan", planFor("finder", "collectPDFs", Risk::document), false},
        {"an unreadable workflow", ActionPlan{"x", "", "", Risk::document, "workflow", "workflow", "", std::nullopt}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(subject.confirms(c.plan), c.asked);
    }
    // Under askAlways every change asks anyway.
    defaults.values["permission"] = "askAlways";
    EXPECT_TRUE(subject.confirms(planFor("finder", "resize", Risk::safe)));
    // Back to agent, so the stop below comes from the Photoshop card and not from the mode.
    defaults.values["permission"] = "agent";

    // The procedure stops at the Photoshop step with its proposal; nothing is applied.
    const Product::Procedure retouch{Product::schemaVersion, "P-3", "com.adobe.Photoshop", "Photoshop",
                                     {Product::ProcedureStep("photoshop.edit")}};
    const auto proposal = planFor("photoshop", "edit", Risk::document);
    adapters.queue("photoshop preview", Turn::proposal(proposal));
    EXPECT_EQ(subject.runRegistered(retouch, "Brighten the photo", HostContext::make("com.adobe.Photoshop", "Photoshop")),
              Turn::proposal(proposal));
    EXPECT_EQ(adapters.operations(), std::vector<std::string>{"photoshop preview"});
}

// Undo goes by the record's adapter, and for indesign also by the action, where program has an
// operation of its own. Successes are noted for learning, failures are not.
TEST_F(KestruneSessionTest, UndoDispatchesAndNotesOnlySuccesses) {
    auto subject = session();
    struct Case { UndoRecord record; std::string operation; };
    const Case cases[] = {
        {recordFor("perform"), "perform undo"},
        {recordFor("glyphs"), "glyphs undo"},
        {recordFor("finder"), "finder undo"},
        {recordFor("indesign", "program"), "indesign.program undo"},
        {recordFor("indesign", "captions"), "indesign undo"},
        {recordFor("photoshop"), "photoshop undo"},
        {recordFor("writing"), "writing undo"},
        {recordFor("keynote", "footer"), "keynote undo"},
    };
    for (const auto& c : cases) {
        adapters.calls.clear();
        adapters.queue(c.operation, Turn::success("Undone", ""));
        EXPECT_EQ(subject.undo(c.record, finder), Turn::success("Undone", "")) << c.operation;
        EXPECT_EQ(adapters.operations(), std::vector<std::string>{c.operation});
    }
    EXPECT_EQ(learningNotes().size(), std::size(cases));
    adapters.calls.clear();
    EXPECT_EQ(subject.undo(recordFor("numbers"), finder), Turn::failure("That action can't be undone from here."));
    // Nothing is queued, so the fake answers with a failure, and the count below must stay.
    EXPECT_EQ(subject.undo(recordFor("finder"), finder), Turn::failure("No answer for finder undo."));
    EXPECT_EQ(learningNotes().size(), std::size(cases));
}

// Records of adapter runtime are restored by the session itself from the trail in the payload,
// without a skill adapter. Text that does not decode is a failure.
TEST_F(KestruneSessionTest, UndoRestoresRuntimeTrails) {
    auto subject = session();
    EXPECT_EQ(subject.undo(UndoRecord{"R", "s", "runtime", "script", "not json"}, finder), Turn::failure("Kestrune can't undo that."));
    // An undo trail without steps has nothing to restore, which is a success.
    const auto trail = JSONBox::encode(Runtime::Trail{});
    EXPECT_EQ(subject.undo(UndoRecord{"R", "s", "runtime", "script", trail}, finder), Turn::success("Restored.", ""));
}

// The newest record is undone first: C, B, A. An answer from a step lets the undo go on, a failure
// ends it.
TEST_F(WorkflowSessionTest, UndoesAWorkflowInReverse) {
    auto subject = session();
    const auto payload = JSONBox::encode(WorkflowUndoPayload{{recordFor("finder", "resize", "A"), recordFor("writing", "compose", "B"),
                                                              recordFor("finder", "combine", "C")}});
    const UndoRecord record{"W", "3 steps.", "finder", "workflow", payload};  // the action decides, whatever the adapter
    adapters.queue("finder undo", Turn::success("Undone C", ""));
    // An answer is not noted as an undo, which is why three steps and the whole give three notes
    // and not four.
    adapters.queue("writing undo", Turn::answer("Nothing to undo.", ""));
    adapters.queue("finder undo", Turn::success("Undone A", ""));
    EXPECT_EQ(subject.undo(record, pages), Turn::success("Undone", "3 steps."));
    EXPECT_EQ(adapters.calls[0].record->id, "C");
    EXPECT_EQ(adapters.calls[1].record->id, "B");
    EXPECT_EQ(adapters.calls[2].record->id, "A");
    EXPECT_EQ(learningNotes(), (std::vector<std::string>{"noteUndo", "noteUndo", "noteUndo"}));  // two steps and the whole

    adapters.calls.clear();
    adapters.queue("finder undo", Turn::success("Undone C", ""));
    adapters.queue("writing undo", Turn::failure("Pages is closed."));
    EXPECT_EQ(subject.undo(record, pages), Turn::failure("Pages is closed."));
    EXPECT_EQ(adapters.calls.size(), 2u);
    // Valid JSON, but an array where the payload's object is expected.
    EXPECT_EQ(subject.undo(UndoRecord{"W", "s", "workflow", "workflow", "[]"}, pages), Turn::failure("The undo record is unreadable."));
}

// settleLocal hands the turn back unchanged and records just successes and failures; answers and
// proposals leave no trace, not even the data folder.
TEST_F(KestruneSessionTest, SettleLocalRecordsOnlyFinishedRuns) {
    auto subject = session();
    const auto started = clock.now();
    // The 250 ms between started and settling are what the timing fields below must show.
    clock.advance(250ms);
    for (const auto& turn : {Turn::answer("a", ""), Turn::proposal(planFor("finder", "resize"))})
        EXPECT_EQ(subject.settleLocal(turn, "RESIZE", finder, "Resize", started, "P-1"), turn);
    EXPECT_TRUE(learning.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(home.assistantFolder()));

    // Lower case, while the request is "Clean this UP": the question about ambiguity is put with
    // the lowered text. The authored entry further down keeps the request as typed.
    learning.answers.ambiguous.insert("clean this up");
    const auto done = Turn::success("Done", "");
    EXPECT_EQ(subject.settleLocal(done, "CHANGE", finder, "Clean this UP", started, "P-1"), done);
    ASSERT_EQ(learning.studies().size(), 1u);
    const auto task = learning.studies().front();
    EXPECT_EQ(task.tools, std::vector<std::string>{"compiled"});
    EXPECT_EQ(task.verification, "unknown");
    // An ambiguous request is P6, and one crossing applications is P5 further down. invented is
    // true here because the request is not among the authored ones.
    EXPECT_EQ(task.difficulty, "P6");
    EXPECT_TRUE(task.invented);
    EXPECT_EQ(task.modelCalls, 0);
    EXPECT_EQ(task.pace, "compiled");
    EXPECT_EQ(task.timed, (TaskPace{"compiled", -1, -1, -1, 250, 0, 0, 0}));
    EXPECT_EQ(task.started, started);
    // A success is "unknown": no compatibility record, even for a stored procedure.
    EXPECT_TRUE(CompatibilityStore::load(home.assistantFolder()).empty());
    const auto event = ReleaseLog::load(home.assistantFolder()).back();
    EXPECT_EQ(event.procedureID, "P-1");
    EXPECT_EQ(event.intentID, "CHANGE");
    EXPECT_EQ(event.appVersion, "14.0");
    EXPECT_EQ(event.durationMs, 250);
    EXPECT_FALSE(event.modelCalled);
    EXPECT_EQ(event.errorClass, "");

    learning.answers.crossing.insert("move it from finder to photoshop");
    learning.answers.authored.insert("Move it from Finder to Photoshop");
    (void)subject.settleLocal(Turn::failure("No."), "MOVE", finder, "Move it from Finder to Photoshop", started, "");
    EXPECT_EQ(learning.studies().back().difficulty, "P5");
    EXPECT_FALSE(learning.studies().back().invented);
    EXPECT_TRUE(CompatibilityStore::load(home.assistantFolder()).empty());  // a compiled plan has no procedure to mark
    EXPECT_EQ(ReleaseLog::load(home.assistantFolder()).back().result, "failed");
}

}  // namespace
}  // namespace kestrune
