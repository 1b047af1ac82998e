/*
 * Drives WindowChats through its whole life: a chat is keyed from a HostContext, filled by record,
 * read back through listings, note and transcript, and stored with save, load and update. The
 * chats map and the order list must agree, with the most recently recorded key last, because
 * pruning, listings and title matching go by that order. The file tests work in temporary folders
 * and check that failed or competing access loses nothing stored.
 */
#include "core/runtime/window_chats.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/host_context.h"
#include "fakes/file_faults.h"
#include "fakes/forked_processes.h"
#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// Builds a Pages window. Without a usable path the chat is keyed "com.apple.iWork.Pages|" plus the
// window title; a full path in documentPath takes over both key and title.
HostContext pages(std::string windowTitle, std::optional<std::string> documentPath = std::nullopt) {
    auto context = HostContext::make("com.apple.iWork.Pages", "Pages");
    context.windowTitle = std::move(windowTitle);
    context.documentPath = std::move(documentPath);
    return context;
}

std::string letters(std::size_t count, char letter = 'a') {
    return std::string(count, letter);
}

// Walks the fallbacks for the key: document path, Finder folder, first selected path, bundle
// identifier with window title, bundle identifier alone, application name. The title falls back
// separately, from the document path's last part to the window title and then the application
// name.
TEST(WindowChatsTest, KeysAndTitlesFollowPathFolderWindowAndApplication) {
    auto finder = HostContext::make("com.apple.finder", "Finder");
    finder.windowTitle = "Desktop";
    struct Case {
        std::string name;
        HostContext context;
        std::string key, title;
    };
    auto finderFolder = finder;
    finderFolder.finderDirectory = " /Users/ann/Desktop/ ";
    finderFolder.finderPaths = {"/Users/ann/Desktop/a.txt"};
    // A folder of blanks counts as none, so the first of the two selected paths becomes the key,
    // trimmed at its ends.
    auto finderPaths = finder;
    finderPaths.finderDirectory = "  ";
    finderPaths.finderPaths = {" /Users/ann/b.txt", "/Users/ann/c.txt"};
    // A blank window title is dropped from the key. The leading space in the identifier survives
    // in the expected key, although paths are trimmed.
    auto untitled = pages("  ");
    untitled.bundleID = " com.apple.iWork.Pages";
    auto nameless = HostContext::make("", "Mystery");
    const Case cases[] = {
        {"document path", pages("Report", " /Users/ann/Report.pages\n"), "/Users/ann/Report.pages", "Report.pages"},
        {"a bare name is no path", pages("Report", "Report.pages"), "com.apple.iWork.Pages|Report", "Report"},
        {"finder folder", finderFolder, "/Users/ann/Desktop/", "Desktop"},
        // Selected paths key the chat but never title it.
        {"finder paths", finderPaths, "/Users/ann/b.txt", "Desktop"},
        {"finder with nothing", finder, "com.apple.finder|Desktop", "Desktop"},
        {"no window title", untitled, " com.apple.iWork.Pages", "Pages"},
        {"no bundle identifier", nameless, "Mystery", "Mystery"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowChats::key(c.context), c.key);
        EXPECT_EQ(WindowChats::title(c.context), c.title);
    }
}

