/*
 * Checks how the Glyphs adapter reads a font and applies or undoes a plan over its two routes, the
 * plugin link and AppleScript. The via of the payload picks the route: bridge goes to the
 * transport, other values to a script, which apply and undo run only while Glyphs is among the
 * running applications. Both fakes hand out queued replies and record what they were asked, so a
 * test queues a reply first, calls the adapter, then inspects the calls. A successful apply
 * returns a record with the plan's own payload, from which undo takes the changes.
 */
#include "core/adapters/glyphs/glyphs_adapter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/access/osa.h"
#include "core/model/bundle_ids.h"
#include "core/model/json_box.h"
#include "core/adapters/glyphs/fake_glyphs_transport.h"
#include "fakes/fake_application_hosts.h"
#include "fakes/fake_model_api.h"
#include "fakes/scoped_locale.h"
#include "fakes/temp_data_home.h"
#include "platform/regex.h"

namespace kestrune {
namespace {

using Names = std::vector<std::string>;

// The application's name as the adapter is given it; it turns up in failure sentences and in the
// tell line of the scripts.
const std::string appName = "Glyphs 3";

// A change of the anchor named top: from is the height the plan expects to find, to the one it
// wants. Tests that need another key or kind write the change out themselves.
GlyphChange anchor(std::string glyph, std::string layer, double from, double to) {
    return GlyphChange{.glyph = std::move(glyph), .layer = std::move(layer), .kind = "anchor", .key = "top", .fromNumber = from, .toNumber = to};
}

// Builds a plan whose payload repeats the action and adds the plugin's name for applying it, so
// baseline becomes baseline.apply. The action is copied because it is needed three times, whereas
// via and the changes are moved into the payload. The title matters later: it becomes the summary
// of the undo record and the detail of a successful undo.
ActionPlan plan(std::string via, std::string action, std::vector<GlyphChange> changes) {
    return ActionPlan{
        .title = "Move 2 anchors to the baseline",
        .detail = "",
        .preview = "",
        .risk = Risk::document,
        .adapter = "glyphs",
        .action = action,
        .payload = JSONBox::encode(GlyphPayload{.via = std::move(via), .action = action, .applyAction = action + ".apply", .changes = std::move(changes)}),
        .expectedCount = std::nullopt,
    };
}

// The record a successful apply of the plan hands back, with the id it chose.
UndoRecord recordOf(const Turn& turn) {
    // get_if gives null for a failure, so a turn of the wrong kind is reported with its headline,
    // and the test goes on with an empty record instead of dereferencing null.
    const auto* success = std::get_if<Turn::Success>(&turn.value);
    if (!success || !success->undo) {
        ADD_FAILURE() << "not a success with an undo record: " << turn.headline();
        return {};
    }
    return *success->undo;
}

// Holds the fakes for one test, as GoogleTest builds a new fixture for each. Glyphs isn't running
// until a test calls launchGlyphs, and a null transport stands for having no plugin link.
class GlyphsAdapterTest : public testing::Test {
protected:
    // The Glyphs process the script route looks for.
    void launchGlyphs() { fakes_.workspace.launch({.pid = 812, .bundleID = std::string(glyphsBundleID), .location = std::nullopt, .localizedName = appName}); }

    // Fills in the name and bundle identifier of Glyphs, so that tests vary only the plan and the
    // link.
    Turn apply(const ActionPlan& plan, GlyphsTransport* transport) {
        return GlyphsAdapter::apply(plan, appName, glyphsBundleID, transport, fakes_.hosts);
    }
    Turn undo(const UndoRecord& record, GlyphsTransport* transport) {
        return GlyphsAdapter::undo(record, appName, glyphsBundleID, transport, fakes_.hosts);
    }

