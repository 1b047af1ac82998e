/*
 * Covers the shared frame that the InDesign commands run through: reading a reply, turning a
 * change into a success with its undo record, running that undo, and opening the application
 * first. Replies are plain text whose first line may be OK or ERR, and the tables fix how the
 * remaining lines are split, trimmed or refused. The smaller helpers for rows, limited lists and
 * size arguments are checked without the fixture. In the fixture tests replies are queued and
 * consumed in call order, while the launch tests count pauses in place of real waiting.
 */
#include "core/indesign/indesign_frame.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_test_support.h"
#include "core/model/count_text.h"
#include "platform/workspace.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

// Replies come from the fake, so this text never has to run. It only has to turn up in the
// recorded calls.
constexpr std::string_view script = "tell application id \"com.adobe.InDesign\"\n\treturn \"OK\"\nend tell";

TEST_F(InDesignTest, ReadsRepliesByTheReadRules) {
    start();
    struct Case { std::string reply; Turn turn; };
    // An ERR message that spans lines is joined with spaces, so "Select the images\nfirst."
    // becomes one sentence. Without a marker even the trailing line break survives.
    const Case cases[] = {
        {"OK\nBlue.tif\nRed.psd\n", Turn::answer("Blue.tif\nRed.psd", "")},
        {"OK", Turn::answer("", "")},
        {"OK\r\n\n", Turn::answer("", "")},                   // every line break goes at both ends
        {"ERR\nNo document is open.", Turn::failure("No document is open.")},
        {"ERR\nSelect the images\nfirst.", Turn::failure("Select the images first.")},
        {"3\nArial\n", Turn::answer("3\nArial\n", "")},        // neither marker: the reply whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reply(c.reply);
        // The step echoes its input, so the turn shows exactly what text the read hands on.
        EXPECT_EQ(read(script, fakes.hosts, [](const std::string& text) { return Turn::answer(text, ""); }), c.turn);
    }
    failScript("InDesign got an error: Can't get document 1.");
    // A script that fails must end the read before the step runs, or a parser would be given text
    // that is no reply.
    bool stepped = false;
    EXPECT_EQ(read(script, fakes.hosts, [&](const std::string&) { stepped = true; return Turn::answer("", ""); }),
              Turn::failure("InDesign got an error: Can't get document 1."));
    EXPECT_FALSE(stepped);
    expectScripts(std::vector<std::pair<std::string, int>>(std::size(cases) + 1, {std::string(script), 90}));
}

TEST(InDesignFrameTest, ReadsChangeReplies) {
    struct Case { std::string reply; std::int64_t landed; std::vector<std::string> rows; };
    // The second line is the count, and the rows after it are kept even when that count is
    // unreadable: "abc" gives 0 landed and still one row to undo. An empty count line keeps its
    // place, so in "OK\n\nrow" the row isn't mistaken for the count. Blank lines among the rows
    // are dropped.
    const Case cases[] = {
        {"OK\n2\n", 2, {}},
        {"OK\n2", 2, {}},
        {"OK\n3\n7" + sep("1") + sep("4") + sep("Regular") + "\n\n8" + sep("2") + sep("1") + sep("Italic") + "\n", 3,
         {"7" + sep("1") + sep("4") + sep("Regular"), "8" + sep("2") + sep("1") + sep("Italic")}},
        {"OK\nabc\nrow", 0, {"row"}},
        {"OK\n+4\nrow", 4, {"row"}},
        {"OK\n1.5\nrow", 0, {"row"}},
        {"OK\n\nrow", 0, {"row"}},
        {"OK", 0, {}},
        {"", 0, {}},
        {"anything\n1\nkept\r\nwhole", 1, {"kept\r\nwhole"}},  // the first line is not read; CR LF does not split
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(readChangeReply(c.reply), (ChangeReply{c.landed, c.rows}));
    }
}

