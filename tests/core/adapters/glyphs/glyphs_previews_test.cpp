/*
 * Checks how the Glyphs skills choose between the plugin and the script, and how each result is
 * worded. The preview method dispatches on the skill's identifier. Baseline and missing anchors
 * fall back to the script when the link fails, sidebearings and renames need the plugin, and the
 * inconsistency check uses the script alone. The fake link and the fake script host both record
 * their calls, so a test can tell which route ran. Other tests call the individual previews
 * directly for their titles, details and payloads. The script route answers only once launchGlyphs
 * has been called.
 */
#include "core/adapters/glyphs/glyphs_previews.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/access/osa.h"
#include "core/adapters/adapter_test_support.h"
#include "core/adapters/glyphs/glyphs_preview_fixture.h"

namespace kestrune {
namespace {

using Names = std::vector<std::string>;

// The sentences that several tests expect. A skill that needs the plugin gives this one when there
// is no link or it can't be reached, and the next is for a script route that fails. The last is
// the link's own error, which those skills pass on as it is.
const std::string notRunning = "The Kestrune plugin in Glyphs 3 isn't running. Install it from the menu bar, then restart Glyphs.";
const std::string notAnswering = "Glyphs 3 didn't answer. Open a font and try again.";
const std::string rejected = "Glyphs rejected the Kestrune bridge. Restart Glyphs after installing the plugin.";

// Either name may be absent, which the rename test uses to see how a gap is shown.
GlyphChange renaming(std::string glyph, std::optional<std::string> from, std::optional<std::string> to) {
    return GlyphChange{.glyph = std::move(glyph), .layer = "", .kind = "name", .key = "name", .fromText = std::move(from), .toText = std::move(to)};
}

// The script the preview's script route sends, as the fake host records it.
std::string sent(std::string_view body) {
    // The body goes between the shared opening lines and the closing "end tell", so it has to end
    // with a line break of its own. The limit of 90 is the same as the timeout the host is given.
    return OSA::prepared("tell application \"Glyphs 3\"\n"
                         "if (count of documents) is 0 then return \"ERR\" & linefeed & \"No font is open.\"\n"
                         "set f to font of (document of window 1)\n" +
                             std::string(body) + "end tell",
                         90);
}

// Looks only at the first layer of each glyph and writes one name per line. A glyph without layers
// is skipped, not reported as missing anchors.
const std::string missingBody = "set output to \"OK\"\n"
                                "repeat with g in glyphs of f\n"
                                "    if (count of layers of g) > 0 then\n"
                                "        if (count of anchors of (layer 1 of g)) is 0 then set output to output & linefeed & (name of g)\n"
                                "    end if\n"
                                "end repeat\n"
                                "return output\n";

// Writes a row of name, left and right sidebearing for the first layer of each glyph. No family
// line follows the status here, unlike in the baseline script.
const std::string sidebearingBody = "set output to \"OK\"\n"
                                    "repeat with g in glyphs of f\n"
                                    "    if (count of layers of g) > 0 then\n"
                                    "        set l to layer 1 of g\n"
                                    "        set output to output & linefeed & (name of g) & tab & (LSB of l) & tab & (RSB of l)\n"
                                    "    end if\n"
                                    "end repeat\n"
                                    "return output\n";

class GlyphsPreviewsTest : public GlyphsPreviewTest {
protected:
    // Passes the fixture's context and hosts along, with no cancel flag; a null transport stands
    // for having no plugin link.
    Turn preview(const Intent& intent, GlyphsTransport* transport) {
        return GlyphsAdapter::preview(intent, context_, transport, fakes_.hosts);
    }
};

TEST_F(GlyphsPreviewsTest, ChoosesTheRouteBySkillAndLink) {
    launchGlyphs();
    // The replies are chosen by text that occurs in only one of the two scripts. They name one
    // glyph where the link's report names two, so the headline itself shows which route produced
    // it.
    fakes_.scripts.whenContains("(position of a)", ScriptReply::success("OK\nSans\nA\t1\tbaseline\t-1"));
    fakes_.scripts.whenContains("count of anchors", ScriptReply::success("OK\nA"));
    enum class Link { answers, none, unreachable, refused };
    struct Case { std::string tool; Link link; bool scripted; std::string headline; };
    // For the two skills with a script of their own, any error from the link leads to the script,
    // even a rejection. The other two never run a script: a missing and an unreachable link read
    // the same, while a rejection shows its own sentence.
    const Case cases[] = {
        {"glyphs.baseline", Link::answers, false, "2 glyphs match a baseline of \u22121"},
        {"glyphs.baseline", Link::none, true, "1 glyph match a baseline of \u22121"},
        {"glyphs.baseline", Link::unreachable, true, "1 glyph match a baseline of \u22121"},
        {"glyphs.baseline", Link::refused, true, "1 glyph match a baseline of \u22121"},   // never shows the link's error
        {"glyphs.missingAnchors", Link::answers, false, "2 glyphs have no anchors"},
        {"glyphs.missingAnchors", Link::none, true, "1 glyph has no anchors"},
        {"glyphs.missingAnchors", Link::unreachable, true, "1 glyph has no anchors"},
        {"glyphs.missingAnchors", Link::refused, true, "1 glyph has no anchors"},
        {"glyphs.sidebearings", Link::answers, false, "2 glyphs will take H’s sidebearings"},
        {"glyphs.sidebearings", Link::none, false, notRunning},
        {"glyphs.sidebearings", Link::unreachable, false, notRunning},
        {"glyphs.sidebearings", Link::refused, false, rejected},
        {"glyphs.rename", Link::answers, false, "2 glyphs will be renamed"},
        {"glyphs.rename", Link::none, false, notRunning},
        {"glyphs.rename", Link::unreachable, false, notRunning},
        {"glyphs.rename", Link::refused, false, rejected},
    };
    // One report serves all four skills: the anchor check reads the missing names and the others
    // read the changes, with two glyphs in either.
    const GlyphsReport answer{.ok = true, .missing = Names{"A", "B"},
                              .changes = std::vector<GlyphChange>{anchorAt("A", "1", -1), anchorAt("B", "1", -1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + " " + std::to_string(static_cast<int>(c.link)));
        // A new link for each case starts with no calls. The script host is shared by all cases,
        // so its calls are counted as a difference instead.
        FakeGlyphsTransport link;
        if (c.link == Link::answers) link.reply(answer);
        if (c.link == Link::unreachable) link.fail(GlyphsLinkError());
        if (c.link == Link::refused) link.fail(KestruneError(rejected));
        const auto before = fakes_.scripts.calls().size();
        EXPECT_EQ(preview(intent(c.tool), c.link == Link::none ? nullptr : &link).headline(), c.headline);
        EXPECT_EQ(fakes_.scripts.calls().size() - before, c.scripted ? 1u : 0u);
        // Even when the script ends up answering, a link that exists has been asked exactly once
        // first.
        EXPECT_EQ(link.calls().size(), c.link == Link::none ? 0u : 1u);
    }
}

TEST_F(GlyphsPreviewsTest, DispatchesOnlyExactSkillIdentifiers) {
    launchGlyphs();
    struct Case { std::string tool; std::optional<std::string> action; bool known; };
    // The identifiers are compared exactly, so a change of case in either half makes them unknown.
    // An unknown one reaches neither the plugin nor the script.
    const Case cases[] = {
        {"glyphs.baseline", "baseline.preview", true},
        {"glyphs.missingAnchors", "anchors.missing", true},
        {"glyphs.sidebearings", "sidebearings.preview", true},
        {"glyphs.rename", "rename.preview", true},
        {"glyphs.inconsistentSidebearings", std::nullopt, true},     // never asks the plugin
        {"glyphs.Baseline", std::nullopt, false},
        {"Glyphs.rename", std::nullopt, false},
        {"glyphs.missinganchors", std::nullopt, false},
        {"glyphs.kerning", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        FakeGlyphsTransport link;
        link.answer([](std::string_view, const nlohmann::json&) { return GlyphsReport{.ok = true}; });
        const Turn turn = preview(intent(c.tool), &link);
        const auto calls = link.calls();
        // Has to stop the test on a wrong count, because the first call is indexed below.
        ASSERT_EQ(calls.size(), c.action ? 1u : 0u);
        if (c.action) {
            EXPECT_EQ(calls[0].action, *c.action);
        }
        EXPECT_EQ(turn == Turn::failure("Kestrune doesn't have that Glyphs action."), !c.known);
    }
    // The count covers all ten cases, so it also shows that the skills answered by the plugin sent
    // no script.
    EXPECT_EQ(fakes_.scripts.calls().size(), 1u);                  // the inconsistent check's own script
}

TEST_F(GlyphsPreviewsTest, TheInconsistentCheckAnswersAlikeWithOrWithoutALink) {
    launchGlyphs();
    // A standing rule answers every script alike, which is needed because the check runs twice.
    // Two glyphs share 50 and 50, so C with its 40 is the one that differs.
    fakes_.scripts.rule([](std::string_view) { return ScriptReply::success("OK\nA\t50\t50\nB\t50\t50\nC\t40\t50"); });
    FakeGlyphsTransport link;
    link.answer([](std::string_view, const nlohmann::json&) { return GlyphsReport{.ok = true}; });
    const Turn withLink = preview(intent("glyphs.inconsistentSidebearings"), &link);
    EXPECT_EQ(withLink, preview(intent("glyphs.inconsistentSidebearings"), nullptr));
    EXPECT_EQ(withLink.headline(), "I found 1 glyph with sidebearings that don't match the rest.");
    EXPECT_TRUE(link.calls().empty());
    const auto calls = fakes_.scripts.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The scripts are the same with and without a link, and the link is never called, so its
    // presence makes no difference.
    EXPECT_EQ(calls[0].script, sent(sidebearingBody));
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(90));
}

TEST_F(GlyphsPreviewsTest, WordsMissingAnchors) {
    const auto six = Names{"A", "B", "C", "D", "E", "F"};
    struct Case { Names names; std::optional<std::string> master, family; Turn answer; };
    // With nothing missing, the master and the family share one line with a dot between them; with
    // names, each follows on a line of its own. An absent or empty one is left out along with its
    // separator. Four names are written out, so six end in "and 2 more".
    const Case cases[] = {
        {{}, "Bold", "Sans", Turn::answer("Every glyph has anchors.", "Bold · Sans")},
        {{}, std::nullopt, "Sans", Turn::answer("Every glyph has anchors.", "Sans")},
        {{}, "", "", Turn::answer("Every glyph has anchors.", "")},
        {{"A"}, std::nullopt, std::nullopt, Turn::answer("1 glyph has no anchors", "A")},
        {{"A", "A"}, "Bold", std::nullopt, Turn::answer("2 glyphs have no anchors", "A, A\nBold")},  // counted as given
        {six, "Bold", "Sans", Turn::answer("6 glyphs have no anchors", "A, B, C, D, and 2 more\nBold\nSans")},
        {six, "", "Sans", Turn::answer("6 glyphs have no anchors", "A, B, C, D, and 2 more\nSans")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.headline() + " " + std::to_string(c.names.size()));
        EXPECT_EQ(GlyphsAdapter::missingTurn(c.names, c.master, c.family), c.answer);
    }
}

TEST_F(GlyphsPreviewsTest, FindsMissingAnchorsThroughEitherRoute) {
    // The plugin's route comes first: it sends an empty object, and the master and family come
    // from its report.
    plugin_.reply(GlyphsReport{.ok = true, .family = "Sans", .master = "Bold"});
    EXPECT_EQ(GlyphsAdapter::missingPreview(context_, &plugin_, fakes_.hosts), Turn::answer("Every glyph has anchors.", "Bold · Sans"));
    EXPECT_EQ(plugin_.calls().at(0).payload, nlohmann::json::object());
    // A refusal is worded and ends there. Only an error thrown by the link leads to the script, as
    // the empty call list below confirms.
    plugin_.reply(GlyphsReport{.ok = false});
    EXPECT_EQ(GlyphsAdapter::missingPreview(context_, &plugin_, fakes_.hosts), Turn::failure("Glyphs couldn't read anchors."));
    plugin_.reply(GlyphsReport{.ok = false, .error = "No master is active."});
    EXPECT_EQ(GlyphsAdapter::missingPreview(context_, &plugin_, fakes_.hosts), Turn::failure("No master is active."));
    EXPECT_TRUE(fakes_.scripts.calls().empty());

    // The script knows no master; the family is the one the request saw.
    EXPECT_EQ(GlyphsAdapter::missingPreview(context_, nullptr, fakes_.hosts), Turn::failure(notAnswering));
    // The call just above failed because Glyphs was not running; from here on the replies are
    // read.
    launchGlyphs();
    struct Case { ScriptReply reply; Turn turn; };
    // Blank lines are dropped, and so is a line reading "OK" wherever it stands, so the first
    // reply leaves A and B. The family "Sans" comes from the context, since the reply has none.
    const Case cases[] = {
        {ScriptReply::success("OK\nA\n\nB\nOK\n"), Turn::answer("2 glyphs have no anchors", "A, B\nSans")},
        {ScriptReply::success("A"), Turn::answer("1 glyph has no anchors", "A\nSans")},             // no "OK": still names
        {ScriptReply::success("OK"), Turn::answer("Every glyph has anchors.", "Sans")},
        {ScriptReply::success("ERR\nNo font is open."), Turn::failure("No font is open.")},
        {ScriptReply::success("ERR"), Turn::failure("")},                                          // no message of its own
        {ScriptReply::failure({.number = -600, .message = "Glyphs isn't running.", .briefMessage = std::nullopt}), Turn::failure(notAnswering)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.text);
        fakes_.scripts.queue(c.reply);
        EXPECT_EQ(GlyphsAdapter::missingPreview(context_, nullptr, fakes_.hosts), c.turn);
    }
    EXPECT_EQ(fakes_.scripts.calls().at(0).script, sent(missingBody));

    // An empty family in the context leaves the detail empty.
    context_.glyphsFamily = "";
    fakes_.scripts.queue(ScriptReply::success("OK"));
    EXPECT_EQ(GlyphsAdapter::missingPreview(context_, nullptr, fakes_.hosts), Turn::answer("Every glyph has anchors.", ""));
}

TEST_F(GlyphsPreviewsTest, ProposesTheReferencesSidebearings) {
    // O changes in two layers and Q in one, so three changes make two glyphs in the title.
    const auto changes = std::vector<GlyphChange>{
        GlyphChange{.glyph = "O", .layer = "m01", .kind = "lsb", .key = "lsb", .fromNumber = 30, .toNumber = 42.9},
        GlyphChange{.glyph = "O", .layer = "m02", .kind = "lsb", .key = "lsb", .fromNumber = 31, .toNumber = 42.9},
        GlyphChange{.glyph = "Q", .layer = "m01", .kind = "rsb", .key = "rsb", .fromNumber = 0, .toNumber = -7.5},
    };
    plugin_.reply(GlyphsReport{.ok = true, .changes = changes, .lsb = 42.9, .rsb = -7.5});
    const ActionPlan plan = planOf(GlyphsAdapter::sidebearingPreview(intent("glyphs.sidebearings"), context_, &plugin_));
    EXPECT_EQ(plan.title, "2 glyphs will take H’s sidebearings");    // distinct glyphs, without a count of the plugin's
    // The detail cuts fractions towards zero: 42.9 shows as 42 and -7.5 as -7. The payload keeps
    // the full numbers, so what is applied is not affected by what is shown.
    EXPECT_EQ(plan.detail, "LSB 42 · RSB -7");
    EXPECT_EQ(plan.preview, "");
    EXPECT_EQ(plan.risk, Risk::document);
    EXPECT_EQ(plan.adapter, "glyphs");
    EXPECT_EQ(plan.action, "sidebearings");
    EXPECT_EQ(JSONBox::decode<GlyphPayload>(plan.payload),
              (GlyphPayload{.via = "bridge", .action = "sidebearings", .applyAction = "sidebearings.apply", .changes = changes}));
    EXPECT_EQ(plugin_.calls().at(0).action, "sidebearings.preview");
    // Without an argument the reference glyph is "H", in the request as well as in the title.
    EXPECT_EQ(plugin_.calls().at(0).payload, nlohmann::json({{"reference", "H"}}));

    struct Case { GlyphsReport report; std::string title, detail; };
    // The plugin's count goes before a count of the changes, so 0 with three changes is still an
    // answer that all is well. With neither there is nothing to do. Absent sidebearings leave
    // blanks in the detail, -0.5 is cut to 0 without a sign, and 1e20 is written out although it
    // is too large for a 64-bit integer. Counts are grouped, as in 1,204.
    const Case cases[] = {
        {{.ok = true, .glyphCount = 1}, "1 glyph will take n’s sidebearings", "LSB  · RSB "},
        {{.ok = true, .glyphCount = 1204, .lsb = -0.5, .rsb = 1e20}, "1,204 glyphs will take n’s sidebearings", "LSB 0 · RSB 100000000000000000000"},
        {{.ok = true, .glyphCount = 0, .changes = changes}, "Those sidebearings already match n.", ""},   // the plugin's count decides
        {{.ok = true}, "Those sidebearings already match n.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        plugin_.reply(c.report);
        const Turn turn = GlyphsAdapter::sidebearingPreview(intent("glyphs.sidebearings", {{"reference", "n"}}), context_, &plugin_);
        EXPECT_EQ(turn.headline(), c.title);
        // The table mixes plans and plain answers. The headline is compared for both, and then the
        // held type decides what else there is to check.
        if (const auto* plan = std::get_if<ActionPlan>(&turn.value)) {
            EXPECT_EQ(plan->detail, c.detail);
        } else {
            EXPECT_EQ(turn, Turn::answer(c.title, ""));
        }
    }
}

TEST_F(GlyphsPreviewsTest, PluginOnlyPreviewsWordTheirFailures) {
    struct Case { std::string tool; std::function<void(FakeGlyphsTransport&)> link; std::string sentence; };
    // Each case arms the shared link just before its call. A refusal without a text gets a
    // sentence that depends on the skill, a cancellation reads "Stopped.", and any other error
    // shows its own message.
    const Case cases[] = {
        {"glyphs.sidebearings", [](FakeGlyphsTransport& t) { t.reply({.ok = false}); }, "Glyphs couldn't read sidebearings."},
        {"glyphs.sidebearings", [](FakeGlyphsTransport& t) { t.reply({.ok = false, .error = "H has no layers."}); }, "H has no layers."},
        {"glyphs.sidebearings", [](FakeGlyphsTransport& t) { t.fail(Cancelled()); }, "Stopped."},
        {"glyphs.rename", [](FakeGlyphsTransport& t) { t.reply({.ok = false}); }, "Glyphs couldn't read the selection."},
        {"glyphs.rename", [](FakeGlyphsTransport& t) { t.reply({.ok = false, .error = "Select some glyphs."}); }, "Select some glyphs."},
        {"glyphs.rename", [](FakeGlyphsTransport& t) { t.fail(JsonFields::missing("ok")); }, JsonFields::missing("ok").what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        c.link(plugin_);
        EXPECT_EQ(preview(intent(c.tool), &plugin_), Turn::failure(c.sentence));
    }
    // These skills have no script to fall back on, so none of the failures may have started one.
    EXPECT_TRUE(fakes_.scripts.calls().empty());
}

TEST_F(GlyphsPreviewsTest, ProposesRenamesWithAFewShown) {
    // b has no old name and c no new one, and e is renamed twice, so the count of changes and the
    // count of glyphs differ: six against five.
    const std::vector<GlyphChange> six{
        renaming("a", "a", "a.ss01"), renaming("b", std::nullopt, "b.ss01"), renaming("c", "c", std::nullopt),
        renaming("d", "d", "d.ss01"), renaming("e", "e", "e.ss01"),          renaming("e", "e", "e.ss02"),
    };
    plugin_.reply(GlyphsReport{.ok = true, .changes = six});
    const ActionPlan plan = planOf(GlyphsAdapter::renamePreview(intent("glyphs.rename", {{"pattern", "{name}.ss01"}}), context_, &plugin_));
    EXPECT_EQ(plan.title, "6 glyphs will be renamed");             // every change counts, even a glyph's second
    // Only the first four changes are shown, and nothing says how many are left. A missing old
    // name is replaced by the glyph's name, so b shows on the left; a missing new name leaves the
    // right side empty.
    EXPECT_EQ(plan.detail, "a → a.ss01\nb → b.ss01\nc → \nd → d.ss01");
    EXPECT_EQ(plan.preview, "");
    EXPECT_EQ(plan.risk, Risk::document);
    EXPECT_EQ(plan.action, "rename");
    EXPECT_EQ(JSONBox::decode<GlyphPayload>(plan.payload), (GlyphPayload{.via = "bridge", .action = "rename", .applyAction = "rename.apply", .changes = six}));
    // The pattern is sent exactly as written, with its placeholder in place; the new names come
    // back in the plugin's report.
    EXPECT_EQ(plugin_.calls().at(0).payload, nlohmann::json({{"pattern", "{name}.ss01"}}));

    plugin_.reply(GlyphsReport{.ok = true, .changes = std::vector<GlyphChange>{renaming("x", "x", "y")}});
    EXPECT_EQ(planOf(GlyphsAdapter::renamePreview(intent("glyphs.rename"), context_, &plugin_)).title, "1 glyph will be renamed");

    // Without a pattern the plugin is sent the empty text, and nothing to do reads so.
    plugin_.reply(GlyphsReport{.ok = true});
    EXPECT_EQ(GlyphsAdapter::renamePreview(intent("glyphs.rename"), context_, &plugin_), Turn::answer("Those names already match .", ""));
    EXPECT_EQ(plugin_.calls().back().payload, nlohmann::json({{"pattern", ""}}));
}

TEST_F(GlyphsPreviewsTest, FindsSidebearingsThatDifferFromTheMostCommonPair) {
    std::string fifteen = "OK";
    // Twenty glyphs share 50 and 50, which makes that the most common pair by a wide margin.
    for (int index = 0; index < 20; ++index) fifteen += "\nbase" + std::to_string(index) + "\t50\t50";
    // Fifteen more have left sidebearings from 1 to 15, so none of them equals the common pair and
    // no two of them are alike.
    for (int index = 1; index <= 15; ++index) fifteen += "\ng" + std::to_string(index) + "\t" + std::to_string(index) + "\t50";
    std::string fifteenListing;
    // Twelve outliers are listed in the order of the reply, and the other three are only counted,
    // which gives "and 3 more".
    for (int index = 1; index <= 12; ++index) fifteenListing += "\ng" + std::to_string(index) + "  LSB " + std::to_string(index) + " · RSB 50";

    struct Case { const char* name; std::string reply; Turn answer; };
    // The most common pair is the norm, and every glyph with another pair is listed. Only whole
    // numbers count, so 50.0 is unreadable and that font has nothing to compare. Among the
    // unreadable rows only C survives: A is a field short, B isn't a number, D has a space, E is
    // too large, and C's extra field is ignored. Empty fields are dropped before counting, unlike
    // in the baseline rows. In the tie both pairs occur twice, and 10 and 10 wins by being met
    // first.
    const Case cases[] = {
        {"all equal", "OK\nA\t50\t50\nB\t50\t50", Turn::answer("Sidebearings are consistent.", "LSB 50 · RSB 50")},
        {"one outlier", "OK\nA\t50\t50\nB\t50\t50\nC\t50\t50\nD\t40\t50",
         Turn::answer("I found 1 glyph with sidebearings that don't match the rest.", "Most glyphs are LSB 50 · RSB 50.\nD  LSB 40 · RSB 50")},
        {"negatives", "OK\nA\t-5\t+10\n\nB\t-5\t10\nC\t-5\t-10\nD\t5\t10\n",
         Turn::answer("I found 2 glyphs with sidebearings that don't match the rest.",
                      "Most glyphs are LSB -5 · RSB 10.\nC  LSB -5 · RSB -10\nD  LSB 5 · RSB 10")},
        {"decimals", "OK\nA\t50.0\t50.0\nB\t50.5\t50", Turn::answer("This font has no sidebearings to compare.", "")},
        {"unreadable rows", "OK\nA\t50\nB\tx\t50\nC\t50\t50\t\t9\nD\t 50\t50\nE\t99999999999999999999\t50",
         Turn::answer("Sidebearings are consistent.", "LSB 50 · RSB 50")},
        {"empty fields dropped", "OK\nA\t\t50\t50\nB\t50\t50", Turn::answer("Sidebearings are consistent.", "LSB 50 · RSB 50")},
        {"a tie, first met wins", "OK\nA\t10\t10\nB\t20\t20\nC\t20\t20\nD\t10\t10",
         Turn::answer("I found 2 glyphs with sidebearings that don't match the rest.",
                      "Most glyphs are LSB 10 · RSB 10.\nB  LSB 20 · RSB 20\nC  LSB 20 · RSB 20")},
        {"fifteen", fifteen,
         Turn::answer("I found 15 glyphs with sidebearings that don't match the rest.", "Most glyphs are LSB 50 · RSB 50." + fifteenListing + "\nand 3 more")},
        {"nothing", "OK", Turn::answer("This font has no sidebearings to compare.", "")},
        {"a refusal", "ERR\nNo font\nis open.", Turn::failure("No font is open.")},
        {"a bare refusal", "ERR", Turn::failure("")},
    };
    // Runs before the launch, so the running check is what fails here.
    EXPECT_EQ(GlyphsAdapter::inconsistentSidebearings(context_, fakes_.hosts), Turn::failure(notAnswering));
    launchGlyphs();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_.scripts.queue(ScriptReply::success(c.reply));
        EXPECT_EQ(GlyphsAdapter::inconsistentSidebearings(context_, fakes_.hosts), c.answer);
    }
    // An error from the script host shows the general sentence and not its own message, the same
    // as when Glyphs isn't running.
    fakes_.scripts.queue(ScriptReply::failure({.number = -1712, .message = "Glyphs timed out.", .briefMessage = std::nullopt}));
    EXPECT_EQ(GlyphsAdapter::inconsistentSidebearings(context_, fakes_.hosts), Turn::failure(notAnswering));
}

TEST_F(GlyphsPreviewsTest, ACancelledPreviewStartsNoScript) {
    launchGlyphs();
    // The flag is already raised when the previews start, so a single script sent would be one too
    // many.
    auto stopped = std::make_shared<std::atomic<bool>>(true);
    plugin_.answer([](std::string_view, const nlohmann::json&) { return GlyphsReport{.ok = true}; });
    for (const std::string tool : {"glyphs.baseline", "glyphs.missingAnchors", "glyphs.sidebearings", "glyphs.rename"}) {
        SCOPED_TRACE(tool);
        // The link would answer if asked, so "Stopped." comes from the flag. For baseline and
        // missing anchors it also shows that a cancellation is not taken for a failed link, which
        // would start the script.
        EXPECT_EQ(GlyphsAdapter::preview(intent(tool), context_, &plugin_, fakes_.hosts, stopped), Turn::failure("Stopped."));
        // Without a link, the two skills that have a script notice the flag and stop. The two that
        // need the plugin report its absence instead, even though the flag is raised.
        EXPECT_EQ(GlyphsAdapter::preview(intent(tool), context_, nullptr, fakes_.hosts, stopped).headline(),
                  tool.ends_with("Anchors") || tool.ends_with("baseline") ? "Stopped." : notRunning);
    }
    EXPECT_TRUE(fakes_.scripts.calls().empty());
}

}  // namespace
}  // namespace kestrune
