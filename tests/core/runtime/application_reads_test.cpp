/*
 * Checks how the state of an application, a file or a folder is turned into the text the assistant
 * works with. Some tests fill a HostContext by hand and compare the description made from it;
 * others queue a reply in a fake script host, call a probe, and check both the answer and the
 * script and time limit that were sent. The file and folder tests use real files in a temporary
 * folder. Since replies are queued ahead and used up by calls, each one must be queued before the
 * probe it is meant for.
 */
#include "core/runtime/application_reads.h"

#include "core/runtime/hands.h"
#include "core/runtime/script_checks.h"

#include "core/model/tool_result.h"

#include "platform/text.h"

#include "runtime_hosts.h"

#include "fakes/golden.h"
#include "fakes/image_bytes.h"
#include "fakes/repeated_text.h"
#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// The number is the same for each failure made here, time-outs included. The tests look only at
// the message.
ScriptReply failure(std::string message) {
    return ScriptReply::failure({-1728, std::move(message), std::nullopt});
}

// Counts from 1 up to and including count, so numbered("p", 2) gives p1 and p2.
std::vector<std::string> numbered(std::string_view stem, int count) {
    std::vector<std::string> items;
    for (int i = 1; i <= count; ++i) items.push_back(std::string(stem) + std::to_string(i));
    return items;
}

TEST(ApplicationReadsTest, DescribesTheFrontApplication) {
    auto bare = HostContext::make("com.apple.TextEdit", "TextEdit");
    EXPECT_EQ(Runtime::inspectApp(bare), "Application: TextEdit\nBundle id: com.apple.TextEdit\nSelection: none");

    // Objects without selected text: no "Selection: none" line. Blank fields count as absent.
    auto objects = bare;
    // Only the outer ends are trimmed; the line break between the count and the object stays.
    objects.selectionSummary = "\n 2 items\nrectangle 7 \n";
    objects.windowTitle = "";
    objects.selectedText = " \n";
    EXPECT_EQ(Runtime::inspectApp(objects), "Application: TextEdit\nBundle id: com.apple.TextEdit\nObjects:\n2 items\nrectangle 7");

    // Each list or text here goes one past its limit or carries stray white space: 2001 characters
    // of selection are cut to 2000 and marked, while the 41st path is dropped without a mark. The
    // selection is trimmed before it is measured, otherwise the two leading spaces would use up
    // part of the 2000.
    auto full = HostContext::make("com.apple.finder", "Finder");
    full.windowTitle = "Photos";
    full.focus = "list view";
    full.selectedText = "  " + repeated("x", 2001) + "\n";
    full.finderPaths = numbered("/Users/ann/Photos/p", 41);
    full.documentPath = "/Users/ann/Photos/album.pages";
    // This text brings its own heading, so the description adds no label and only trims the ends.
    full.linked = "\n Linked material:\nImages, in pair order: \n";
    std::vector<std::string> forty = numbered("/Users/ann/Photos/p", 40);
    std::string files;
    for (const auto& path : forty) files += "\n" + path;
    // The Folder line is worked out from the paths, as no Finder folder is set. The first path and
    // the document lie in the same folder, so this case doesn't show which of them was used; the
    // next test does.
    EXPECT_EQ(Runtime::inspectApp(full), "Application: Finder\nBundle id: com.apple.finder\nWindow: Photos\nFocus: list view\nSelection:\n" +
                                             repeated("x", 2000) + "…\nFiles:" + files +
                                             "\nDocument: /Users/ann/Photos/album.pages\nFolder: /Users/ann/Photos\n"
                                             "Linked material:\nImages, in pair order:");
}