    ScopedLocale locale_{"en_US"};  // counts are grouped the English way
    FakeApplicationHosts fakes_;
    FakeGlyphsTransport plugin_;
};

TEST_F(GlyphsAdapterTest, TakesItsRowOfTheSkillRegistry) {
    // The lists are compared in order, so moving a skill shows up here as much as renaming one.
    const auto& row = GlyphsAdapter::registration();
    EXPECT_EQ(row.adapterID, "glyphs");
    EXPECT_EQ(row.bundleIDs, Names{"com.glyphs.glyphsApp"});
    EXPECT_EQ(row.skillIDs, (Names{"glyphs.baseline", "glyphs.missingAnchors", "glyphs.sidebearings", "glyphs.inconsistentSidebearings", "glyphs.rename"}));
}

TEST_F(GlyphsAdapterTest, SnapshotPrefersThePluginsReport) {
    // The master and the selection are facts that the script's reply has no place for, so an equal
    // result shows that the plugin's report came through whole.
    const GlyphsReport context{.ok = true, .family = "Sans", .master = "Bold", .glyphCount = 640, .selected = Names{"A", "B"}, .selectedCount = 2};
    plugin_.reply(context);
    // Whatever the application's name: the plugin answered for the front window.
    EXPECT_EQ(GlyphsAdapter::snapshot("Finder", &plugin_, fakes_.hosts), context);
    ASSERT_EQ(plugin_.calls().size(), 1u);
    EXPECT_EQ(plugin_.calls()[0].action, "context");
    EXPECT_EQ(plugin_.calls()[0].payload, nlohmann::json::object());
    EXPECT_TRUE(fakes_.scripts.calls().empty());
}

TEST_F(GlyphsAdapterTest, SnapshotFallsBackToAScriptOnlyForGlyphs) {
    // A standing rule rather than a queued reply, since several of the calls below reach the
    // script.
    fakes_.scripts.rule([](std::string_view) { return ScriptReply::success("OK\nSans\n412"); });
    // The script tells nothing of the selection, so it is reported as an empty list with a count
    // of 0, and the master stays unset.
    const GlyphsReport scripted{.ok = true, .family = "Sans", .glyphCount = 412, .selected = Names{}, .selectedCount = 0};

    plugin_.fail(GlyphsLinkError());                                 // not running
    EXPECT_EQ(GlyphsAdapter::snapshot(appName, &plugin_, fakes_.hosts), scripted);
    // A report that isn't ok counts as no answer, just like the thrown errors around it.
    plugin_.reply(GlyphsReport{.ok = false, .error = "No window."});
    EXPECT_EQ(GlyphsAdapter::snapshot(appName, &plugin_, fakes_.hosts), scripted);
    plugin_.fail(KestruneError("Glyphs rejected the Kestrune bridge. Restart Glyphs after installing the plugin."));
    EXPECT_EQ(GlyphsAdapter::snapshot("GLYPHS", &plugin_, fakes_.hosts), scripted);  // the name is compared lower-cased
    EXPECT_EQ(fakes_.scripts.calls().size(), 3u);

    // Under another application's name neither a null link nor a failing plugin leads to a script,
    // so the count of three must not grow.
    EXPECT_EQ(GlyphsAdapter::snapshot("Finder", nullptr, fakes_.hosts), std::nullopt);
    plugin_.fail(GlyphsLinkError());
    EXPECT_EQ(GlyphsAdapter::snapshot("Fontlab", &plugin_, fakes_.hosts), std::nullopt);
    // Once stopped, no script is started.
    EXPECT_EQ(GlyphsAdapter::snapshot(appName, &plugin_, fakes_.hosts, std::make_shared<std::atomic<bool>>(true)), std::nullopt);
    EXPECT_EQ(fakes_.scripts.calls().size(), 3u);
}

TEST_F(GlyphsAdapterTest, SnapshotScriptNamesTheApplicationSafely) {
    // Holds quotes and a backslash, the characters that could end or alter an AppleScript string
    // literal. Each must arrive with a backslash before it, so that the name stays data within the
    // tell line.
    const std::string odd = "Glyphs \"Beta\" \\ 3";
    GlyphsAdapter::snapshot(odd, nullptr, fakes_.hosts);
    const auto calls = fakes_.scripts.calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::string script = "tell application \"Glyphs \\\"Beta\\\" \\\\ 3\"\n"
                               "    if (count of documents) is 0 then return \"ERR\" & linefeed & \"No font is open.\"\n"
                               "    set f to font of (document of window 1)\n"
                               "    return \"OK\" & linefeed & (name of f) & linefeed & (count of glyphs of f)\n"
                               "end tell";
    // The limit of 20 seconds is used twice: in preparing the script and as the timeout of the
    // call that runs it.
    EXPECT_EQ(calls[0].script, OSA::prepared(script, 20));
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(20));
}

TEST_F(GlyphsAdapterTest, SnapshotReadsTheScriptsReply) {
    const auto report = [](std::optional<std::string> family, std::optional<std::int64_t> count) {
        return GlyphsReport{.ok = true, .family = std::move(family), .glyphCount = count, .selected = Names{}, .selectedCount = 0};
    };
    struct Case { ScriptReply reply; std::optional<GlyphsReport> report; };
    // The first line decides: only an exact OK yields a report, so a lower-case ok, an ERR or an
    // empty reply gives none. The second line is the family and the third the count; if either is
    // missing, or the count isn't a number, that member is left unset and the rest is kept. In the
    // fourth reply +7 is read as 7 and the line after it is ignored.
    const Case cases[] = {
        {ScriptReply::success("OK\nSans\n412"), report("Sans", 412)},
        {ScriptReply::success("OK\nSans"), report("Sans", std::nullopt)},
        {ScriptReply::success("OK\nSans\nmany"), report("Sans", std::nullopt)},
        {ScriptReply::success("OK\nSans\n+7\nlater lines"), report("Sans", 7)},
        {ScriptReply::success("OK\n\n0"), report("", 0)},                  // an empty name is a name
        {ScriptReply::success("OK"), report(std::nullopt, std::nullopt)},
        {ScriptReply::success("ERR\nNo font is open."), std::nullopt},
        {ScriptReply::success("ok\nSans\n3"), std::nullopt},
        {ScriptReply::success(""), std::nullopt},
        {ScriptReply::failure({.number = -1712, .message = "Glyphs timed out.", .briefMessage = std::nullopt}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.text);
        // One reply per call is enough, since the null link sends each snapshot straight to the
        // script.
        fakes_.scripts.queue(c.reply);
        EXPECT_EQ(GlyphsAdapter::snapshot(appName, nullptr, fakes_.hosts), c.report);
    }
}

TEST_F(GlyphsAdapterTest, PluginApplyReturnsATitledSuccessWithTheUndoRecord) {
    // Three changes over two glyphs: the plugin's count of 3 and the plan's distinct count of 2
    // give different titles, which shows where the number came from.
    const auto baseline = plan("bridge", "baseline", {anchor("A", "1", 100, 0), anchor("A", "2", 100, 0), anchor("B", "1", 90, 0)});
    plugin_.reply(GlyphsReport{.ok = true, .glyphCount = 3});
    const Turn done = apply(baseline, &plugin_);
    EXPECT_EQ(done.headline(), "3 glyphs updated");
    EXPECT_EQ(std::get<Turn::Success>(done.value).detail, "");
    const UndoRecord record = recordOf(done);
    // Five groups of upper-case hexadecimal digits, the text form of a UUID. The id is chosen
    // during apply, so only its form is tested, and the comparison below copies it from the record
    // itself.
    EXPECT_TRUE(Regex("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").matchesWhole(record.id)) << record.id;
    EXPECT_EQ(record, (UndoRecord{.id = record.id, .summary = baseline.title, .adapter = "glyphs", .action = "baseline", .payload = baseline.payload}));

    // The plugin's apply action with exactly the plan's changes.
    const auto changes = JSONBox::decode<GlyphPayload>(baseline.payload).changes;
    ASSERT_EQ(plugin_.calls().size(), 1u);
    EXPECT_EQ(plugin_.calls()[0].action, "baseline.apply");
    EXPECT_EQ(plugin_.calls()[0].payload, nlohmann::json({{"changes", GlyphsAdapter::changeJSON(changes)}}));

    // Without a count from the plugin, the distinct glyphs of the plan are counted: A and B.
    plugin_.reply(GlyphsReport{.ok = true});
    EXPECT_EQ(apply(baseline, &plugin_).headline(), "2 glyphs updated");
    EXPECT_TRUE(fakes_.scripts.calls().empty());
}

TEST_F(GlyphsAdapterTest, TitlesTheDoneChangeByItsAction) {
    struct Case { std::string action; std::int64_t count; std::string title; };
    // The number can only be the plugin's, as the plans here have no changes. A count of 1 takes
    // the singular and 1204 is grouped with a comma; an action without a title of its own gets the
    // plain one, with no number.
    const Case cases[] = {
        {"baseline", 0, "0 glyphs updated"},
        {"baseline", 1, "1 glyph updated"},
        {"sidebearings", 1204, "1,204 glyphs updated"},
        {"rename", 1, "1 glyph renamed"},
        {"rename", 12, "12 glyphs renamed"},
        {"Baseline", 3, "Updated"},                                  // actions are compared exactly
        {"kerning", 3, "Updated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        plugin_.reply(GlyphsReport{.ok = true, .glyphCount = c.count});
        EXPECT_EQ(apply(plan("bridge", c.action, {}), &plugin_).headline(), c.title);
    }
}

TEST_F(GlyphsAdapterTest, PluginFailuresBecomeSentences) {
    const auto baseline = plan("bridge", "baseline", {anchor("A", "1", 100, 0)});
    const std::string notRunning = "The Kestrune plugin in Glyphs 3 isn't running. Install it from the menu bar, then restart Glyphs.";
    const std::string rejected = "Glyphs rejected the Kestrune bridge. Restart Glyphs after installing the plugin.";
    // Here script queues one response on the fake, while applied and undone are the sentences
    // expected from apply and undo. They differ only where the plugin gives no reason.
    struct Case {
        const char* name;
        std::function<void(FakeGlyphsTransport&)> script;
        std::string applied;
        std::string undone;
    };
    const Case cases[] = {
        {"unreachable", [](FakeGlyphsTransport& t) { t.fail(GlyphsLinkError()); }, notRunning, notRunning},
        {"rejected", [&](FakeGlyphsTransport& t) { t.fail(KestruneError(rejected)); }, rejected, rejected},
        {"refused with a reason", [](FakeGlyphsTransport& t) { t.reply({.ok = false, .error = "The layer is locked."}); },
         "The layer is locked.", "The layer is locked."},
        {"refused", [](FakeGlyphsTransport& t) { t.reply({.ok = false}); }, "Glyphs didn't make the change.", "Glyphs couldn't undo that."},
    };
    const UndoRecord record{.id = "U", .summary = baseline.title, .adapter = "glyphs", .action = "baseline", .payload = baseline.payload};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Queued anew before each call, because a call takes its response off the queue; without
        // the second one, undo would find the queue empty and fail as if the plugin weren't
        // running.
        c.script(plugin_);
        EXPECT_EQ(apply(baseline, &plugin_), Turn::failure(c.applied));
        c.script(plugin_);
        EXPECT_EQ(undo(record, &plugin_), Turn::failure(c.undone));
    }
    // Without a link the plugin route is not tried at all.
    EXPECT_EQ(apply(baseline, nullptr), Turn::failure(notRunning));
    EXPECT_EQ(undo(record, nullptr), Turn::failure(notRunning));
    // Four cases with an apply and an undo each make 8 calls. The fake records a call before it
    // throws, so failed ones count too.
    EXPECT_EQ(plugin_.calls().size(), 2 * std::size(cases));
    EXPECT_TRUE(fakes_.scripts.calls().empty());
}

TEST_F(GlyphsAdapterTest, PluginUndoSendsTheChangesAsApplied) {
    const auto baseline = plan("bridge", "baseline", {anchor("A", "1", 100, 0)});
    plugin_.reply(GlyphsReport{.ok = true, .glyphCount = 1});
    // The record comes from a real apply, so the payload makes the full trip from plan to record
    // to restore.
    const UndoRecord record = recordOf(apply(baseline, &plugin_));
    plugin_.reply(GlyphsReport{.ok = true});
    EXPECT_EQ(undo(record, &plugin_), Turn::success("Undone", baseline.title));
    const auto calls = plugin_.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The direction lies in the action name: the plugin gets 100 as fromNumber and 0 as toNumber
    // both times, and restore tells it to go back.
    EXPECT_EQ(calls[1].action, "restore");
    EXPECT_EQ(calls[1].payload, calls[0].payload);                  // the numbers are not swapped
}

TEST_F(GlyphsAdapterTest, AnUnreadablePayloadSendsNothing) {
    // With Glyphs running the script route is open as well, so the empty call lists at the end
    // show that the payload stopped both routes, not an absent application.
    launchGlyphs();
    auto broken = plan("bridge", "baseline", {});
    // No JSON at all, an object without members, and one that lacks only applyAction: a payload
    // missing a member is refused whole rather than filled with defaults.
    for (const std::string payload : {"", "{}", R"({"via":"bridge","action":"baseline","changes":[]})"}) {
        SCOPED_TRACE(payload);
        broken.payload = payload;
        EXPECT_EQ(apply(broken, &plugin_), Turn::failure("The plan is unreadable."));
        EXPECT_EQ(undo(UndoRecord{.id = "U", .summary = "s", .adapter = "glyphs", .action = "baseline", .payload = payload}, &plugin_),
                  Turn::failure("The undo record is unreadable."));
    }
    EXPECT_TRUE(plugin_.calls().empty());
    EXPECT_TRUE(fakes_.scripts.calls().empty());
}

TEST_F(GlyphsAdapterTest, MutateScriptMovesOnlyAnchorsAndRestoreSwapsTheNumbers) {
    // Three instructions must come out of these four changes, and the negative, fractional and
    // absent numbers show how values are written.
    const std::vector<GlyphChange> changes{
        anchor("A", "1", 100, 0),
        GlyphChange{.glyph = "B", .layer = "1", .kind = "lsb", .key = "lsb", .fromNumber = 10, .toNumber = 20},  // not the script's to move
        anchor("quote\"d", "2", -12.5, 0.1),
        GlyphChange{.glyph = "C", .layer = "3", .kind = "anchor", .key = "bottom"},                   // absent numbers count as 0
    };
    // The script text expected, with the quoted application name and the instruction string as its
    // variable parts. Each instruction is a line of five tab-separated parts: glyph, layer,
    // anchor, expected height, new height. An anchor moves only if its height lies within 0.01 of
    // the expected one, so with 100 expected, 100.005 moves and 100.02 stays; one that was edited
    // in the meantime is left alone. The horizontal position is kept, and a glyph with several
    // moved anchors is counted once.
    const auto script = [](std::string_view app, std::string_view instructions) {
        return "tell application " + std::string(app) + "\n"
               "if (count of documents) is 0 then return \"ERR\" & linefeed & \"No font is open.\"\n"
               "set f to font of (document of window 1)\n"
               "set instructions to " + std::string(instructions) + "\n"
               "set updated to {}\n"
               "set AppleScript's text item delimiters to linefeed\n"
               "set instructionLines to text items of instructions\n"
               "repeat with instructionLine in instructionLines\n"
               "    set lineText to contents of instructionLine\n"
               "    if lineText is not \"\" then\n"
               "        set AppleScript's text item delimiters to tab\n"
               "        set parts to text items of lineText\n"
               "        if (count of parts) is 5 then\n"
               "            set glyphName to item 1 of parts\n"
               "            set layerIndex to (item 2 of parts) as integer\n"
               "            set anchorName to item 3 of parts\n"
               "            set expectedY to (item 4 of parts) as real\n"
               "            set newY to (item 5 of parts) as real\n"
               "            repeat with g in glyphs of f\n"
               "                if (name of g) = glyphName then\n"
               "                    set l to layer layerIndex of g\n"
               "                    repeat with a in anchors of l\n"
               "                        if (name of a) = anchorName then\n"
               "                            set p to position of a\n"
               "                            set y to item 2 of p\n"
               "                            if y > (expectedY - 0.01) and y < (expectedY + 0.01) then\n"
               "                                set position of a to {item 1 of p, newY}\n"
               "                                set glyphTitle to name of g\n"
               "                                if updated does not contain {glyphTitle} then set end of updated to glyphTitle\n"
               "                            end if\n"
               "                        end if\n"
               "                    end repeat\n"
               "                end if\n"
               "            end repeat\n"
               "        end if\n"
               "    end if\n"
               "end repeat\n"
               "set AppleScript's text item delimiters to \"\"\n"
               "return \"OK\" & linefeed & (count of updated)\n"
               "end tell";
    };
    // For apply the change of A reads 100.0, then 0.0. Whole numbers get a decimal part, and the
    // quote in the glyph's name is escaped for the string literal, while tabs and line breaks go
    // in as they are.
    EXPECT_EQ(GlyphsAdapter::mutateScript("Glyphs \"3\" \\ Beta", changes, GlyphsAdapter::AnchorMove::apply),
              script(R"("Glyphs \"3\" \\ Beta")", "\"A\t1\ttop\t100.0\t0.0\nquote\\\"d\t2\ttop\t-12.5\t0.1\nC\t3\tbottom\t0.0\t0.0\""));
    // For restore the last two parts trade places: A is expected at 0.0 and goes to 100.0. The
    // script has no other notion of direction, so without the swap its height test would look for
    // A at 100 and move nothing.
    EXPECT_EQ(GlyphsAdapter::mutateScript(appName, changes, GlyphsAdapter::AnchorMove::restore),
              script("\"Glyphs 3\"", "\"A\t1\ttop\t0.0\t100.0\nquote\\\"d\t2\ttop\t0.1\t-12.5\nC\t3\tbottom\t0.0\t0.0\""));
    // With no anchor among the changes the script is still built, around an empty instruction
    // string that its loop skips.
    EXPECT_EQ(GlyphsAdapter::mutateScript(appName, {changes[1]}, GlyphsAdapter::AnchorMove::apply), script("\"Glyphs 3\"", "\"\""));
}

TEST_F(GlyphsAdapterTest, LeavesOutChangesWhoseNamesWouldSplitAnInstruction) {
    // Like anchor, but with the key free to vary, so that a tab or a carriage return can be put
    // into each name in turn.
    const auto withKey = [](std::string glyph, std::string layer, std::string key) {
        return GlyphChange{.glyph = std::move(glyph), .layer = std::move(layer), .kind = "anchor", .key = std::move(key), .fromNumber = 5, .toNumber = 0};
    };
    // Each name below would otherwise write an instruction of its own: the first moves the top
    // anchor of "B" from 700 to -400.
    const std::vector<GlyphChange> changes{
        anchor("A", "1", 100, 0),
        anchor("x\nB\t1\ttop\t700\t-400\ny", "1", 5, 0),
        withKey("C", "1\t2", "top"),
        withKey("D", "1", "top\r"),
        withKey("E\r", "1", "top"),
    };
    // The one instruction that may remain. A line break in a name would begin a new instruction
    // and a tab would shift the five parts; a carriage return is refused in the same way.
    const std::string onlyA = "\"A\t1\ttop\t100.0\t0.0\"";
    // Equal scripts show that such a change is dropped whole, not stripped of the odd characters
    // and kept.
    EXPECT_EQ(GlyphsAdapter::mutateScript(appName, changes, GlyphsAdapter::AnchorMove::apply),
              GlyphsAdapter::mutateScript(appName, {changes[0]}, GlyphsAdapter::AnchorMove::apply));
    EXPECT_NE(GlyphsAdapter::mutateScript(appName, changes, GlyphsAdapter::AnchorMove::apply).find("set instructions to " + onlyA + "\n"),
              std::string::npos);

    // Left out, they are not counted as made either when the script gives no count of its own.
    launchGlyphs();
    // An OK without a number makes the adapter count the plan's glyphs itself. The plan holds five
    // different names, but only A was sent, so the title must say 1.
    fakes_.scripts.queue(ScriptReply::success("OK"));
    EXPECT_EQ(apply(plan("applescript", "baseline", changes), nullptr).headline(), "1 glyph updated");
    ASSERT_EQ(fakes_.scripts.calls().size(), 1u);
    EXPECT_EQ(fakes_.scripts.calls()[0].script.find("700"), std::string::npos);
}

TEST_F(GlyphsAdapterTest, ScriptApplyRunsTheAnchorScriptWhenGlyphsRuns) {
    const auto baseline = plan("applescript", "baseline", {anchor("A", "1", 100, 0), anchor("B", "1", 100, 0)});
    const auto changes = JSONBox::decode<GlyphPayload>(baseline.payload).changes;

    // Glyphs isn't launched yet, so both directions fail before a script starts, even though the
    // first call has a plugin link at hand.
    EXPECT_EQ(apply(baseline, &plugin_), Turn::failure("Glyphs 3 didn't answer. Open a font and try again."));
    EXPECT_EQ(undo(UndoRecord{.id = "U", .summary = "s", .adapter = "glyphs", .action = "baseline", .payload = baseline.payload}, nullptr),
              Turn::failure("Glyphs 3 didn't answer. Open a font and try again."));
    EXPECT_TRUE(fakes_.scripts.calls().empty());

    launchGlyphs();
    // One is fewer than the two glyphs of the plan, so the title shows that the reply's number
    // wins over the plan's own count.
    fakes_.scripts.queue(ScriptReply::success("OK\n1"));
    const Turn done = apply(baseline, &plugin_);
    EXPECT_EQ(done.headline(), "1 glyph updated");                  // the script's count of glyphs it really moved
    EXPECT_EQ(recordOf(done).payload, baseline.payload);
    fakes_.scripts.queue(ScriptReply::success("OK\n2"));
    EXPECT_EQ(undo(recordOf(done), &plugin_), Turn::success("Undone", baseline.title));

    const auto calls = fakes_.scripts.calls();
    ASSERT_EQ(calls.size(), 2u);
    // Preparing the script and the timeout both use 90 seconds here, against 20 for a snapshot.
    EXPECT_EQ(calls[0].script, OSA::prepared(GlyphsAdapter::mutateScript(appName, changes, GlyphsAdapter::AnchorMove::apply), 90));
    EXPECT_EQ(calls[1].script, OSA::prepared(GlyphsAdapter::mutateScript(appName, changes, GlyphsAdapter::AnchorMove::restore), 90));
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(90));
    EXPECT_TRUE(plugin_.calls().empty());                           // a script plan never goes to the plugin
}