// Checks the three length limits, 140 characters for a request, 160 for an outcome and 220 for the
// folded text, and then which inputs record nothing at all.
TEST(WindowChatsTest, RecordCleansAndCutsRequestOutcomeAndFoldedText) {
    struct Case {
        std::string name;
        std::size_t request, outcome;  // lengths
        std::string storedRequest, storedOutcome;
    };
    const Case cases[] = {
        {"at the limits", 140, 160, letters(140), letters(160, 'b')},
        {"one past", 141, 161, letters(139) + "…", letters(159, 'b') + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowChats memory;
        memory.record(pages("Report"), letters(c.request), letters(c.outcome, 'b'));
        const auto& chat = memory.chats.at("com.apple.iWork.Pages|Report");
        ASSERT_EQ(chat.turns.size(), 1u);
        EXPECT_EQ(chat.turns[0], "“" + c.storedRequest + "” → " + c.storedOutcome);
    }

    // A turn is its request and outcome plus five characters, so a folded first turn of 220
    // characters stays whole and one of 221 is cut.
    for (const std::size_t length : {220u, 221u}) {
        // For 220 the outcome has 115 letters: 100 + 5 + 115. The five are two quotation marks,
        // the arrow and the spaces on either side of it.
        SCOPED_TRACE(length);
        WindowChats memory;
        const auto first = "“" + letters(100) + "” → " + letters(length - 105, 'b');
        memory.record(pages("Report"), letters(100), letters(length - 105, 'b'));
        for (int i = 0; i < 4; ++i) memory.record(pages("Report"), "next", "done");
        const auto& folded = memory.chats.at("com.apple.iWork.Pages|Report").folded;
        EXPECT_EQ(folded, length == 220 ? first : Text::prefix(first, 219) + "…");
        // Counted in characters: the quotation marks, arrow and ellipsis take several bytes each
        // in UTF-8, so size() would give more than 220.
        EXPECT_EQ(Text::count(folded), 220u);
    }

    // The first record shows a line break turned into a space and the ends trimmed. The next two
    // have a blank request and a blank outcome, and each is dropped whole, so one turn remains.
    WindowChats memory;
    memory.record(pages("Report"), " make it\nbold \n", "Made it bold.");
    memory.record(pages("Report"), " \n ", "Made it bold.");
    memory.record(pages("Report"), "again", "\n");
    ASSERT_EQ(memory.order, std::vector<std::string>{"com.apple.iWork.Pages|Report"});
    EXPECT_EQ(memory.chats.at("com.apple.iWork.Pages|Report").turns, std::vector<std::string>{"“make it bold” → Made it bold."});

    WindowChats untouched;
    untouched.record(pages("Report"), "", "Done.");
    EXPECT_EQ(untouched, WindowChats{});
}

// The mask replaces the label together with its value, "password: hunter2" as much as
// "token=abc123", and leaves the words around it, in the request as in the outcome.
TEST(WindowChatsTest, RecordMasksSecretsTypedInRequestAndOutcome) {
    WindowChats memory;
    memory.record(pages("Login"), "fill in password: hunter2 please", "Typed token=abc123 in the field.");
    const auto& turn = memory.chats.at("com.apple.iWork.Pages|Login").turns.at(0);
    EXPECT_EQ(turn, "“fill in [SECRET] please” → Typed [SECRET] in the field.");
    EXPECT_EQ(turn.find("hunter2"), std::string::npos);
}

// The fifth record moves step 1 out of turns, the sixth moves step 2. Folded turns are appended
// with a space between them, so the text reads oldest first and a cut at the limit takes from its
// newest end.
TEST(WindowChatsTest, OlderTurnsFoldAndTheFoldKeepsItsStart) {
    WindowChats memory;
    for (int i = 1; i <= 6; ++i) {
        memory.record(pages("Report"), "step " + std::to_string(i), "ok " + std::to_string(i));
        const auto& chat = memory.chats.at("com.apple.iWork.Pages|Report");
        if (i == 5) {
            EXPECT_EQ(chat.turns.size(), 4u);
            EXPECT_EQ(chat.turns.front(), "“step 2” → ok 2");
            EXPECT_EQ(chat.folded, "“step 1” → ok 1");
        }
    }
    const auto& chat = memory.chats.at("com.apple.iWork.Pages|Report");
    EXPECT_EQ(chat.folded, "“step 1” → ok 1 “step 2” → ok 2");
    EXPECT_EQ(chat.turns.back(), "“step 6” → ok 6");
}

TEST(WindowChatsTest, ArchivedChatStaysArchivedAndFollowsTheLatestContext) {
    WindowChats memory;
    memory.record(pages("Report", "/Users/ann/Report.pages"), "bold", "Done.");
    memory.archive("/Users/ann/Report.pages");
    // The path keeps the key the same through a changed window title and application name. The
    // stored app follows the newest context, while the title stays the path's file name.
    auto renamed = pages("Report copy", "/Users/ann/Report.pages");
    renamed.appName = "Pages 14";
    memory.record(renamed, "italic", "Done.");
    const auto& chat = memory.chats.at("/Users/ann/Report.pages");
    EXPECT_TRUE(chat.archived);
    EXPECT_EQ(chat.app, "Pages 14");
    EXPECT_EQ(chat.title, "Report.pages");
    EXPECT_EQ(chat.turns.size(), 2u);

    memory.restore("/Users/ann/Report.pages");
    memory.archive("nothing here");
    EXPECT_FALSE(memory.chats.at("/Users/ann/Report.pages").archived);
    memory.remove("/Users/ann/Report.pages");
    EXPECT_EQ(memory, WindowChats{});
}

// At 200 chats a further new key costs one old chat: the archived one that stands earliest in
// order, or the earliest of the live ones when none is archived.
TEST(WindowChatsTest, PruningBeyondTwoHundredTakesTheOldestArchivedChatFirst) {
    const auto fill = [] {
        WindowChats memory;
        for (int i = 0; i < 200; ++i) memory.record(pages("Window " + std::to_string(i)), "ask", "answer");
        return memory;
    };
    auto plain = fill();
    plain.record(pages("Newest"), "ask", "answer");
    EXPECT_EQ(plain.order.size(), 200u);
    EXPECT_FALSE(plain.chats.contains("com.apple.iWork.Pages|Window 0"));
    EXPECT_EQ(plain.order.front(), "com.apple.iWork.Pages|Window 1");
    EXPECT_EQ(plain.order.back(), "com.apple.iWork.Pages|Newest");

    auto archived = fill();
    archived.archive("com.apple.iWork.Pages|Window 150");
    // Archived after 150 but recorded before it, so 90 goes first: age is the place in order, not
    // the time of archiving. Window 0 is older still but live, and stays.
    archived.archive("com.apple.iWork.Pages|Window 90");
    archived.record(pages("Newest"), "ask", "answer");
    EXPECT_EQ(archived.chats.size(), 200u);
    EXPECT_TRUE(archived.chats.contains("com.apple.iWork.Pages|Window 0"));
    EXPECT_FALSE(archived.chats.contains("com.apple.iWork.Pages|Window 90"));
    EXPECT_TRUE(archived.chats.contains("com.apple.iWork.Pages|Window 150"));
    EXPECT_EQ(std::count(archived.order.begin(), archived.order.end(), "com.apple.iWork.Pages|Window 90"), 0);

    // Recording again into a kept window moves it to the end without pruning anything.
    archived.record(pages("Window 0"), "ask", "answer");
    EXPECT_EQ(archived.order.size(), 200u);
    EXPECT_EQ(archived.order.back(), "com.apple.iWork.Pages|Window 0");
}

// Recording gives the order One, Two, Three, Four, and archiving does not move a key. Read
// backwards, the live ones come as Three and One, then the archived as Four and Two.
TEST(WindowChatsTest, ListingsPutArchivedAfterLiveEachMostRecentFirst) {
    WindowChats memory;
    for (const auto* name : {"One", "Two", "Three", "Four"}) memory.record(pages(name), std::string("ask ") + name, "ok");
    memory.archive("com.apple.iWork.Pages|Four");
    memory.archive("com.apple.iWork.Pages|Two");
    // A key without a chat must be skipped by listings, not shown as an empty row.
    memory.order.push_back("no such chat");
    memory.chats["com.apple.iWork.Pages|One"].turns.clear();
    memory.chats["com.apple.iWork.Pages|One"].folded = "folded line";

    std::vector<std::string> titles;
    for (const auto& listing : memory.listings()) titles.push_back(listing.title + (listing.archived ? "*" : ""));
    EXPECT_EQ(titles, (std::vector<std::string>{"Three", "One", "Four*", "Two*"}));
    const auto listings = memory.listings();
    EXPECT_EQ(listings[0], (ChatListing{"com.apple.iWork.Pages|Three", "Three", "Pages", "“ask Three” → ok", false}));
    EXPECT_EQ(listings[1].line, "folded line");
}

// A window whose key is unknown borrows a chat whose title contains its own title or is contained
// in it, as long as the title is long enough: four letters match here, three do not.
TEST(WindowChatsTest, WindowsWithoutTheirOwnKeyMatchByTitle) {
    WindowChats memory;
    memory.record(pages("Quarterly report"), "make it bold", "Done.");
    memory.record(pages("Budget"), "add a row", "Added.");

    // Contained either way, letter case ignored; the most recent match wins.
    EXPECT_EQ(memory.note(pages("QUARTERLY REPORT — edited"), "x"), "“make it bold” → Done.");
    EXPECT_EQ(memory.note(pages("Budg"), "x"), "“add a row” → Added.");
    EXPECT_EQ(memory.note(pages("Bud"), "x"), "");
    EXPECT_EQ(memory.transcript(pages("Bud")),
              "No conversation for this document yet.\n\nOther documents\n\nBudget\n“add a row” → Added.\n\nQuarterly report\n“make it "
              "bold” → Done.");
}

// A note joins the window's own conversation with up to two live chats that the prompt names.
// Archived chats, generic titles such as "Page" and documents beyond the second are left out.
TEST(WindowChatsTest, NoteNamesAtMostTwoOtherLiveDocumentsByLabel) {
    WindowChats memory;
    memory.record(pages("Cover letter", "/Users/ann/Brochure.indd"), "ask", "brochure line");
    memory.record(pages("Report.indd @ 50%"), "ask", "report line");
    memory.record(pages("Page"), "ask", "page line");
    memory.record(pages("Untitled-1"), "ask", "untitled line");
    memory.record(pages("Minutes.txt"), "ask", "minutes line");
    memory.archive("com.apple.iWork.Pages|Minutes.txt");
    memory.record(pages("Current"), "first", "Done.");

    struct Case {
        std::string prompt, note;
    };
    const Case cases[] = {
        // The path's file name, the title's first word without extension, the whole title.
        {"copy the intro from brochure", "This document:\n“first” → Done.\n\nNamed from another document:\nBrochure.indd: “ask” → brochure line"},
        {"use REPORT here", "This document:\n“first” → Done.\n\nNamed from another document:\nReport.indd @ 50%: “ask” → report line"},
        // A generic title is no label, and archived chats are never named.
        {"like the page and the minutes", "“first” → Done."},
        // Three named: the two most recently recorded come.
        {"merge untitled-1, report and brochure",
         "This document:\n“first” → Done.\n\nNamed from another document:\nUntitled-1: “ask” → untitled line\nReport.indd @ 50%: “ask” → report line"},
    };
    // The own turn stands bare when no other document is named and gets its heading only together
    // with a named one. Of three named, Untitled-1 and Report were recorded after Brochure, so
    // they are the two kept, newest first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(memory.note(pages("Current"), c.prompt), c.note);
    }
    EXPECT_EQ(memory.note(pages("Elsewhere"), "use brochure"), "Named from another document:\nBrochure.indd: “ask” → brochure line");
    EXPECT_EQ(WindowChats{}.note(pages("Current"), "anything"), "");
}

