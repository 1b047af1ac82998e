/*
 * Exercises KeynoteAdapter from registration through preview and apply to undo, with scripted
 * applications in place of a real Keynote. Preview turns an intent into a plan whose payload is
 * the footer text, and apply runs a move script and then a count script, building its answer from
 * their replies. Tests queue those replies before calling apply and can then inspect the recorded
 * script calls. Undo only ever answers with a sentence here.
 */
#include "core/adapters/keynote/keynote_adapter.h"

#include <string>

#include <gtest/gtest.h>

#include "core/adapters/adapter_test_support.h"
#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "fakes/golden.h"

namespace kestrune {
namespace {

class KeynoteAdapterTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so queued replies, recorded calls and the
    // running Keynote never carry over from one test to the next.
    ScriptedApplications apps;
    const HostContext context = HostContext::make("com.apple.iWork.Keynote", "Keynote");

    // Not part of the setup, because some tests need Keynote to be absent at first.
    void startKeynote() { apps.start("com.apple.iWork.Keynote", "/Applications/Keynote.app", "Keynote"); }
    // Sets only the adapter, action and payload. The successful applies below run on such plans,
    // so apply does not depend on the title or detail that preview fills in.
    static ActionPlan planFor(std::string footer) {
        ActionPlan plan;
        plan.adapter = "keynote";
        plan.action = "footer";
        plan.payload = std::move(footer);
        return plan;
    }
};

TEST_F(KeynoteAdapterTest, RegistersItsOneSkill) {
    const auto& row = KeynoteAdapter::registration();
    EXPECT_EQ(row.adapterID, "keynote");
    EXPECT_EQ(row.bundleIDs, std::vector<std::string>{"com.apple.iWork.Keynote"});
    EXPECT_EQ(row.skillIDs, std::vector<std::string>{"keynote.moveFooter"});
}

TEST_F(KeynoteAdapterTest, ScriptsQuoteTheFooterAndKeepTheirLayout) {
    // Holds a double quote and a backslash, the two characters that must be escaped inside an
    // AppleScript string.
    const std::string footer = "Q3 \"draft\" \\ confidential";
    EXPECT_EQ(KeynoteAdapter::moveScript(footer), Golden::text("scripts/keynote_move_footer.applescript"));
    EXPECT_EQ(KeynoteAdapter::countScript(footer), Golden::text("scripts/keynote_count_footer.applescript"));
}

TEST_F(KeynoteAdapterTest, ChangedCountReadsTheLastRunOnTheLastLine) {
    struct Case {
        std::string reply;
        std::optional<std::int64_t> count;
    };
    const Case cases[] = {
        {"12", 12},
        {"", std::nullopt},
        {"none", std::nullopt},
        {"moved 3 of 40", 40},                   // the last run on the line
        {"7\n\nabc 5\n\n", 5},                   // the last line that is not empty
        {"7\r\n8\u2028", 8},
        {"9\nno count here", std::nullopt},      // earlier lines are not consulted
        {"x٣", std::nullopt},                    // a digit that is not ASCII is no count
        {"4 ٣", std::nullopt},                   // nor does it let an earlier run stand in
        {"12٣", std::nullopt},                   // it joins the run it touches
        {"-5", 5},                               // a sign is no number character
        {std::string(25, '9'), std::nullopt},    // beyond 64 bits
        {"0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(KeynoteAdapter::changedCount(c.reply), c.count);
    }
}

TEST_F(KeynoteAdapterTest, ProposesTheMoveWithTheFooterAsPayload) {
    startKeynote();
    // A copy, since the shared context is const and has no window title; the title set here should
    // come back as the plan's detail.
    auto titled = context;
    titled.windowTitle = "Quarterly.key";
    const std::string footer = "Say \"hi\" \\ there";
    // The footer goes into the title and payload unescaped, inner quotes included. Escaping is
    // left to the scripts, so doing it here as well would double it.
    const auto plan = planOf(KeynoteAdapter::preview(Intent{"keynote.moveFooter", {{"text", footer}}, ""}, titled, apps.hosts));
    EXPECT_EQ(plan, (ActionPlan{"Move the footer \"Say \"hi\" \\ there\".", "Quarterly.key", "", Risk::document, "keynote", "footer", footer,
                                std::nullopt}));
    EXPECT_EQ(planOf(KeynoteAdapter::preview(Intent{"keynote.moveFooter", {{"text", "x"}}, ""}, context, apps.hosts)).detail, "");
    // Preview only proposes: neither call above may have run a script.
    EXPECT_TRUE(apps.scripts.calls().empty());
}

TEST_F(KeynoteAdapterTest, PreviewRefusesOtherToolsAnEmptyFooterAndAMissingKeynote) {
    struct Case {
        Intent intent;
        bool running;
        std::string failure;
    };
    // The tool name has to match in full, so both a longer name and the bare prefix are refused. A
    // missing text and an empty one get the same sentence. The last row has a valid tool and text,
    // leaving the absent Keynote as the only reason to fail.
    const Case cases[] = {
        {{"keynote.moveFooters", {{"text", "x"}}, ""}, true, "Kestrune doesn't have that Keynote action."},
        {{"keynote", {{"text", "x"}}, ""}, true, "Kestrune doesn't have that Keynote action."},
        {{"keynote.moveFooter", {}, ""}, true, "Put the footer text in quotes."},
        {{"keynote.moveFooter", {{"text", ""}}, ""}, true, "Put the footer text in quotes."},
        {{"keynote.moveFooter", {{"text", "x"}}, ""}, false, "Keynote isn't running."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intent.tool);
        // New applications for each row, or the Keynote started by an earlier row would still be
        // running in the last one.
        ScriptedApplications fresh;
        if (c.running) fresh.start("com.apple.iWork.Keynote", "/Applications/Keynote.app", "Keynote");
        EXPECT_EQ(failureSentence(KeynoteAdapter::preview(c.intent, context, fresh.hosts)), c.failure);
    }
}

TEST_F(KeynoteAdapterTest, ApplyMovesThenCountsAndNamesTheSlides) {
    startKeynote();
    struct Case {
        std::string moved, seen;
        std::string title;
    };
    // The title uses the moved count when there is one, so "3" and "5" give 3 slides. Only a count
    // of 1 takes the singular.
    const Case cases[] = {
        {"1", "1", "1 slide changed."},
        {"0", "0", "0 slides changed."},         // nothing held the footer: still a success
        {"", "4", "4 slides changed."},          // no moved count: the seen count stands in
        {"3", "5", "3 slides changed."},
        {"1234", "1234", "1234 slides changed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moved + "/" + c.seen);
        // The order matters: the first reply answers the move script and the second the count
        // script. Swapped, the "3" and "5" row would report 5 slides.
        apps.reply(c.moved);
        apps.reply(c.seen);
        EXPECT_EQ(KeynoteAdapter::apply(planFor("Draft"), apps.hosts), Turn::success(c.title, c.seen));
    }
    // The calls pile up over the loop above, so five rows leave ten entries, alternating move and
    // count, each with its own number.
    std::vector<std::pair<std::string, int>> expected;
    for (std::size_t run = 0; run < std::size(cases); ++run) {
        expected.emplace_back(KeynoteAdapter::moveScript("Draft"), 120);
        expected.emplace_back(KeynoteAdapter::countScript("Draft"), 60);
    }
    apps.expectScripts(expected);
}

TEST_F(KeynoteAdapterTest, ApplyFailsWithTheRightSentence) {
    // Runs before Keynote is started, so a readable plan still fails.
    EXPECT_EQ(failureSentence(KeynoteAdapter::apply(planFor("Draft"), apps.hosts)), "Keynote isn't running.");
    startKeynote();
    EXPECT_EQ(failureSentence(KeynoteAdapter::apply(planFor(""), apps.hosts)), "The plan is unreadable.");
    // The byte 0xFF never occurs in valid UTF-8. The literal is split because the "a" that follows
    // is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(failureSentence(KeynoteAdapter::apply(planFor("Dr\xff" "aft"), apps.hosts)), "The plan is unreadable.");
    EXPECT_TRUE(apps.scripts.calls().empty());

    apps.failScript("No document");  // no count script runs after a failed move
    EXPECT_EQ(failureSentence(KeynoteAdapter::apply(planFor("Draft"), apps.hosts)), "No document");
    // Just the failed move is recorded, with no count after it.
    EXPECT_EQ(apps.scripts.calls().size(), 1u);

    // A moved count alone is not enough: with no count in the second reply, apply fails even
    // though the move reported 2.
    apps.reply("2");
    apps.reply("");
    EXPECT_EQ(failureSentence(KeynoteAdapter::apply(planFor("Draft"), apps.hosts)), "The slides did not show that footer move.");
    apps.reply("2");
    // The script's own error text is passed on, not replaced by the sentence about the slides.
    apps.failScript("Keynote got an error: Connection is invalid.");
    EXPECT_EQ(failureSentence(KeynoteAdapter::apply(planFor("Draft"), apps.hosts)), "Keynote got an error: Connection is invalid.");
}

TEST_F(KeynoteAdapterTest, UndoAlwaysPointsBackToKeynote) {
    // A filled record and a default one get the same answer, so the result does not depend on what
    // was recorded.
    EXPECT_EQ(failureSentence(KeynoteAdapter::undo(UndoRecord{"id", "Moved", "keynote", "footer", "Draft"})),
              "That Keynote change has to be undone in Keynote.");
    EXPECT_EQ(failureSentence(KeynoteAdapter::undo(UndoRecord{})), "That Keynote change has to be undone in Keynote.");
}

}  // namespace
}  // namespace kestrune
