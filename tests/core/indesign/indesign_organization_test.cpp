/*
 * Checks the two move-to-layer changes and the style rename from request to finished turn, with
 * prepared script replies in place of a live InDesign. A request becomes a proposal whose payload
 * carries kind, from and to as JSON. Applying that plan decodes the payload, runs a change script,
 * then a read script, and the second answer decides between success and failure. The fixture tests
 * share the queued replies and the recorded calls, and start() must come before any case that
 * expects InDesign to be running. The later plain tests compare script text and payload JSON
 * without the fixture.
 */
#include "core/indesign/indesign_organization.h"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_adapter.h"
#include "core/indesign/indesign_test_support.h"
#include "core/model/intent.h"

namespace kestrune {
namespace {

using InDesignOrganization::Payload;

// The failure expected when the change script reports OK but the read-back names no layer or
// style, as with "missing", an empty reply or an "Error:" text.
const std::string notShown = "The document did not show that change.";

// Builds the expected proposal turn. Preview stays empty and expectedCount unset because a
// proposal here reads nothing from the document, so there is nothing to list or count.
Turn proposed(std::string title, std::string detail, std::string action, std::string payload) {
    return Turn::proposal(ActionPlan{.title = std::move(title),
                                     .detail = std::move(detail),
                                     .preview = "",
                                     .risk = Risk::document,
                                     .adapter = "indesign",
                                     .action = std::move(action),
                                     .payload = std::move(payload),
                                     .expectedCount = std::nullopt});
}

TEST_F(InDesignTest, ProposesTheOrganisationChanges) {
    const std::string naming = "Name the style and what it should be called.";
    // A window left out stands for no known document name, and the plan's detail is then expected
    // to be empty.
    struct Case { std::string tool; std::map<std::string, std::string> arguments; std::optional<std::string> window; Turn turn; };
    // The layer tools ignore the arguments: "from" is "Body" in the first case, yet the payload's
    // from is empty. Rename keeps its names exactly as given, so " Body " keeps its spaces in both
    // title and payload, and an absent name is refused just like an empty one.
    const Case cases[] = {
        {"indesign.imagesToLayer", {{"from", "Body"}}, "Spring.indd",
         proposed("Move images onto the Images layer.", "Spring.indd", "imagesToLayer", R"({"from":"","kind":"images","to":""})")},
        {"indesign.textToLayer", {}, std::nullopt,
         proposed("Move text frames onto the Text layer.", "", "textToLayer", R"({"from":"","kind":"text","to":""})")},
        {"indesign.renameStyle", {{"from", "Body"}, {"to", "Body Copy"}}, "Spring.indd",
         proposed("Rename Body to Body Copy.", "Spring.indd", "renameStyle", R"({"from":"Body","kind":"style","to":"Body Copy"})")},
        {"indesign.renameStyle", {{"from", " Body "}, {"to", "A \"B\""}}, std::nullopt,
         proposed("Rename  Body  to A \"B\".", "", "renameStyle", R"({"from":" Body ","kind":"style","to":"A \"B\""})")},
        {"indesign.renameStyle", {{"to", "Body Copy"}}, std::nullopt, Turn::failure(naming)},
        {"indesign.renameStyle", {{"from", "Body"}, {"to", ""}}, std::nullopt, Turn::failure(naming)},
        {"indesign.renameStyle", {}, std::nullopt, Turn::failure(naming)},
    };
    // The closed pass has to come first, since nothing in the loop stops InDesign again after
    // start().
    for (const bool running : {false, true}) {
        if (running) start();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.tool + (running ? " running" : " closed"));
            // While InDesign is closed even the requests without a name get the "isn't running"
            // sentence, which shows that this check wins over the naming check.
            const auto expected = running ? c.turn : Turn::failure("InDesign isn't running.");
            EXPECT_EQ(InDesignAdapter::preview({c.tool, c.arguments, ""}, context(c.window), hosts), expected);
            // Called directly, too, the running check comes before the names are looked at.
            if (c.tool == "indesign.renameStyle") {
                // An absent argument becomes an empty string here, so the direct call must give
                // the same refusal for both.
                const auto from = c.arguments.contains("from") ? c.arguments.at("from") : "";
                const auto to = c.arguments.contains("to") ? c.arguments.at("to") : "";
                EXPECT_EQ(InDesignOrganization::proposal("style", context(c.window), from, to, hosts), expected);
            }
        }
    }
    EXPECT_TRUE(fakes.scripts.calls().empty());  // a proposal reads nothing
}