TEST(ApplicationReadsTest, FindsTheFolderBesideTheContext) {
    // The sources are tried in order: Finder's folder, the first Finder path, then the document. A
    // blank folder counts as absent, and a parent that is only the root is not worth reporting and
    // gives nothing.
    struct Case { std::optional<std::string> directory; std::vector<std::string> paths; std::optional<std::string> document, folder; };
    const Case cases[] = {
        {" /Users/ann/Desktop \n", {"/tmp/a.txt"}, std::nullopt, "/Users/ann/Desktop"},  // Finder's own folder wins
        {"  ", {"/Users/ann/a.txt", "/b.txt"}, "/Users/bo/c.pages", "/Users/ann"},       // else the first Finder path
        {std::nullopt, {}, "/Users/ann/Documents/Report.pages", "/Users/ann/Documents"},
        {std::nullopt, {"/Users/ann/Projects/"}, std::nullopt, "/Users/ann"},            // a folder given with its slash
        {std::nullopt, {"/a.txt"}, std::nullopt, std::nullopt},                           // the parent is "/"
        {std::nullopt, {"a.txt"}, std::nullopt, std::nullopt},                            // no parent at all
        {std::nullopt, {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto context = HostContext::make("com.apple.finder", "Finder");
        context.finderDirectory = c.directory;
        context.finderPaths = c.paths;
        context.documentPath = c.document;
        EXPECT_EQ(Runtime::beside(context), c.folder) << c.directory.value_or("-") << " " << c.document.value_or("-");
    }
}

// Members are built in the order declared and destroyed in reverse, so the temporary data home is
// in place before the fake hosts and outlives them.
class ApplicationProbesTest : public testing::Test {
protected:
    TempDataHome home_;
    RuntimeHosts fake_;
};

TEST_F(ApplicationProbesTest, ProbesRecordTheirAbilityOnlyWhenTheyAnswer) {
    fake_.scripts.queue(ScriptReply::success("\n{name:\"Body\", size:12}  \n"));
    EXPECT_EQ(Runtime::inspectSelection("com.apple.TextEdit", fake_.hosts), "status: ok\noutput: {name:\"Body\", size:12}");
    // An ability is noted as soon as its probe gets an answer. The failed document probe below
    // neither adds an ability nor takes this one away.
    EXPECT_EQ(Hands::line("com.apple.TextEdit", fake_.hosts.dataFolder), "Known hands for this application: selection.");

    fake_.scripts.queue(failure("TextEdit got an error: Can't get document 1."));
    EXPECT_EQ(Runtime::inspectDocument("com.apple.TextEdit", fake_.hosts), "status: error\nerror: TextEdit got an error: Can't get document 1.");
    EXPECT_EQ(Hands::line("com.apple.TextEdit", fake_.hosts.dataFolder), "Known hands for this application: selection.");

    fake_.scripts.queue(ScriptReply::success("Document: Notes\nPages: 3\n"));
    EXPECT_EQ(Runtime::inspectDocument("com.apple.TextEdit", fake_.hosts), "status: ok\noutput: Document: Notes\nPages: 3");
    // The names come in alphabetical order, not in the order they were learned: selection was
    // recorded first but stands last.
    EXPECT_EQ(Hands::line("com.apple.TextEdit", fake_.hosts.dataFolder), "Known hands for this application: document, selection.");

    // The calls are selection, the failed document probe, and the document probe that answered, so
    // index 2 is the successful one.
    const auto calls = fake_.scripts.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].script, fake_.sent(Golden::text("scripts/selection_properties.applescript"), 25));
    // The limit is checked twice, once as part of the text sent and once as the timeout given to
    // the script host.
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(25));
    EXPECT_EQ(calls[2].script, fake_.sent(Golden::text("scripts/document_notes.applescript"), 25));
}

TEST_F(ApplicationProbesTest, WritesOnlyAPlainIdentifierIntoAScript) {
    // Double quotes are removed; what is left must still be plain, or no script is sent at all.
    fake_.scripts.queue(ScriptReply::success("4"));
    // With its quotes removed the identifier reads com.apple.TextEdit, which is plain, so the
    // script goes out and the reply 4 is counted.
    EXPECT_EQ(Runtime::targetCount("com.apple.\"TextEdit\"", fake_.hosts), 4);
    // The three cases are a line break followed by further commands, a space with more words, and
    // nothing but quotes, which leaves no identifier once they are removed.
    for (const std::string hostile : {"com.apple.TextEdit\nend tell\ndo shell script \"rm -rf ~\"", "com.apple.TextEdit to quit", "\"\""}) {
        SCOPED_TRACE(hostile);
        EXPECT_TRUE(Runtime::failed(Runtime::inspectSelection(hostile, fake_.hosts)));
        EXPECT_TRUE(Runtime::failed(Runtime::inspectDocument(hostile, fake_.hosts)));
        EXPECT_EQ(Runtime::documentFile(hostile, 5, fake_.hosts), std::nullopt);
        EXPECT_EQ(Runtime::objectSelection(hostile, HostKind::writing, fake_.hosts), std::nullopt);
        EXPECT_EQ(Runtime::targetCount(hostile, fake_.hosts), std::nullopt);
    }
    // The one call is the count above, so none of the fifteen hostile probes reached the script
    // host. The empty line of hands then shows that counting targets records no ability.
    EXPECT_EQ(fake_.scripts.calls().size(), 1u);
    EXPECT_EQ(Hands::line("com.apple.TextEdit", fake_.hosts.dataFolder), "");
}

