/*
 * Checks a skill that turns a small written program into proposed changes to an InDesign document,
 * applies them and takes them back. A preview reads the program, then the document, runs the one
 * over the other and packs the resulting changes into a plan as an encoded job. Apply decodes that
 * job from the plan, and a successful apply puts the same payload in its undo record, so undo
 * works from exactly what was applied. Fakes stand in for InDesign: a test queues replies or
 * failures first, calls the skill, then compares the scripts that reached the host.
 */
#include "core/indesign/indesign_program_skill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/indesign/indesign_program_fixture.h"
#include "core/indesign/indesign_program_read.h"
#include "core/indesign/indesign_test_support.h"
#include "core/model/intent.h"
#include "fakes/failure_sentence.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using namespace InDesignProgram;

// Moves the landscape image 3001 on page 301 of the fixture document to 120 by 180.
constexpr std::string_view resizeWide = "for image\n  if landscape\n    resize image to 120 180\n  end\nend";
// Moves the two portraits of the second spread (2001 on page 201, 2003 on page 202) to page 301.
constexpr std::string_view movePortraits =
    "for spread\nlet p = find image where name contains portrait\nlet nxt = next spread\nmove p to nxt\nend";

// The fields are the item's id, its old and new page ids, the old bounds and the new bounds.
// Bounds run top, left, bottom, right, so the program's "120 180", width first, ends up here as
// 180 and then 120.
const Change wideResized{3001, 301, 301, 0, 0, 40, 80, 0, 0, 180, 120};
// A move between pages keeps the bounds: both groups of four are the same and only the page ids
// differ.
const Change portraitAMoved{2001, 201, 301, 0, 0, 80, 40, 0, 0, 80, 40};
const Change portraitBMoved{2003, 202, 301, 0, 0, 90, 30, 0, 0, 90, 30};

// A change that only moves, one that only resizes, one that needs neither and one that does both.
const Change moveOnly{7, 200, 300, 10, -12.25, 140.5, 60, 10, -12.25, 140.5, 60};
// Both page ids are 200, so the move step is dropped; only the bottom and right edges differ, from
// 10 and 10 to 36 and 120.5.
const Change resizeOnly{8, 200, 200, 0, 0, 10, 10, 0, 0, 36, 120.5};
const Change unchanged{9, 200, 200, 1, 2, 3, 4, 1, 2, 3, 4};
const Change moveAndResize{10, 200, 201, 0, 0, 5, 5, 0, 0, 8, 9.5};

// The summary is already in headline form, with one line and a final period, so it can be compared
// directly with the titles that apply gives.
const Job job{"Moved the portraits.", std::string(movePortraits), {portraitAMoved, portraitBMoved}};

// Adds builders for the three inputs the skill takes: an intent for preview, a plan for apply and
// a record for undo. The payload is passed in as text so that tests can hand over damaged ones.
class InDesignProgramSkillTest : public InDesignTest {
protected:
    // Without a summary the key is left out of the arguments altogether, which is how the tests
    // reach the default title.
    static Intent intent(std::string_view program, std::optional<std::string> summary = std::nullopt) {
        Intent made{"indesign.program", {{"program", std::string(program)}}, ""};
        if (summary) made.arguments["summary"] = *summary;
        return made;
    }
    // The plan expects 2 changes, the number that job holds.
    static ActionPlan planWith(std::string payload) { return planFor("program", std::move(payload), 2, job.summary); }
    static UndoRecord recordWith(std::string payload) {
        return UndoRecord{.id = "4C1A5F5E-0000-4000-8000-000000000001",
                          .summary = job.summary,
                          .adapter = "indesign",
                          .action = "program",
                          .payload = std::move(payload)};
    }
    Turn previewOf(const Intent& made) { return preview(made, context(), fakes.hosts); }
};