TEST_F(InDesignTest, AppliesAnOrganisationChangeAndReadsItBack) {
    // The fields go in as kind, from, to; the JSON lists them by key instead.
    const Payload images{"images", "", ""}, rename{"style", "Body", "Body Copy"};
    const auto imagesPlan = planFor("imagesToLayer", JSONBox::encode(images), std::nullopt, "Move images onto the Images layer.");
    const auto renamePlan = planFor("renameStyle", JSONBox::encode(rename), std::nullopt, "Rename Body to Body Copy.");
    EXPECT_EQ(InDesignAdapter::apply(renamePlan, hosts), Turn::failure("InDesign isn't running."));
    EXPECT_EQ(InDesignOrganization::apply(renamePlan, hosts), Turn::failure("InDesign isn't running."));
    // InDesign is still closed here, yet the sentence is about the payload: apply decodes the plan
    // before it asks whether InDesign runs.
    EXPECT_EQ(InDesignOrganization::apply(planFor("renameStyle", "{}"), hosts), Turn::failure("The plan is unreadable."));
    start();

    using Reply = std::optional<std::string>;       // none: the run throws "InDesign got an error."
    // The two layers of optional in readBack differ: an empty outer one means no read script is
    // expected at all, while an empty Reply inside means the read script runs and throws.
    struct Case { ActionPlan plan; Reply change; std::optional<Reply> readBack; Turn turn; };
    const Case cases[] = {
        {imagesPlan, "OK 3", "layer Images", Turn::success("Move images onto the Images layer.", "layer Images")},
        {planFor("textToLayer", JSONBox::encode(Payload{"text", "", ""}), std::nullopt, "Move text frames onto the Text layer."), "OK 0",
         "layer Text", Turn::success("Move text frames onto the Text layer.", "layer Text")},
        {renamePlan, "OK", "style Body Copy", Turn::success("Rename Body to Body Copy.", "style Body Copy")},
        {renamePlan, "OK", "style Body Copy\n", Turn::success("Rename Body to Body Copy.", "style Body Copy\n")},  // kept as read
        {renamePlan, "ERR\nboom", std::nullopt, Turn::failure("ERR\nboom")},
        {renamePlan, Reply{}, std::nullopt, Turn::failure("InDesign got an error.")},
        {renamePlan, "OK", Reply{}, Turn::failure("InDesign got an error.")},
        {renamePlan, "OK", "Error: no style", Turn::failure(notShown)},
        {renamePlan, "OK", "missing", Turn::failure(notShown)},
        {imagesPlan, "OK 0", "missing\n", Turn::failure(notShown)},
        {renamePlan, "OK", "", Turn::failure(notShown)},
    };
    // Grows across all the cases, so the check after the loop covers the order of every script and
    // its timeout, not just those of one case.
    std::vector<std::pair<std::string, int>> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan.action + " " + c.change.value_or("(throws)"));
        const auto payload = JSONBox::decode<Payload>(c.plan.payload);
        // Queues the answers in the order apply asks for them: the change script with 120, then
        // the read script with 60. The change is wrapped in an outer optional so that both tuples
        // have the same type.
        for (const auto& [answer, script, timeout] : {std::tuple{std::optional<Reply>(c.change), InDesignOrganization::changeScript(payload), 120},
                                                      std::tuple{c.readBack, InDesignOrganization::readScript(payload), 60}}) {
            // Reached for the cases whose change script fails. Queuing a read here would leave an
            // unused reply for the next case and expect a script that never runs.
            if (!answer) break;
            if (*answer) reply(**answer);
            else failScript("InDesign got an error.");
            // A run that throws is recorded too, because the script was still sent.
            expected.emplace_back(script, timeout);
        }
        const auto turn = InDesignAdapter::apply(c.plan, hosts);
        EXPECT_EQ(turn, c.turn);
    }
    expectScripts(expected);

    // No bytes, no keys, a missing "to" and a numeric "to" are all unreadable; the payload must
    // hold the three names as text.
    for (const auto* payload : {"", "{}", R"({"kind":"style","from":"Body"})", R"({"kind":"style","from":"Body","to":3})"}) {
        EXPECT_EQ(InDesignAdapter::apply(planFor("renameStyle", payload), hosts), Turn::failure("The plan is unreadable.")) << payload;
    }
    // The count has not moved since expectScripts, so the unreadable plans above sent no script.
    EXPECT_EQ(fakes.scripts.calls().size(), expected.size());
}