TEST_F(ApplicationProbesTest, FindsTheFrontDocumentsPath) {
    const std::string script = Golden::text("scripts/document_path.applescript");
    // A reply counts as a path only if it starts with a slash after trimming. The words "missing
    // value" and a path written with colons are therefore refused, although the script itself
    // succeeded.
    struct Case { ScriptReply reply; std::optional<std::string> path; };
    const Case cases[] = {
        {ScriptReply::success(" /Users/ann/Notes.rtf\n"), "/Users/ann/Notes.rtf"},
        {ScriptReply::success("missing value"), std::nullopt},
        {ScriptReply::success("Macintosh HD:Users:ann:Notes.rtf"), std::nullopt},
        {ScriptReply::success(""), std::nullopt},
        {failure("TextEdit got an error: Can't get document 1."), std::nullopt},
    };
    for (const auto& c : cases) {
        fake_.scripts.queue(c.reply);
        // The caller chooses this limit, unlike the fixed 25 seconds of the inspecting probes.
        // Seven is used so that a built-in value would be noticed.
        EXPECT_EQ(Runtime::documentFile("com.apple.TextEdit", 7, fake_.hosts), c.path) << c.reply.text;
        EXPECT_EQ(fake_.scripts.calls().back().script, fake_.sent(script, 7));
        EXPECT_EQ(fake_.scripts.calls().back().timeout, std::chrono::seconds(7));
    }
    // Finder keeps no documents: nothing is asked.
    const auto asked = fake_.scripts.calls().size();
    EXPECT_EQ(Runtime::documentFile("com.apple.finder", 7, fake_.hosts), std::nullopt);
    // The quotes go before the identifier is compared with Finder's, otherwise this spelling would
    // slip past the exception and be asked.
    EXPECT_EQ(Runtime::documentFile("\"com.apple.finder\"", 7, fake_.hosts), std::nullopt);
    EXPECT_EQ(fake_.scripts.calls().size(), asked);
}

TEST_F(ApplicationProbesTest, ListsSelectedObjectsWithinTheirLimits) {
    // 50 selected items: the count line, then lines of which one is too long and is dropped.
    std::string reply = "50 items\n" + repeated("w", 81);
    for (int i = 1; i < 50; ++i) reply += "\nrectangle " + std::to_string(i);
    reply += "\n" + repeated("k", 80);
    fake_.scripts.queue(ScriptReply::success(reply));
    std::string expected = "50 items";
    for (int i = 1; i < 40; ++i) expected += "\nrectangle " + std::to_string(i);
    EXPECT_EQ(Runtime::objectSelection("com.apple.TextEdit", HostKind::writing, fake_.hosts), expected);
    EXPECT_EQ(fake_.scripts.calls().back().script, fake_.sent(Runtime::selectionScript("com.apple.TextEdit", HostKind::writing), 2));
    EXPECT_EQ(fake_.scripts.calls().back().timeout, std::chrono::seconds(2));

    // A line of exactly 80 characters stays; the whole is cut at 800 characters without a mark.
    std::string wide = "12 items";
    // Eight characters and twelve lines of 81, line break included, make 980, so the cut at 800
    // falls inside a line. An é takes two bytes in UTF-8: a limit counted in bytes would see 160
    // per line and drop them all.
    for (int i = 0; i < 12; ++i) wide += "\n" + repeated("é", 80);
    fake_.scripts.queue(ScriptReply::success(wide));
    EXPECT_EQ(Runtime::objectSelection("com.apple.TextEdit", HostKind::writing, fake_.hosts), Text::prefix(wide, 800));

    // Empty lines are kept among the first forty, then the text is trimmed.
    fake_.scripts.queue(ScriptReply::success("\n\n2 items\n\ngroup\n\n"));
    EXPECT_EQ(Runtime::objectSelection("com.apple.TextEdit", HostKind::writing, fake_.hosts), "2 items\n\ngroup");

    // A blank reply and a failed script both mean that no selection is known, which is a different
    // answer from an empty text.
    for (const auto& reply : {ScriptReply::success(" \n "), failure("Timed out.")}) {
        fake_.scripts.queue(reply);
        EXPECT_EQ(Runtime::objectSelection("com.apple.TextEdit", HostKind::writing, fake_.hosts), std::nullopt);
    }
    // The browser's and Finder's selections are read elsewhere.
    const auto asked = fake_.scripts.calls().size();
    EXPECT_EQ(Runtime::objectSelection("com.apple.TextEdit", HostKind::browser, fake_.hosts), std::nullopt);
    EXPECT_EQ(Runtime::objectSelection("com.apple.TextEdit", HostKind::finder, fake_.hosts), std::nullopt);
    EXPECT_EQ(fake_.scripts.calls().size(), asked);
}

