/*
 * Checks how a baseline request becomes a script, how the script's tab-separated reply becomes
 * anchor changes, and how those changes become either a plain answer or a plan to move anchors.
 * The steps baselineScript, parseAnchorLines and baselineTurn are tried on tables of values first.
 * Later tests run baselinePreview, which asks the plugin when a link is passed and the script host
 * when the pointer is null. The fakes record what was sent, so these tests check the traffic as
 * well as the turn. A script-route test has to call launchGlyphs first, or the preview fails
 * before any script is sent.
 */
#include "core/adapters/glyphs/glyphs_baseline.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/access/osa.h"
#include "core/adapters/adapter_test_support.h"
#include "core/adapters/glyphs/glyphs_preview_fixture.h"

namespace kestrune {
namespace {

using Bridge = GlyphsAdapter::Bridge;
using Names = std::vector<std::string>;

class GlyphsBaselineTest : public GlyphsPreviewTest {};

TEST_F(GlyphsBaselineTest, WritesTheScriptForEachComparison) {
    // Builds the expected script around the two parts that vary. The application name must arrive
    // already quoted and escaped, and the condition is the whole test on y. In the script the
    // layer index goes back to 0 for each glyph and rises before the anchors are read, so the
    // first layer is reported as 1.
    const auto script = [](std::string_view app, std::string_view condition) {
        return "tell application " + std::string(app) + "\n"
               "if (count of documents) is 0 then return \"ERR\" & linefeed & \"No font is open.\"\n"
               "set f to font of (document of window 1)\n"
               "set output to \"OK\" & linefeed & (name of f)\n"
               "repeat with g in glyphs of f\n"
               "    set layerIndex to 0\n"
               "    repeat with l in layers of g\n"
               "        set layerIndex to layerIndex + 1\n"
               "        repeat with a in anchors of l\n"
               "            set anchorName to name of a\n"
               "            ignoring case\n"
               "                set isBaseline to (anchorName is \"baseline\" or anchorName is \"_baseline\")\n"
               "            end ignoring\n"
               "            if isBaseline then\n"
               "                set y to item 2 of (position of a)\n"
               "                if " + std::string(condition) + " then\n"
               "                    set output to output & linefeed & (name of g) & tab & layerIndex & tab & anchorName & tab & y\n"
               "                end if\n"
               "            end if\n"
               "        end repeat\n"
               "    end repeat\n"
               "end repeat\n"
               "return output\n"
               "end tell";
    };
    struct Case { std::string_view app, compare; double value; std::string expected; };
    // Whole values are written with a decimal part, so 12 becomes 12.0. Equality is an open
    // interval of 0.01 on either side: for 12, a y of 12.005 matches and 12.02 does not. The other
    // comparisons are strict and have no tolerance. The last row shows that quotes and backslashes
    // in the name are escaped, since a bare quote would end the string literal early.
    const Case cases[] = {
        {"Glyphs 3", "eq", 12, script("\"Glyphs 3\"", "y > (12.0 - 0.01) and y < (12.0 + 0.01)")},
        {"Glyphs 3", "eq", -1, script("\"Glyphs 3\"", "y > (-1.0 - 0.01) and y < (-1.0 + 0.01)")},
        {"Glyphs 3", "below", -12.5, script("\"Glyphs 3\"", "y < -12.5")},
        {"Glyphs 3", "above", 0.1, script("\"Glyphs 3\"", "y > 0.1")},
        {"Glyphs 3", "EQ", 0, script("\"Glyphs 3\"", "y > (0.0 - 0.01) and y < (0.0 + 0.01)")},  // any other text checks equality
        {"Glyphs \"Beta\" \\ 3", "below", 5, script(R"("Glyphs \"Beta\" \\ 3")", "y < 5.0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.compare) + " " + std::to_string(c.value));
        EXPECT_EQ(GlyphsAdapter::baselineScript(c.app, c.compare, c.value), c.expected);
    }
}

// The first line of a reply is the status, the second the family, and each later line a row of
// glyph, layer, anchor name and position separated by tabs.
TEST_F(GlyphsBaselineTest, ReadsAnchorRows) {
    using Changes = std::vector<GlyphChange>;
    struct Case { std::string reply; AnchorLines read; };
    // The status has to be exactly "OK", so a lower-case one reads nothing. Positions are kept as
    // read, so -1.004 is not rounded; a leading plus and an exponent are accepted, so 1e3 gives
    // 1000. A leading space or a decimal comma makes a position unreadable. Blank lines are passed
    // over, and a fifth field is ignored.
    const Case cases[] = {
        {"", {}},
        {"OK", {}},                                                    // no family line: nothing at all
        {"ERR\nNo font is open.", {}},
        {"ok\nSans\nA\t1\tbaseline\t0", {}},
        {"OK\n", {.family = "", .changes = {}}},
        {"OK\nSans", {.family = "Sans", .changes = {}}},
        {"OK\nSans\nA\t2\tbaseline\t-1.004\n\nB\t1\tbaseline\t+3\n",
         {.family = "Sans", .changes = Changes{anchorAt("A", "2", -1.004), anchorAt("B", "1", 3)}}},
        {"OK\nSans\nA\t1\tbaseline\t1\textra", {.family = "Sans", .changes = Changes{anchorAt("A", "1", 1)}}},
        // Short rows and unreadable positions are skipped; empty fields count as fields.
        {"OK\nSans\nA\t1\tbaseline\nB\t1\tbaseline\tlow\nC\t1\tbaseline\t1,5\nD\t1\tbaseline\t 2\nE\t\t\t7",
         {.family = "Sans", .changes = Changes{GlyphChange{.glyph = "E", .layer = "", .kind = "anchor", .key = "", .fromNumber = 7}}}},
        // A position that is not a finite number can be neither shown nor written back.
        {"OK\nSans\nA\t1\tbaseline\tnan\nB\t1\tbaseline\tinf\nC\t1\tbaseline\t-Infinity\nD\t1\tbaseline\t1e3",
         {.family = "Sans", .changes = Changes{anchorAt("D", "1", 1000)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(GlyphsAdapter::parseAnchorLines(c.reply), c.read);
    }
}

// Without a move to make, the turn is an answer: the title counts distinct glyphs and the detail
// lists their names under the property.
TEST_F(GlyphsBaselineTest, AnswersWhatItFoundWithoutADestination) {
    // Six anchors on five glyphs: A appears in two layers but is counted and named once. Four
    // names are written out and the rest are counted, so five glyphs end in "and 1 more".
    const GlyphsReport report{.ok = true, .family = "Sans", .property = "Vertical Origins",
                              .changes = std::vector<GlyphChange>{anchorAt("A", "1", -1), anchorAt("A", "2", -1), anchorAt("B", "1", -1),
                                                                  anchorAt("C", "1", -1), anchorAt("D", "1", -1), anchorAt("E", "1", -1)}};
    struct Case { std::string compare; std::optional<double> destination; std::string title; };
    // Only the exact text "eq" together with a destination leads to a plan. "near" is worded like
    // equality but, even with a destination of 0, still gives just an answer.
    const Case cases[] = {
        {"eq", std::nullopt, "5 glyphs match a baseline of \u22121"},       // glyphs, not anchors
        {"below", std::nullopt, "5 glyphs have a baseline below \u22121"},
        {"above", std::nullopt, "5 glyphs have a baseline above \u22121"},
        {"below", 0, "5 glyphs have a baseline below \u22121"},            // a target moves only equal anchors
        {"near", 0, "5 glyphs match a baseline of \u22121"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compare);
        EXPECT_EQ(GlyphsAdapter::baselineTurn(report, c.compare, -1, c.destination, "bridge", Bridge::up),
                  Turn::answer(c.title, "Vertical Origins\nA, B, C, D, and 1 more"));
    }
    // A report without a property falls back to "Baseline" in the detail. The title shows the
    // value that was asked for, 3.5, and not the anchor's own position of 3.
    GlyphsReport one = report;
    one.changes = std::vector<GlyphChange>{anchorAt("A", "1", 3)};
    one.property = std::nullopt;
    EXPECT_EQ(GlyphsAdapter::baselineTurn(one, "eq", 3.5, std::nullopt, "bridge", Bridge::up), Turn::answer("1 glyph match a baseline of 3.5", "Baseline\nA"));
}

TEST_F(GlyphsBaselineTest, AnswersNothingFoundWithTheRouteItTook) {
    // Begins with a space because it is appended straight after the first sentence of the title.
    const std::string invite = " Kestrune checked baseline anchors. Install the Glyphs plugin to also check vertical origins.";
    // This report has no changes set at all, while the next one holds an empty list; both have to
    // read as nothing found.
    const GlyphsReport sans{.ok = true, .family = "Sans", .property = "Vertical Origins"};
    const GlyphsReport unnamed{.ok = true, .family = "", .changes = std::vector<GlyphChange>{}};  // an empty family is none
    struct Case { const char* name; GlyphsReport report; std::string compare; std::optional<double> destination; Bridge bridge; Turn answer; };
    // The bridge state picks the second sentence: up names the checked property in lower case,
    // down gives the invitation to install. The detail is the family, and an "eq" request with a
    // destination adds the property after it. With "above" the destination of 0 changes nothing,
    // so the detail stays "Sans".
    const Case cases[] = {
        {"check of", sans, "eq", std::nullopt, Bridge::up, Turn::answer("No glyphs have a baseline of \u22121. Checked vertical origins.", "Sans")},
        {"below", sans, "below", std::nullopt, Bridge::down, Turn::answer("No glyphs have a baseline below \u22121." + invite, "Sans")},
        {"above", sans, "above", 0, Bridge::up, Turn::answer("No glyphs have a baseline above \u22121. Checked vertical origins.", "Sans")},
        {"move", sans, "eq", 0, Bridge::up, Turn::answer("No glyphs have a baseline of \u22121. Checked vertical origins.", "Sans · Vertical Origins")},
        {"move, no family", unnamed, "eq", 0, Bridge::down, Turn::answer("No glyphs have a baseline of \u22121." + invite, "Baseline")},
        {"check, no family", unnamed, "eq", std::nullopt, Bridge::up, Turn::answer("No glyphs have a baseline of \u22121. Checked baseline.", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The route text is "bridge" in every case, even where the state is down, so the wording
        // is seen to follow the state argument alone.
        EXPECT_EQ(GlyphsAdapter::baselineTurn(c.report, c.compare, -1, c.destination, "bridge", c.bridge), c.answer);
    }
}

TEST_F(GlyphsBaselineTest, ProposesMovingEqualAnchorsToTheDestination) {
    GlyphChange kept = anchorAt("B", "1", -1);
    kept.toNumber = 4;                                              // the plugin's own target stays
    // Three anchors on two glyphs. The title and the preview go by glyph, so A is named once,
    // while the payload has to carry all three changes.
    const GlyphsReport report{.ok = true, .family = "Sans", .changes = std::vector<GlyphChange>{anchorAt("A", "1", -1), anchorAt("A", "2", -1), kept}};
    // The route name has to reach the payload unchanged; everything else in the plan is the same
    // for both routes.
    for (const std::string via : {"bridge", "applescript"}) {
        SCOPED_TRACE(via);
        const Turn turn = GlyphsAdapter::baselineTurn(report, "eq", -1, 0.5, via, via == "bridge" ? Bridge::up : Bridge::down);
        const ActionPlan plan = planOf(turn);
        EXPECT_EQ(plan.title, "I found 2 glyphs with a baseline of \u22121.");
        EXPECT_EQ(plan.detail, "2 coordinate changes\n\u22121 → 0.5");
        EXPECT_EQ(plan.preview, "Sans\nA\nB");
        EXPECT_EQ(plan.risk, Risk::document);
        EXPECT_EQ(plan.adapter, "glyphs");
        EXPECT_EQ(plan.action, "baseline");
        EXPECT_EQ(plan.expectedCount, std::nullopt);
        // The expected payload starts as a copy of the report's changes. The two without a target
        // get 0.5, and the third keeps its 4, so a target is filled in only where there is none.
        auto moved = report.changes.value();
        moved[0].toNumber = moved[1].toNumber = 0.5;
        EXPECT_EQ(JSONBox::decode<GlyphPayload>(plan.payload),
                  (GlyphPayload{.via = via, .action = "baseline", .applyAction = "baseline.apply", .changes = moved}));
    }
    // One glyph, no family: the singular throughout and a preview of names alone.
    const GlyphsReport single{.ok = true, .changes = std::vector<GlyphChange>{anchorAt("A", "1", 2)}};
    // The minus sign is typeset on the destination too, so -3 is shown with U+2212. With no family
    // the preview starts at the first glyph name, without an empty line above it.
    const ActionPlan plan = planOf(GlyphsAdapter::baselineTurn(single, "eq", 2, -3, "bridge", Bridge::up));
    EXPECT_EQ(plan.title, "I found 1 glyph with a baseline of 2.");
    EXPECT_EQ(plan.detail, "1 coordinate change\n2 → \u22123");
    EXPECT_EQ(plan.preview, "A");
}

// The payload is compared as a whole, so an extra or a missing member fails the test as surely as
// a wrong value.
TEST_F(GlyphsBaselineTest, AsksThePluginWithTheArgumentsRead) {
    struct Case { std::map<std::string, std::string> arguments; nlohmann::json sent; };
    // Without arguments the request is "eq", -1 and the whole font. A value that can't be read
    // falls back to -1, but an unreadable destination is left out of the payload altogether, which
    // makes the request a check and not a move. The text has to be a number from its first
    // character: " 3" is refused, while "+7" is read as 7.
    const Case cases[] = {
        {{}, {{"compare", "eq"}, {"value", -1.0}, {"scope", "font"}}},
        {{{"compare", "below"}, {"value", "12.5"}, {"to", "0"}}, {{"compare", "below"}, {"value", 12.5}, {"scope", "font"}, {"to", 0.0}}},
        {{{"value", "twelve"}, {"to", "zero"}}, {{"compare", "eq"}, {"value", -1.0}, {"scope", "font"}}},
        {{{"value", ""}, {"to", " 3"}}, {{"compare", "eq"}, {"value", -1.0}, {"scope", "font"}}},
        // Not-a-number and the infinities are not numbers a font can hold.
        {{{"value", "nan"}, {"to", "inf"}}, {{"compare", "eq"}, {"value", -1.0}, {"scope", "font"}}},
        {{{"value", "-INFINITY"}, {"to", "+7"}}, {{"compare", "eq"}, {"value", -1.0}, {"scope", "font"}, {"to", 7.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.dump());
        // The report has no changes, which is enough here: the test looks at what was sent and not
        // at the turn.
        plugin_.reply(GlyphsReport{.ok = true, .property = "Baseline"});
        GlyphsAdapter::baselinePreview(intent("glyphs.baseline", c.arguments), context_, &plugin_, fakes_.hosts);
        // This has to stop the test, because back() on an empty list is undefined.
        ASSERT_FALSE(plugin_.calls().empty());
        EXPECT_EQ(plugin_.calls().back().action, "baseline.preview");
        EXPECT_EQ(plugin_.calls().back().payload, c.sent);
    }
    // A plugin that answers is enough on its own, so no case may have reached the script host.
    EXPECT_TRUE(fakes_.scripts.calls().empty());
}

TEST_F(GlyphsBaselineTest, ThePluginsReportIsWordedOrRefused) {
    plugin_.reply(GlyphsReport{.ok = true, .family = "Sans", .property = "Vertical Origins", .changes = std::vector<GlyphChange>{anchorAt("A", "1", 0)}});
    const ActionPlan plan = planOf(GlyphsAdapter::baselinePreview(intent("glyphs.baseline", {{"value", "0"}, {"to", "10"}}), context_, &plugin_, fakes_.hosts));
    EXPECT_EQ(JSONBox::decode<GlyphPayload>(plan.payload).via, "bridge");

    // A refusal with an error text shows that text as it is; the next one has none and gets the
    // general sentence.
    plugin_.reply(GlyphsReport{.ok = false, .error = "The master is locked."});
    EXPECT_EQ(GlyphsAdapter::baselinePreview(intent("glyphs.baseline"), context_, &plugin_, fakes_.hosts), Turn::failure("The master is locked."));
    plugin_.reply(GlyphsReport{.ok = false});
    EXPECT_EQ(GlyphsAdapter::baselinePreview(intent("glyphs.baseline"), context_, &plugin_, fakes_.hosts), Turn::failure("Glyphs couldn't read the font."));
    EXPECT_TRUE(fakes_.scripts.calls().empty());                   // a refusal is not a reason to ask the script
}

// A null link sends the request down the script route, from the script that is sent to the plan
// that comes back.
TEST_F(GlyphsBaselineTest, TheScriptStandsInForTheFont) {
    launchGlyphs();
    // The reply names three anchors on two glyphs, so the plan's title says 2 and its payload
    // holds 3 changes.
    fakes_.scripts.queue(ScriptReply::success("OK\nSans\nA\t1\tbaseline\t0.004\nA\t2\tBASELINE\t0\nB\t1\t_baseline\t-0.002"));
    const Turn turn = GlyphsAdapter::baselinePreview(intent("glyphs.baseline", {{"value", "0"}, {"to", "-12"}}), context_, nullptr, fakes_.hosts);
    const ActionPlan plan = planOf(turn);
    EXPECT_EQ(plan.title, "I found 2 glyphs with a baseline of 0.");
    EXPECT_EQ(plan.preview, "Sans\nA\nB");
    const auto payload = JSONBox::decode<GlyphPayload>(plan.payload);
    EXPECT_EQ(payload.via, "applescript");
    // Stops the test before the next line indexes into the list.
    ASSERT_EQ(payload.changes.size(), 3u);
    // The key keeps the anchor name as the font spells it, here in capitals, and the layer stays
    // the text "2". The destination of -12 has been filled in as the target.
    EXPECT_EQ(payload.changes[1], (GlyphChange{.glyph = "A", .layer = "2", .kind = "anchor", .key = "BASELINE", .fromNumber = 0, .toNumber = -12}));

    const auto calls = fakes_.scripts.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The same 90 seconds are given to the prepared script and to the host's own timeout, and both
    // are checked so that they stay in step.
    EXPECT_EQ(calls[0].script, OSA::prepared(GlyphsAdapter::baselineScript("Glyphs 3", "eq", 0), 90));
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(90));

    // Nothing found by the script invites installing the plugin, and names the family it read.
    fakes_.scripts.queue(ScriptReply::success("OK\nSerif"));
    EXPECT_EQ(GlyphsAdapter::baselinePreview(intent("glyphs.baseline", {{"compare", "below"}, {"value", "-20"}}), context_, nullptr, fakes_.hosts),
              Turn::answer("No glyphs have a baseline below \u221220. Kestrune checked baseline anchors. Install the Glyphs plugin to also check "
                           "vertical origins.",
                           "Serif"));
    // A reply that is neither "OK" nor "ERR" finds nothing, and is not a failure.
    fakes_.scripts.queue(ScriptReply::success("Sans\nA\t1\tbaseline\t-1"));
    EXPECT_EQ(GlyphsAdapter::baselinePreview(intent("glyphs.baseline"), context_, nullptr, fakes_.hosts).headline(),
              "No glyphs have a baseline of \u22121. Kestrune checked baseline anchors. Install the Glyphs plugin to also check vertical origins.");
}

TEST_F(GlyphsBaselineTest, TheScriptRoutesFailuresAreSentences) {
    // The null link forces the script route, and no arguments means the default check for -1.
    const auto check = [&] { return GlyphsAdapter::baselinePreview(intent("glyphs.baseline"), context_, nullptr, fakes_.hosts); };
    // Glyphs has not been launched yet, so the preview fails on its running check and no script is
    // sent.
    EXPECT_EQ(check(), Turn::failure("Glyphs 3 didn't answer. Open a font and try again."));
    EXPECT_TRUE(fakes_.scripts.calls().empty());

    launchGlyphs();
    struct Case { ScriptReply reply; std::string sentence; };
    // After "ERR" the remaining lines are joined with single spaces and blank ones are dropped, so
    // a message split over lines reads as one sentence. With no message left, the general sentence
    // is used. An error from the script host itself is replaced, and its number and text are not
    // shown.
    const Case cases[] = {
        {ScriptReply::success("ERR\nNo font is open."), "No font is open."},
        {ScriptReply::success("ERR\nThe font\n\nis damaged.\n"), "The font is damaged."},
        {ScriptReply::success("ERR"), "Glyphs couldn't read the font."},
        {ScriptReply::success("ERR\n\n"), "Glyphs couldn't read the font."},
        {ScriptReply::failure({.number = -1728, .message = "Can’t get layer 1.", .briefMessage = std::nullopt}),
         "Glyphs 3 didn't answer. Open a font and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        // Each check uses up one reply, so exactly one is queued for it.
        fakes_.scripts.queue(c.reply);
        EXPECT_EQ(check(), Turn::failure(c.sentence));
    }
}

}  // namespace
}  // namespace kestrune