TEST_F(InDesignProgramSkillTest, TakesTheSecondRowOfTheRegistry) {
    // Compares addresses, not values: the registry must hold the very object that registration()
    // returns, at index 1.
    EXPECT_EQ(&registration(), &SkillRegistry::adapters()[1]);
    EXPECT_EQ(registration(), (ApplicationAdapter{"indesign.program", {"com.adobe.InDesign"}, {"indesign.program"}, "indesign",
                                                  {{"program", "indesign.program"}}}));
    EXPECT_EQ(registration().plansAs(), "indesign");
}

// The limit counts characters as a reader sees them, not bytes or code points. The period is added
// after the limit is applied, so 80 letters give a title of 81 characters, while 81 letters are
// cut to 79 and an ellipsis.
TEST_F(InDesignProgramSkillTest, HeadlineKeepsTheFirstLineUpTo80Characters) {
    const std::string a79(79, 'a'), a80(80, 'a');
    std::string accents, emoji;
    // Each round adds one visible character made of two code points, giving 81 characters in both
    // strings. A cut by bytes or code points would fall elsewhere and could split a pair.
    for (int i = 0; i < 81; ++i) accents += "e\u0301", emoji += "\U0001F44D\U0001F3FD";
    struct Case { std::string summary, title; };
    const Case cases[] = {
        {a80, a80 + "."},                                       // 80 is still whole
        {a80 + "a", a79 + "…"},                                 // 81 is the first length cut
        {a79 + ".", a79 + "."},                                 // a final period is not doubled
        {a79 + "\U0001F44D\U0001F3FD", a79 + "\U0001F44D\U0001F3FD."},  // an emoji with its modifier is one character
        {a79 + "e\u0301", a79 + "e\u0301."},                    // so is a letter with a combining accent
        {accents, Text::prefix(accents, 79) + "…"},
        {emoji, Text::prefix(emoji, 79) + "…"},
        {"Moved the portraits.\nMore detail", "Moved the portraits."},
        {"  Moved the portraits\r\nMore detail", "Moved the portraits."},
        {"Moved  \nMore detail", "Moved  ."},                   // spaces before the first break stay
        {"Done.", "Done."},
        {"", "Updated the document."},
        {" \t\n\u00A0\u2028", "Updated the document."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(headline(c.summary), c.title);
    }
    // 79 emoji and the ellipsis make 80, so the mark that shows the cut counts towards the limit.
    EXPECT_EQ(Text::count(headline(emoji)), 80u);
}

TEST_F(InDesignProgramSkillTest, PreviewFailsAtTheFirstFailingStep) {
    // The program is read before anything is asked of InDesign.
    EXPECT_EQ(previewOf(intent("")), Turn::failure("The engine didn't write a program."));
    // An intent with no "program" argument is treated like one whose program is empty.
    EXPECT_EQ(previewOf(Intent{"indesign.program", {}, ""}), Turn::failure("The engine didn't write a program."));
    EXPECT_EQ(previewOf(intent("for page\nmove a to")), Turn::failure("move looks like: move portraits to nxt"));
    // This program reads without error, so preview gets as far as the host and finds InDesign not
    // running, because start() has not been called yet.
    EXPECT_EQ(previewOf(intent(resizeWide)), Turn::failure("Open the document in InDesign."));
    // None of the failures so far may cost a script run.
    EXPECT_TRUE(fakes.scripts.calls().empty());

    start();
    reply("ERR Open a document in InDesign.");
    EXPECT_EQ(previewOf(intent(resizeWide)), Turn::failure("Open a document in InDesign."));
    // A failure of the script itself is passed on word for word, unlike an "ERR" reply, which
    // loses its marker.
    failScript("InDesign got an error: Can't get spread 1.");
    EXPECT_EQ(previewOf(intent(resizeWide)), Turn::failure("InDesign got an error: Can't get spread 1."));
    reply(InDesignProgramFixture::reply());
    // A run that ends with no changes is an answer and not a failure, and no plan is proposed.
    EXPECT_EQ(previewOf(intent("for page\nresize image to 10 10\nend")), Turn::answer("Nothing in the document matched.", ""));
    reply(InDesignProgramFixture::reply());
    // The bad test is only found when the program runs, after the document was read, so this
    // failure does use up a reply.
    EXPECT_EQ(previewOf(intent("let n = count image where portrait\nif n ~ 3\nend")), Turn::failure("Can't test “n ~ 3”."));
    // Four previews came after start(), and each asked InDesign once, with a limit of 60 seconds.
    expectScripts({{readScript(), 60}, {readScript(), 60}, {readScript(), 60}, {readScript(), 60}});
}

TEST_F(InDesignProgramSkillTest, PreviewProposesTheChangesOfTheRun) {
    start();
    reply(InDesignProgramFixture::reply());
    // Only the first line of this summary survives, with a period added. The shortened form is
    // also what goes into the payload, so apply later reports the same title as the plan.
    const auto one = planOf(previewOf(intent(resizeWide, "Resized the wide image\nto fit the column")));
    EXPECT_EQ(one, (ActionPlan{.title = "Resized the wide image.",
                               .detail = "1 change",
                               .preview = std::string(resizeWide),
                               .risk = Risk::document,
                               .adapter = "indesign",
                               .action = "program",
                               .payload = JSONBox::encode(Job{"Resized the wide image.", std::string(resizeWide), {wideResized}}),
                               .expectedCount = 1}));

    reply(InDesignProgramFixture::reply());
    const auto two = planOf(previewOf(intent(movePortraits)));
    // No summary was given, so the default headline is used, in the plan and in the job alike.
    EXPECT_EQ(two.title, "Updated the document.");
    EXPECT_EQ(two.detail, "2 changes");
    EXPECT_EQ(two.expectedCount, 2);
    // The payload is decoded before comparing, which also shows that a job with several changes
    // survives the round trip.
    EXPECT_EQ(JSONBox::decode<Job>(two.payload), (Job{"Updated the document.", std::string(movePortraits), {portraitAMoved, portraitBMoved}}));
    expectScripts({{readScript(), 60}, {readScript(), 60}});
}

TEST_F(InDesignProgramSkillTest, JobNeedsEveryKey) {
    const auto encoded = nlohmann::json::parse(JSONBox::encode(job));
    EXPECT_EQ(JSONBox::decode<Job>(encoded.dump()), job);
    // Each round starts from a fresh copy of the full object, so just one key is missing at a time
    // and the message must name that one.
    for (const auto* key : {"summary", "program", "changes"}) {
        SCOPED_TRACE(key);
        auto missing = encoded;
        missing.erase(key);
        EXPECT_EQ(failureOf([&] { JSONBox::decode<Job>(missing.dump()); }), "The \"" + std::string(key) + "\" field is missing.");
    }
}

TEST_F(InDesignProgramSkillTest, ApplyScriptWritesOnlyTheStepsEachChangeNeeds) {
    // A move is written when the two page ids differ, and bounds when the old and new ones differ.
    // Item 9 needs neither and leaves an empty line. For item 10 the move comes first, so the
    // bounds written after it are the ones that stand.
    EXPECT_EQ(applyScript({moveOnly, resizeOnly, unchanged, moveAndResize}),
              "tell application id \"com.adobe.InDesign\"\n"
              "\tif (count documents) is 0 then return \"ERR Open a document in InDesign.\"\n"
              "\tset docRef to active document\n"
              "\tmove page item id 7 of docRef to page id 300 of docRef\n"
              "\tset geometric bounds of page item id 8 of docRef to {0.0, 0.0, 36.0, 120.5}\n"
              "\n"
              "\tmove page item id 10 of docRef to page id 201 of docRef\n"
              "\tset geometric bounds of page item id 10 of docRef to {0.0, 0.0, 8.0, 9.5}\n"
              "\treturn \"OK\"\n"
              "end tell");
}

TEST_F(InDesignProgramSkillTest, UndoScriptPutsBackTheLastChangeFirstStepByStep) {
    // Undo doesn't compare old and new: item 8 is sent to page 200 although it never left it. That
    // lets the same script clean up after an apply that stopped at an unknown point. Each step has
    // its own try, so one that fails doesn't keep the later ones from running. The lookup of the
    // active document is outside any try, so its failure ends the script.
    EXPECT_EQ(undoScript({moveOnly, resizeOnly}),
              "tell application id \"com.adobe.InDesign\"\n"
              "\tset docRef to active document\n"
              "\ttry\n"
              "\t\tmove page item id 8 of docRef to page id 200 of docRef\n"
              "\tend try\n"
              "\ttry\n"
              "\t\tset geometric bounds of page item id 8 of docRef to {0.0, 0.0, 10.0, 10.0}\n"
              "\tend try\n"
              "\ttry\n"
              "\t\tmove page item id 7 of docRef to page id 200 of docRef\n"
              "\tend try\n"
              "\ttry\n"
              "\t\tset geometric bounds of page item id 7 of docRef to {10.0, -12.25, 140.5, 60.0}\n"
              "\tend try\n"
              "\treturn \"OK\"\n"
              "end tell");
}

TEST_F(InDesignProgramSkillTest, ApplyAnswersByTheReply) {
    start();
    const auto payload = JSONBox::encode(job);
    // An empty failure stands for a reply that counts as success.
    struct Case { std::string reply; std::optional<std::string> failure; };
    const Case cases[] = {
        {"OK", std::nullopt},
        {"", std::nullopt},  // any reply but an "ERR" one is a success
        {"ERR Open a document in InDesign.", "Open a document in InDesign."},
        {"ERR", "Open a document in InDesign."},
        {"ERR  The document is locked. ", "The document is locked."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The fake keeps its calls from one case to the next, so the count is taken relative to
        // the start of this case.
        const auto before = fakes.scripts.calls().size();
        reply(c.reply);
        const Turn turn = apply(planWith(payload), fakes.hosts);
        // The guard answers before anything moved, so an "ERR" reply needs no clean-up.
        ASSERT_EQ(fakes.scripts.calls().size(), before + 1);
        // The host receives the script in the form sent() gives for that time limit, not the bare
        // text, so the comparison goes through sent().
        EXPECT_EQ(fakes.scripts.calls().back().script, sent(applyScript(job.changes), 90));
        if (c.failure) {
            EXPECT_EQ(turn, Turn::failure(*c.failure));
            continue;
        }
        const auto success = successOf(turn);
        EXPECT_EQ(success.title, job.summary);
        EXPECT_EQ(success.detail, job.program);
        ASSERT_TRUE(success.undo);
        // The id is new on each apply, so only its length can be checked: 36 characters, as in a
        // UUID written with hyphens. The next check borrows the actual id and compares all the
        // other fields.
        EXPECT_EQ(success.undo->id.size(), 36u);
        EXPECT_EQ(*success.undo, (UndoRecord{success.undo->id, job.summary, "indesign", "program", payload}));
    }
}

TEST_F(InDesignProgramSkillTest, ApplyRefusesALostProgramOrAClosedInDesign) {
    auto noKey = nlohmann::json::parse(JSONBox::encode(job));
    // The outer keys are all there and only the second change lacks one field, which is enough to
    // make the whole payload unreadable.
    noKey["changes"][1].erase("nextRight");
    struct Case { std::string payload, failure; };
    const Case cases[] = {
        {"", "Kestrune lost that program."},
        {"not json", "Kestrune lost that program."},
        {"{}", "Kestrune lost that program."},
        {noKey.dump(), "Kestrune lost that program."},
        {JSONBox::encode(Job{job.summary, job.program, {}}), "Kestrune lost that program."},
        {JSONBox::encode(job), "Open the document in InDesign."},
    };
    // InDesign is not running in this loop. The damaged payloads still report a lost program, so
    // the payload is checked before the host; only the intact job gets as far as the message about
    // opening the document.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(apply(planWith(c.payload), fakes.hosts), Turn::failure(c.failure));
    }
    start();
    // An empty list of changes is refused with InDesign running too, before any script is sent.
    EXPECT_EQ(apply(planWith(JSONBox::encode(Job{job.summary, job.program, {}})), fakes.hosts),
              Turn::failure("Kestrune lost that program."));
    EXPECT_TRUE(fakes.scripts.calls().empty());
}

TEST_F(InDesignProgramSkillTest, ApplyThatStopsPartWayPutsTheDocumentBack) {
    start();
    // Only the apply script is given a failure here; the clean-up that follows it is not.
    failScript("InDesign got an error: Can't get page id 301.");
    EXPECT_EQ(apply(planWith(JSONBox::encode(job)), fakes.hosts), Turn::failure("InDesign got an error: Can't get page id 301."));
    // The clean-up covers the whole list of changes, because the failure doesn't tell how many
    // were made.
    expectScripts({{applyScript(job.changes), 90}, {undoScript(job.changes), 90}});

    // A clean-up that fails too leaves the apply's own failure to tell.
    failScript("Adobe InDesign got an error: AppleEvent timed out.");
    // Failures are used up in order: the first goes to the apply script, this one to the clean-up.
    failScript("Adobe InDesign isn't answering.");
    EXPECT_EQ(apply(planWith(JSONBox::encode(job)), fakes.hosts), Turn::failure("Adobe InDesign got an error: AppleEvent timed out."));
    // Two applies, each followed by its clean-up.
    EXPECT_EQ(fakes.scripts.calls().size(), 4u);
}

TEST_F(InDesignProgramSkillTest, UndoRunsTheUndoScriptOnce) {
    const auto payload = JSONBox::encode(job);
    // This payload lacks "program" and "changes". It is refused although InDesign is closed, so
    // decoding comes before the check of the host.
    EXPECT_EQ(undo(recordWith("{\"summary\":\"x\"}"), fakes.hosts), Turn::failure("Kestrune can't undo that."));
    EXPECT_EQ(undo(recordWith(payload), fakes.hosts), Turn::failure("Open InDesign to undo that."));
    EXPECT_TRUE(fakes.scripts.calls().empty());

    start();
    reply("OK");
    EXPECT_EQ(undo(recordWith(payload), fakes.hosts), Turn::success("Undone.", ""));
    reply("ERR whatever");  // the reply is not read
    EXPECT_EQ(undo(recordWith(payload), fakes.hosts), Turn::success("Undone.", ""));
    // Undo has nothing to fall back on, so the script's own failure is what the user sees.
    failScript("InDesign got an error: Can't get active document.");
    EXPECT_EQ(undo(recordWith(payload), fakes.hosts), Turn::failure("InDesign got an error: Can't get active document."));
    EXPECT_EQ(undo(recordWith(""), fakes.hosts), Turn::failure("Kestrune can't undo that."));
    // Of the six undos only the three with a readable payload and a running InDesign sent a
    // script, one each.
    expectScripts({{undoScript(job.changes), 90}, {undoScript(job.changes), 90}, {undoScript(job.changes), 90}});
}

TEST_F(InDesignProgramSkillTest, ExplainListsTheChangesOfARun) {
    // The document comes from the fixture as a value, so explain needs neither start() nor a
    // queued reply.
    const auto document = InDesignProgramFixture::document();
    // An outcome is either the lines or a failure. A program that changes nothing gives an empty
    // list, which is a success, while one that can't be read or run gives the failure's sentence.
    struct Case { std::string_view program; Outcome<std::vector<std::string>> lines; };
    const Case cases[] = {
        {resizeWide, std::vector<std::string>{"resize 3001"}},
        {movePortraits, std::vector<std::string>{"move 2001 to page 301", "move 2003 to page 301"}},
        {"for page\nend", std::vector<std::string>{}},
        {"resize image", Failure{"resize looks like: resize image to 120 180"}},
        {"let n = count image where portrait\nif n ~ 3\nend", Failure{"Can't test “n ~ 3”."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(explain(c.program, document), c.lines);
    }
}

}  // namespace
}  // namespace kestrune