// These scripts depend on the kind of host as well as the identifier. The comparison is with
// stored texts, so any change of wording in a script must be made in the golden file too.
TEST(ApplicationReadsTest, SelectionScriptsAskForTheLayerOrTheItems) {
    EXPECT_EQ(Runtime::selectionScript("com.adobe.Photoshop", HostKind::photoshop), Golden::text("scripts/selection_photoshop.applescript"));
    EXPECT_EQ(Runtime::selectionScript("com.adobe.InDesign", HostKind::indesign), Golden::text("scripts/selection_indesign.applescript"));
}

TEST_F(ApplicationProbesTest, CountsTheTargetsAsAWholeNumber) {
    // The whole reply must be one whole number once trimmed. A leading plus sign is accepted, but
    // "3 pages" is not read as 3, nor "2.0" as 2.
    struct Case { ScriptReply reply; std::optional<std::int64_t> count; };
    const Case cases[] = {
        {ScriptReply::success("12"), 12},
        {ScriptReply::success(" 3\n"), 3},
        {ScriptReply::success("+7"), 7},
        {ScriptReply::success(""), std::nullopt},
        {ScriptReply::success("3 pages"), std::nullopt},
        {ScriptReply::success("2.0"), std::nullopt},
        {failure("Timed out."), std::nullopt},
    };
    for (const auto& c : cases) {
        fake_.scripts.queue(c.reply);
        EXPECT_EQ(Runtime::targetCount("com.apple.TextEdit", fake_.hosts), c.count) << c.reply.text;
    }
    EXPECT_EQ(fake_.scripts.calls().back().script, fake_.sent(Golden::text("scripts/target_count.applescript"), 2));
}