TEST_F(InDesignTest, MutateTurnsTheReplyIntoASuccessWithItsUndo) {
    start();
    // The title is used when the plan expects no count or when the landed count equals the
    // expected one. Any mismatch replaces it with a "landed" sentence.
    const Title title = [](std::int64_t landed) { return plural(landed, "price") + " changed"; };
    struct Case { std::string reply; std::optional<std::int64_t> expected; std::string title; std::vector<std::string> rows; };
    // The unreadable "abc" counts as 0, which against 3 expected gives "None of the 3 changes
    // landed". In the last case the expected 2,000 is grouped and the landed 1500 is not.
    const Case cases[] = {
        {"OK\n2\n", std::nullopt, "2 prices changed", {}},
        {"OK\n2\n5" + sep("3") + sep("$10.00") + "\n5" + sep("9") + sep("$4.00"), 2, "2 prices changed",
         {"5" + sep("3") + sep("$10.00"), "5" + sep("9") + sep("$4.00")}},
        {"OK\nabc\n", 3, "None of the 3 changes landed", {}},
        {"OK\n1\n5" + sep("3") + sep("$10.00"), 3, "1 of 3 changes landed", {"5" + sep("3") + sep("$10.00")}},
        {"OK\n1\n5" + sep("3") + sep("$10.00"), 1, "1 price changed", {"5" + sep("3") + sep("$10.00")}},
        {"OK\n1500\nrow", 2000, "1500 of 2,000 changes landed", {"row"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reply(c.reply);
        const auto plan = planFor("prices", "", c.expected, "Drop the cents.");
        const auto turn = mutate(script, plan, "prices", title, fakes.hosts);
        const auto success = successOf(turn);
        EXPECT_EQ(success.title, c.title);
        EXPECT_EQ(success.detail, "");
        if (c.rows.empty()) {
            EXPECT_EQ(success.undo, std::nullopt);  // nothing to undo: the session offers no undo
            continue;
        }
        ASSERT_TRUE(success.undo);
        // A UUID in its hyphenated form has 36 characters: 32 hex digits and 4 hyphens.
        EXPECT_EQ(success.undo->id.size(), 36u);
        EXPECT_EQ(success.undo->summary, "Drop the cents.");
        EXPECT_EQ(success.undo->adapter, "indesign");
        EXPECT_EQ(success.undo->action, "prices");
        EXPECT_EQ(undoRowsOf(turn), c.rows);
    }
    // Every record is a new one.
    reply("OK\n1\nrow");
    reply("OK\n1\nrow");
    // Plan and reply are the same for both calls, so a differing id must have been made anew for
    // the second record.
    const auto first = successOf(mutate(script, planFor("prices"), "prices", title, fakes.hosts)).undo;
    const auto second = successOf(mutate(script, planFor("prices"), "prices", title, fakes.hosts)).undo;
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);

    reply("ERR\nNo document is open.");
    EXPECT_EQ(mutate(script, planFor("prices"), "prices", title, fakes.hosts), Turn::failure("No document is open."));
    failScript("InDesign got an error: Invalid object for this request.");
    EXPECT_EQ(mutate(script, planFor("prices"), "prices", title, fakes.hosts),
              Turn::failure("InDesign got an error: Invalid object for this request."));
    // Changes get 120 seconds where reads and undos get 90. The same number goes into the sent
    // text and the call's timeout, and this holds for the failed calls as well.
    for (const auto& call : fakes.scripts.calls()) {
        EXPECT_EQ(call.script, sent(script, 120));
        EXPECT_EQ(call.timeout, std::chrono::seconds(120));
    }
}

TEST_F(InDesignTest, UndoScriptsAnswerUndoneOrTheirFailure) {
    start();
    const auto record = recordFor("italicize", {"row"}, "Italicize the names.");
    // Anything but an ERR reply or a failing script counts as undone, even text without a marker.
    const std::pair<std::string, Turn> cases[] = {
        {"OK\n0\n", Turn::success("Undone", "Italicize the names.")},   // the count is not read
        {"whatever", Turn::success("Undone", "Italicize the names.")},
        {"ERR\nThe text is gone.", Turn::failure("The text is gone.")},
    };
    for (const auto& [answer, turn] : cases) {
        reply(answer);
        EXPECT_EQ(runUndo(script, record, fakes.hosts), turn);
    }
    failScript("InDesign got an error: Can't get story id 7.");
    EXPECT_EQ(runUndo(script, record, fakes.hosts), Turn::failure("InDesign got an error: Can't get story id 7."));
    expectScripts(std::vector<std::pair<std::string, int>>(4, {std::string(script), 90}));
}

TEST(InDesignFrameTest, ListsRowsWithALimit) {
    // Rows split at a bare line feed only, so the CR LF pair stays inside its row, and the blank
    // line gives no row.
    EXPECT_EQ(rows("a\n\nb\r\nc\n"), (std::vector<std::string>{"a", "b\r\nc"}));
    EXPECT_EQ(rows(""), std::vector<std::string>{});
    const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
    // Three of five are shown and 5 - 3 = 2 are counted. At the limit or below it the tail
    // disappears.
    EXPECT_EQ(list(five, 3), "a, b, c, and 2 more");
    EXPECT_EQ(list(five, 5), "a, b, c, d, e");
    EXPECT_EQ(list(five, 12), "a, b, c, d, e");
    EXPECT_EQ(list({}, 12), "");
    std::vector<std::string> many(1500, "x");
    EXPECT_TRUE(list(many, 12).ends_with(", and 1488 more"));  // the number left out is not grouped
}

TEST(InDesignFrameTest, ReadsSizesAboveZeroOrTakesTheDefault) {
    struct Case { std::optional<std::string> text; double size; };
    // The whole text must be a finite number above zero. "9 pt" fails on its suffix, 1e999 is too
    // large for a double, and "nan" and "inf" need refusing because number parsers commonly accept
    // them.
    const Case cases[] = {
        {"9.5", 9.5}, {"12", 12}, {"+7", 7}, {std::nullopt, 8}, {"", 8}, {"abc", 8}, {"9 pt", 8},
        {"nan", 8}, {"inf", 8}, {"-inf", 8}, {"1e999", 8}, {"0", 8}, {"-2", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        // The unrelated key keeps the map filled, so the case without a size tests a missing key
        // and not an empty map.
        std::map<std::string, std::string> arguments{{"other", "3"}};
        if (c.text) arguments["size"] = *c.text;
        EXPECT_EQ(sizeArgument(arguments, 8), c.size);
    }
}

TEST_F(InDesignTest, LaunchAnswersAtOnceWhenInDesignRuns) {
    start();
    EXPECT_EQ(launch(hosts), std::nullopt);
    EXPECT_TRUE(fakes.workspace.openedApplications().empty());
    EXPECT_EQ(pauses, 0);
}

TEST_F(InDesignTest, LaunchOpensInDesignAndWaitsUntilItRuns) {
    install();
    onPause = [this](int pause) {
        if (pause == 2) fakes.workspace.launch({77, std::string(bundleID), std::nullopt, "Adobe InDesign 2026"});
    };
    EXPECT_EQ(launch(hosts), std::nullopt);
    EXPECT_EQ(pauses, 2);  // it runs at the third check
    // The application is opened once by its path. The later checks only look whether it runs.
    EXPECT_EQ(fakes.workspace.openedApplications(), std::vector<std::filesystem::path>{bundlePath});
}

TEST_F(InDesignTest, LaunchGivesUpAfterFiftyChecks) {
    install();
    // Nothing starts the application here, so the wait runs to its limit. The single opened entry
    // shows that opening isn't repeated between checks.
    EXPECT_EQ(launch(hosts), "InDesign didn't open.");
    EXPECT_EQ(pauses, 50);
    EXPECT_EQ(fakes.workspace.openedApplications().size(), 1u);
}

TEST_F(InDesignTest, LaunchNeedsInDesignAtItsPath) {
    // The bundle identifier matches but the path is another one, and that is enough to count as
    // not installed.
    fakes.workspace.install(std::string(bundleID), "/Applications/Adobe InDesign 2025/Adobe InDesign 2025.app");
    EXPECT_EQ(launch(hosts), "InDesign isn't installed.");
    EXPECT_TRUE(fakes.workspace.openedApplications().empty());

    // Linux has no application at that path.
    SystemWorkspace system;
    // Only the workspace is real here. The fixture's pause hook is kept, so the zero below also
    // shows that launch gives up before it waits.
    const ApplicationHosts onLinux{fakes.scripts, system, fakes.permissions, fakes.processes, fakes.mainThread, fakes.accessibility, fakes.data.root()};
    EXPECT_EQ(launch(Hosts{onLinux, hosts.pause}), "InDesign isn't installed.");
    EXPECT_EQ(pauses, 0);
}

}  // namespace
}  // namespace kestrune