TEST_F(GlyphsAdapterTest, ScriptRepliesDecideTheOutcome) {
    launchGlyphs();
    // The made-up route shows that a script is the default for a via other than bridge. The
    // changes cover two glyphs, which keeps the fallback count of 2 apart from the number of
    // changes, 3.
    const auto twoGlyphs = plan("any other route", "baseline", {anchor("A", "1", 100, 0), anchor("A", "2", 100, 0), anchor("B", "1", 90, 0)});
    // Has nothing a script can move, yet the script still runs, and its 0 becomes an ordinary
    // success.
    const auto onlyOthers = plan("applescript", "baseline", {GlyphChange{.glyph = "A", .layer = "1", .kind = "lsb", .key = "lsb"}});
    struct Case { const char* name; ActionPlan plan; ScriptReply reply; std::string outcome; bool succeeded; };
    // With ERR in front, the remaining lines are joined by spaces into the failure sentence, and a
    // failed script passes on its own message. Otherwise the line after OK is the count if it is a
    // number; without one the plan's distinct glyphs are counted. An empty reply is a success
    // here, unlike in a snapshot, where it gives no report.
    const Case cases[] = {
        {"nothing to move", onlyOthers, ScriptReply::success("OK\n0"), "0 glyphs updated", true},
        {"a count", twoGlyphs, ScriptReply::success("OK\n\n7\n"), "7 glyphs updated", true},     // empty lines are dropped
        {"no count", twoGlyphs, ScriptReply::success("OK"), "2 glyphs updated", true},           // the plan's distinct glyphs
        {"a word for a count", twoGlyphs, ScriptReply::success("OK\nsome"), "2 glyphs updated", true},
        {"empty", twoGlyphs, ScriptReply::success(""), "2 glyphs updated", true},
        {"no font", twoGlyphs, ScriptReply::success("ERR\nNo font is open."), "No font is open.", false},
        {"a long refusal", twoGlyphs, ScriptReply::success("ERR\nThe font\n\nis locked."), "The font is locked.", false},
        {"the script failed", twoGlyphs,
         ScriptReply::failure({.number = -1728, .message = "Can’t get layer 9 of glyph \"A\".", .briefMessage = std::nullopt}),
         "Can’t get layer 9 of glyph \"A\".", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes_.scripts.queue(c.reply);
        const Turn turn = apply(c.plan, &plugin_);
        EXPECT_EQ(turn.headline(), c.outcome);
        // The headline alone can't tell the two outcomes apart, because a failure's sentence is
        // its headline too.
        EXPECT_EQ(std::holds_alternative<Turn::Success>(turn.value), c.succeeded);
        if (c.succeeded) continue;
        // Undo reads the same refusals, and a failure never carries a record.
        fakes_.scripts.queue(c.reply);
        EXPECT_EQ(undo(UndoRecord{.id = "U", .summary = "s", .adapter = "glyphs", .action = "baseline", .payload = c.plan.payload}, nullptr),
                  Turn::failure(c.outcome));
    }
}

TEST_F(GlyphsAdapterTest, AppliesAndUndoesThroughTheLivePlugin) {
    // Gives the test a data folder of its own, so that the bridge.json read below is the one
    // written here.
    TempDataHome home;
    FakeModelApi peer;
    std::filesystem::create_directories(home.assistantFolder());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the transport needs it. It carries the port of the fake server and the token that the
    // requests must show.
    std::ofstream(home.assistantFolder() / "bridge.json") << R"({"port":)" << peer.port() << R"(,"token":"LIVE"})";
    // Queued in the order of use: the first reply answers apply, and its glyphCount of 2 goes into
    // the title; the second answers undo.
    peer.reply(FakeModelApi::Reply::json(200, {{"ok", true}, {"glyphCount", 2}}));
    peer.reply(FakeModelApi::Reply::json(200, {{"ok", true}}));

    LiveGlyphsTransport live;
    const auto baseline = plan("bridge", "baseline", {anchor("A", "1", 100, 0), anchor("B", "1", 100.5, 0)});
    const Turn done = apply(baseline, &live);
    EXPECT_EQ(done.headline(), "2 glyphs updated");
    EXPECT_EQ(undo(recordOf(done), &live), Turn::success("Undone", baseline.title));

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Compared as parsed JSON, so the order of members doesn't matter. The same list is expected
    // in both requests, and 100.5 shows that fractions survive the trip.
    const auto changes = nlohmann::json::parse(R"([
        {"fromNumber":100.0,"glyph":"A","key":"top","kind":"anchor","layer":"1","toNumber":0.0},
        {"fromNumber":100.5,"glyph":"B","key":"top","kind":"anchor","layer":"1","toNumber":0.0}])");
    EXPECT_EQ(requests[0].json, nlohmann::json({{"action", "baseline.apply"}, {"changes", changes}}));
    EXPECT_EQ(requests[1].json, nlohmann::json({{"action", "restore"}, {"changes", changes}}));
    // The token was written only to bridge.json, so finding it in both requests shows that the
    // transport took it from that file.
    for (const auto& request : requests) EXPECT_EQ(request.header("authorization"), "Bearer LIVE");
}

}  // namespace
}  // namespace kestrune