TEST(InDesignOrganizationTest, WritesTheLayerScripts) {
    // "Body" and "Copy" appear nowhere in the expected script: for the layer kinds the layer name
    // and item class follow from the kind alone. The try inside the loop lets one item fail
    // without ending the run, and such an item is not counted unless it was moved.
    EXPECT_EQ(InDesignOrganization::changeScript({"images", "Body", "Copy"}),
              "tell application id \"com.adobe.InDesign\"\n"
              "    if not (exists document 1) then error \"No document\"\n"
              "    tell document 1\n"
              "        if not (exists layer \"Images\") then make layer with properties {name:\"Images\"}\n"
              "        set movedCount to 0\n"
              "        repeat with itemRef in all page items\n"
              "            try\n"
              "                if (class of itemRef as string) contains \"image\" then\n"
              "                    set item layer of itemRef to layer \"Images\"\n"
              "                    set movedCount to movedCount + 1\n"
              "                end if\n"
              "            end try\n"
              "        end repeat\n"
              "    end tell\n"
              "    return \"OK \" & movedCount\n"
              "end tell");
    EXPECT_EQ(InDesignOrganization::changeScript({"text", "", ""}), InDesignOrganization::layerScript("Text", "text frame"));
    EXPECT_EQ(InDesignOrganization::readScript({"images", "", ""}),
              "tell application id \"com.adobe.InDesign\"\n"
              "    if not (exists document 1) then error \"No document\"\n"
              "    tell document 1\n"
              "        if exists layer \"Images\" then return \"layer \" & (name of layer \"Images\")\n"
              "    end tell\n"
              "    return \"missing\"\n"
              "end tell");
    EXPECT_EQ(InDesignOrganization::readScript({"text", "", ""}), InDesignOrganization::layerRead("Text"));
}

TEST(InDesignOrganizationTest, WritesTheStyleNamesAsLiterals) {
    // Any kind but the two layers renames; each name reaches InDesign as written.
    const Payload rename{"Images", "Body \"Old\" C:\\x", "Body\non run"};
    // The kind is "Images" with a capital, which does not match "images", so this payload gives a
    // rename script.
    const auto change = InDesignOrganization::changeScript(rename);
    // Inside the AppleScript literal a quote gains a backslash, a backslash is doubled and a line
    // break becomes backslash and n: C:\x is written C:\\x.
    EXPECT_NE(change.find("        if not (exists paragraph style \"Body \\\"Old\\\" C:\\\\x\") then error \"No style\"\n"
                          "        set name of paragraph style \"Body \\\"Old\\\" C:\\\\x\" to \"Body\\non run\"\n"
                          "    end tell\n"
                          "    return \"OK\"\n"),
              std::string::npos);
    const auto read = InDesignOrganization::readScript(rename);
    EXPECT_NE(read.find("        if exists paragraph style \"Body\\non run\" then return \"style \" & \"Body\\non run\"\n"
                        "    end tell\n"
                        "    return \"missing\"\n"),
              std::string::npos);
    // With a raw line break, the new name would put "on run" at the start of a script line, where
    // it reads as a handler. Escaped, it stays inside the literal in both scripts.
    EXPECT_FALSE(OSA::declaresHandler(change));
    EXPECT_FALSE(OSA::declaresHandler(read));
}

TEST(InDesignOrganizationTest, KeepsThePayloadAsThreeTexts) {
    EXPECT_EQ(JSONBox::encode(Payload{"style", "Body", "Body Copy"}), R"({"from":"Body","kind":"style","to":"Body Copy"})");
    // The unknown "note" key is ignored and the key order does not matter.
    EXPECT_EQ(JSONBox::decode<Payload>(R"({"to":"B","kind":"style","from":"A","note":1})"), (Payload{"style", "A", "B"}));
    for (const auto* bytes : {R"({"kind":"style","from":"A"})", R"({"kind":"style","from":"A","to":null})", R"({"kind":1,"from":"A","to":"B"})"})
        EXPECT_FALSE(JSONBox::decodeOrNone<Payload>(bytes)) << bytes;
}

}  // namespace
}  // namespace kestrune