TEST(WindowChatsTest, TranscriptShowsThisDocumentThenTheOthers) {
    EXPECT_EQ(WindowChats{}.transcript(pages("Report")), "No conversation for this document yet.");

    WindowChats memory;
    // Five steps leave one folded, which the transcript puts first behind "Earlier:", followed by
    // the four whole turns.
    for (int i = 1; i <= 5; ++i) memory.record(pages("Report"), "step " + std::to_string(i), "ok");
    memory.record(pages("Budget"), "add a row", "Added.");
    memory.record(pages("Hidden"), "ask", "ok");
    memory.archive("com.apple.iWork.Pages|Hidden");
    EXPECT_EQ(memory.transcript(pages("Report")),
              "Report\nEarlier: “step 1” → ok\n“step 2” → ok\n“step 3” → ok\n“step 4” → ok\n“step 5” → ok\n\n"
              "Other documents\n\nBudget\n“add a row” → Added.");
}

TEST(WindowChatsTest, FileRoundTripsAndIncompleteFilesReadAsEmpty) {
    TempDataHome home;
    EXPECT_EQ(WindowChats::storeURL(), home.assistantFolder() / "chats.json");
    const auto file = WindowChats::storeURL();
    EXPECT_EQ(WindowChats::load(file), WindowChats{});

    WindowChats memory;
    memory.record(pages("Report", "/Users/ann/Report.pages"), "bold", "Done.");
    memory.record(pages("Budget"), "row", "Added.");
    memory.archive("com.apple.iWork.Pages|Budget");
    memory.save(file);  // creates the folder
    EXPECT_EQ(WindowChats::load(file), memory);
    const auto stored = JsonText::parse(*Files::read(file));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["order"], nlohmann::json({"/Users/ann/Report.pages", "com.apple.iWork.Pages|Budget"}));
    // The field names are the stored format. Renaming one would make existing files load as empty,
    // as the case without "archived" below shows.
    EXPECT_EQ((*stored)["chats"]["/Users/ann/Report.pages"],
              nlohmann::json({{"key", "/Users/ann/Report.pages"}, {"title", "Report.pages"}, {"app", "Pages"},
                              {"turns", {"“bold” → Done."}}, {"folded", ""}, {"archived", false}}));

    // In turn: order is missing, a chat lacks archived, order holds a number, and the text is no
    // JSON. One fault empties the whole result rather than just the faulty chat.
    const std::string incomplete[] = {
        R"({"chats":{}})",
        R"({"chats":{"k":{"key":"k","title":"t","app":"a","turns":[],"folded":""}},"order":["k"]})",
        R"({"chats":{},"order":[1]})",
        "not json",
    };
    for (const auto& bytes : incomplete) {
        SCOPED_TRACE(bytes);
        Files::writeAtomically(file, bytes);
        EXPECT_EQ(WindowChats::load(file), WindowChats{});
    }
}