TEST(ApplicationReadsTest, ReadsAFileAsImageTextOrBinary) {
    TempFolder folder;
    // 3334 × 3 gives 10,002 bytes, trimmed to 10,000. The cut at 6000 falls just after a line
    // break, since 6000 is a multiple of 3, and that break must still stand before the mark: the
    // excerpt is not trimmed.
    const std::string tenThousand = repeated("ab\n", 3334).substr(0, 10'000);
    // Two MiB of text with a three-byte character across the first MiB's end: the cut leaves it out.
    const std::string large = repeated("a", 1024 * 1024 - 1) + "€" + repeated("b", 1024 * 1024);
    struct Case { std::string name, bytes, block; };
    // Text is recognised by being valid UTF-8. The two accented letters in latin.txt are single
    // bytes that don't form UTF-8, so its 10 bytes are only counted. An empty file succeeds with
    // no output line at all.
    const Case cases[] = {
        {"photo.png", ImageBytes::png(1200, 800), "status: ok\noutput: Image 1200×800"},
        {"notes.txt", "Dear Ann,\nthe proofs are in.\n", "status: ok\noutput: Dear Ann,\nthe proofs are in.\n"},
        {"long.txt", tenThousand, "status: ok\noutput: " + tenThousand.substr(0, 6000) + "…"},
        {"large.txt", large, "status: ok\noutput: " + repeated("a", 6000) + "…"},
        {"latin.txt", "caf\xE9 cr\xE8me", "status: ok\noutput: Binary file, 10 bytes"},
        {"empty.txt", "", "status: ok"},
        {"fake.png", "not an image", "status: ok\noutput: not an image"},  // the contents decide, not the name
    };
    for (const auto& c : cases) EXPECT_EQ(Runtime::readFile(folder.file(c.name, c.bytes).string(), folder / "Kestrune"), c.block) << c.name;

    EXPECT_EQ(Runtime::readFile(folder.folder("album").string(), folder / "Kestrune"), "status: error\nerror: That is not a file.");
    EXPECT_EQ(Runtime::readFile((folder / "missing.txt").string(), folder / "Kestrune"), "status: error\nerror: That is not a file.");
    // The key file exists and could be read, so the refusal comes from its path and not from a
    // failed read.
    EXPECT_EQ(Runtime::readFile(folder.file(".ssh/id_ed25519", "key").string(), folder / "Kestrune"), "status: error\nerror: That file isn't available.");
    EXPECT_EQ(Runtime::readFile("", folder / "Kestrune"), "status: error\nerror: That file isn't available.");
    // This path exists nowhere on the test machine, yet the answer is not "That is not a file.",
    // so the path is judged by its text before the disk is asked.
    EXPECT_EQ(Runtime::readFile("C:\\Users\\ann\\Kestrune.app\\Contents\\Info.plist", folder / "Kestrune"), "status: error\nerror: " + std::string(Runtime::ownCode));
}

TEST(ApplicationReadsTest, ListsTheFirstEightyVisibleEntriesOfAFolder) {
    TempFolder folder;
    const auto many = folder.folder("many");
    // File number n holds n bytes, so the expected size can be read off the name later. The 80
    // files and the folder sub make 81 visible entries, one more than the limit.
    for (int i = 0; i < 80; ++i) folder.file("many/file " + std::to_string(i) + ".txt", repeated("x", static_cast<std::size_t>(i)));
    folder.folder("many/sub");
    folder.file("many/.hidden", "secret");
    const auto listed = Runtime::listFolder(many.string(), folder / "Kestrune");
    ASSERT_TRUE(listed.starts_with("status: ok\noutput: ")) << listed;
    const auto lines = Text::split(listed.substr(std::string_view("status: ok\noutput: ").size()), "\n");
    ASSERT_EQ(lines.size(), 81u);  // 80 of the 81 visible entries, then the mark
    EXPECT_EQ(lines.back(), "…");
    // The bound stops short of the last line, which is the mark. A folder is listed with a slash
    // and no size. The directory's own order decides which entry is left out, so sub/ may be
    // missing and is not required.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].starts_with(".")) << lines[i];
        if (lines[i] == "sub/") continue;
        // Each file line is its name, two spaces and its size, which its number gives here.
        const auto number = lines[i].substr(5, lines[i].find(".txt") - 5);
        EXPECT_EQ(lines[i], "file " + number + ".txt  " + number);
    }

    folder.folder("few/inner");
    folder.file("few/a.txt", "hello");
    folder.file("few/.DS_Store", "x");
    const auto few = Runtime::listFolder((folder / "few").string(), folder / "Kestrune");
    // Directory order is not specified, so both orders are accepted. What matters is that the
    // hidden file is absent.
    EXPECT_TRUE(few == "status: ok\noutput: inner/\na.txt  5" || few == "status: ok\noutput: a.txt  5\ninner/") << few;

    EXPECT_EQ(Runtime::listFolder(folder.folder("empty").string(), folder / "Kestrune"), "status: ok");
    // A plain file and a missing folder give the same sentence, so a caller can't tell them apart
    // from the answer.
    EXPECT_EQ(Runtime::listFolder(folder.file("plain.txt", "x").string(), folder / "Kestrune"), "status: error\nerror: That folder couldn't be read.");
    EXPECT_EQ(Runtime::listFolder((folder / "missing").string(), folder / "Kestrune"), "status: error\nerror: That folder couldn't be read.");
    EXPECT_EQ(Runtime::listFolder("~/.aws", folder / "Kestrune"), "status: error\nerror: That folder isn't available.");
    // As with reading a file, the refusal rests on the path's text: this folder doesn't exist
    // here, and yet the answer is not that it couldn't be read.
    EXPECT_EQ(Runtime::listFolder("/Users/ann/Sources/Kestrune/Sources/", folder / "Kestrune"), "status: error\nerror: " + std::string(Runtime::ownCode));
}

TEST(ApplicationReadsTest, ReadsAnImagesExtentOnlyWhenBothSidesAreThere) {
    TempFolder folder;
    EXPECT_EQ(Runtime::imageExtent(folder.file("a.png", ImageBytes::png(3, 4))), "3×4");
    // A side of zero counts as missing, so the picture has no extent rather than "0×4".
    EXPECT_EQ(Runtime::imageExtent(folder.file("b.png", ImageBytes::png(0, 4))), std::nullopt);
    EXPECT_EQ(Runtime::imageExtent(folder.file("c.txt", "text")), std::nullopt);
    EXPECT_EQ(Runtime::imageExtent(folder / "missing.png"), std::nullopt);
}

// The request is judged by its words. "Make" alone is not enough: it appears both in a request
// that wants a file and in one that doesn't.
TEST(ApplicationReadsTest, WantsAFileForPdfsExportsAndSaves) {
    const std::pair<std::string_view, bool> cases[] = {
        {"Make a PDF of this", true}, {"Export the slides", true}, {"save it as a copy", true}, {"Make the title bold", false}, {"", false},
    };
    for (const auto& [request, wanted] : cases) EXPECT_EQ(Runtime::wantsAFile(request), wanted) << request;
}

}  // namespace
}  // namespace kestrune