// save keeps bytes that load cannot decode under a second name when it writes the new file, so
// replacing them loses nothing.
TEST(WindowChatsTest, SaveSetsAnUndecodableFileAsideInsteadOfOverwritingIt) {
    TempFolder folder;
    const auto file = folder / "chats.json";
    Files::writeAtomically(file, R"({"chats":{}})");
    WindowChats memory;
    memory.record(pages("Report"), "bold", "Done.");
    memory.save(file);
    EXPECT_EQ(WindowChats::load(file), memory);
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.root()))
        if (entry.path().filename().string().starts_with("chats.json.unreadable-")) aside.push_back(*Files::read(entry.path()));
    EXPECT_EQ(aside, std::vector<std::string>{R"({"chats":{}})"});

    // A good file is simply replaced.
    memory.record(pages("Report"), "italic", "Done.");
    memory.save(file);
    EXPECT_EQ(WindowChats::load(file), memory);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.root()), {}), 3);  // with the one aside and the lock
}

// A failure to read is not the same as unreadable content: the file may be good, so nothing is set
// aside or overwritten and the change is given up.
TEST(WindowChatsTest, AFileThatCannotBeReadNowIsKeptAndTheChangeDropped) {
    TempFolder folder;
    const auto file = folder / "chats.json";
    WindowChats memory;
    memory.record(pages("Report"), "bold", "Done.");
    memory.save(file);
    const auto stored = Files::read(file);
    for (const auto& failure : passingFailures("chats.json")) {
        SCOPED_TRACE(failure.label);
        failure.under([&] {
            WindowChats::update(file, [](WindowChats& chats) { chats.record(pages("Budget"), "row", "Added."); });
        });
        failure.under([&] { WindowChats{}.save(file); });
        EXPECT_EQ(Files::read(file), stored);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.root()), {}), 2);  // the file and its lock
    }
    // With the failure gone, the same update goes through and is stored once, which shows that the
    // dropped ones were not kept for later.
    WindowChats::update(file, [](WindowChats& chats) { chats.record(pages("Budget"), "row", "Added."); });
    memory.record(pages("Budget"), "row", "Added.");
    EXPECT_EQ(WindowChats::load(file), memory);
}

// Each update has to read, change and write as one step. Otherwise two processes could read the
// same state and the later write would erase the other's chat.
TEST(WindowChatsTest, UpdatesFromTwoProcessesLoseNoExchange) {
    TempFolder folder;
    const auto file = folder / "chats.json";
    ASSERT_TRUE(inProcesses(2, [&](int process) {
        for (int i = 0; i < 40; ++i)
            WindowChats::update(file, [&](WindowChats& chats) {
                // The process number keeps the keys apart, and 2 × 40 = 80 stays under the limit
                // of 200, so pruning cannot be the reason for a missing chat.
                chats.record(pages("Window " + std::to_string(process) + "-" + std::to_string(i)), "bold", "Done.");
            });
    }));
    EXPECT_EQ(WindowChats::load(file).chats.size(), 80u);
}

}  // namespace
}  // namespace kestrune
