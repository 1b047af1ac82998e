/*
 * Runs Finder changes for real in temporary folders and checks both the Turn that comes back and
 * what is left on disk. A plan comes either from the small builders at the top or from a preview
 * function, goes through apply, and the undo record inside a successful Turn then goes to undo.
 * The payload inside the plan is what links these steps: apply reads it, and the record carries it
 * on, narrowed to what was done or extended with what was written. Many tests change the folder
 * between two steps, because a plan or a record can be out of date by the time it runs.
 */
#include "core/adapters/finder/finder_apply.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/adapters/finder/finder_adapter.h"
#include "core/adapters/finder/finder_move_previews.h"
#include "core/adapters/finder/finder_payloads.h"
#include "core/adapters/finder/finder_pdf_previews.h"
#include "core/model/json_box.h"
#include "fakes/file_faults.h"
#include "fakes/image_files.h"
#include "fakes/pdf_files.h"
#include "fakes/temp_folder.h"
#include "finder_test_support.h"
#include "platform/files.h"

namespace kestrune {
namespace {

using namespace FinderAdapter;
using namespace std::string_literals;
using std::filesystem::path;
using Box = std::array<double, 4>;

// Fills in the plan fields that these tests do not vary, so a case only states its action and
// payload. The title matters as well: it comes back as the summary of the undo record.
ActionPlan planFor(std::string action, std::string payload, std::string title = "A change") {
    return ActionPlan{.title = std::move(title), .detail = "", .preview = "", .risk = Risk::document, .adapter = "finder",
                      .action = std::move(action), .payload = std::move(payload), .expectedCount = std::nullopt};
}

// Wraps raw pairs in an encoded payload, which lets a test ask for moves that no preview would
// propose, such as one whose source is gone. The fixed skipped entry is there so that a test can
// see it survive into the undo record.
ActionPlan movePlan(std::string action, const std::vector<PathPair>& moves, std::optional<std::string> folder = std::nullopt) {
    return planFor(std::move(action), JSONBox::encode(MovePayload{.moves = moves, .skipped = {"kept.txt"}, .createDirectory = std::move(folder)}),
                   "Files will move");
}

// Looks at the item itself and does not follow a link, so a link that points nowhere still counts
// as present. With plain exists it would look absent. The error code overload makes a missing item
// give false instead of throwing.
bool present(const path& item) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(item, error));
}

// The names in a folder with what each file holds, so a test sees every change at once.
std::map<std::string, std::string> contents(const path& folder) {
    // The map sorts by relative path, so the order in which the file system lists entries cannot
    // affect a comparison.
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const auto relative = std::filesystem::relative(entry.path(), folder).string();
        // A folder is recorded as "/" and a file that cannot be read as "?", so empty folders show
        // up in a comparison and a failed read does not pass for an empty file.
        found[relative] = entry.is_directory() ? "/" : Files::read(entry.path()).value_or("?");
    }
    return found;
}

// Each case goes through both apply and undo, since both choose by the action text and decode the
// payload themselves. An unknown action and an unreadable payload have different messages, so the
// expected text also tells which check refused. "Rename" is among the unknown ones because the
// match is case-sensitive.
TEST(FinderApplyTest, DispatchesByActionAndRefusesWhatItCannotRead) {
    const TempFolder temp;
    temp.file("a.txt", "a");
    const auto before = contents(temp.root());
    // The fields applied and undone hold the failure messages expected from apply and from undo.
    struct Case {
        std::string action;
        std::string payload;
        std::string applied, undone;
    };
    // This payload is valid for a move, so the unknown actions are refused for their name alone.
    // Under "combine" and "resize" the same text is good JSON of the wrong shape, and with its
    // last character cut off it is no longer JSON.
    const std::string moves = JSONBox::encode(MovePayload{.moves = {{(temp / "a.txt").string(), (temp / "b.txt").string()}}, .skipped = {}, .createDirectory = {}});
    const Case cases[] = {
        {"delete", moves, "Kestrune doesn't know how to run that Finder action.", "That Finder action can't be undone from here."},
        {"Rename", moves, "Kestrune doesn't know how to run that Finder action.", "That Finder action can't be undone from here."},
        {"", moves, "Kestrune doesn't know how to run that Finder action.", "That Finder action can't be undone from here."},
        {"rename", "{\"moves\": []}", "The plan is unreadable.", "The undo record is unreadable."},  // no "skipped"
        {"move", "not json", "The plan is unreadable.", "The undo record is unreadable."},
        {"organize", moves.substr(0, moves.size() - 1), "The plan is unreadable.", "The undo record is unreadable."},
        {"combine", moves, "The plan is unreadable.", "The undo record is unreadable."},
        {"images", "{\"inputs\": \"a.png\", \"output\": \"x.pdf\"}", "The plan is unreadable.", "The undo record is unreadable."},
        {"resize", moves, "The plan is unreadable.", "The undo record is unreadable."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action + " " + c.payload);
        EXPECT_EQ(apply(planFor(c.action, c.payload), temp / "stash"), Turn::failure(c.applied));
        // The record is built by hand because a refused change returns none to undo.
        const UndoRecord record{.id = "1", .summary = "A change", .adapter = "finder", .action = c.action, .payload = c.payload};
        EXPECT_EQ(undo(record, temp / "stash"), Turn::failure(c.undone));
        EXPECT_EQ(contents(temp.root()), before);  // nothing on disk changed, no stash made
    }

    // A readable resize reaches the resize change, which names the image that is gone.
    const std::string gone = JSONBox::encode(ResizePayload{{{(temp / "gone.png").string(), 10, 10, 5, 5}}});
    EXPECT_EQ(apply(planFor("resize", gone), temp / "stash"), Turn::failure("Couldn't resize those images."));
    // The plan's payload serves as the undo record here, which shows that undo also gets past
    // decoding and fails on the image itself, by name.
    const UndoRecord record{.id = "1", .summary = "Resize", .adapter = "finder", .action = "resize", .payload = gone};
    EXPECT_EQ(undo(record, temp / "stash"), Turn::failure("Couldn't restore gone.png."));
}

// Checks that the moves run one after another in the order given, and that undo walks the same
// list from its end.
TEST(FinderApplyTest, RenamesInOrderAndUndoesInReverse) {
    const TempFolder temp;
    // b takes a's name after a has given it up; c moves into a new folder.
    temp.file("a.txt", "A");
    temp.file("b.txt", "B");
    temp.file("c.txt", "C");
    // The second move needs the first: a.txt is free for b only once a has become a2.txt. Going
    // back, b must leave a.txt before a2.txt can return to it, so an undo in forward order would
    // find its first destination occupied.
    const std::vector<PathPair> moves = {{(temp / "a.txt").string(), (temp / "a2.txt").string()},
                                         {(temp / "b.txt").string(), (temp / "a.txt").string()},
                                         {(temp / "c.txt").string(), (temp / "New/c.txt").string()}};
    const auto applied = apply(movePlan("rename", moves), temp / "stash");
    EXPECT_EQ(successOf(applied).title, "3 files renamed");
    EXPECT_EQ(successOf(applied).detail, "");
    EXPECT_EQ(contents(temp.root()), (std::map<std::string, std::string>{{"a2.txt", "A"}, {"a.txt", "B"}, {"New", "/"}, {"New/c.txt", "C"}}));
    const auto record = undoOf(applied);
    EXPECT_EQ(record.summary, "Files will move");
    EXPECT_EQ(record.adapter, "finder");
    EXPECT_EQ(record.action, "rename");
    EXPECT_FALSE(record.id.empty());
    // All three moves succeeded, so the record holds the full list, with the skipped names carried
    // over from the plan.
    EXPECT_EQ(readMovePayload(record.payload), (MovePayload{.moves = moves, .skipped = {"kept.txt"}, .createDirectory = {}}));

    EXPECT_EQ(undo(record, temp / "stash"), Turn::success("Undone", "Files will move"));
    // The files are back, but the New folder that the third move brought into being stays behind,
    // empty.
    EXPECT_EQ(contents(temp.root()), (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}, {"New", "/"}}));
}

// Mixes one move that can work with four that cannot, to show that a failure neither stops the
// later moves nor undoes the earlier ones.
TEST(FinderApplyTest, LeavesWhatTookADestinationAndNamesTheItem) {
    const TempFolder temp;
    temp.file("one.txt", "1");
    temp.file("two.txt", "2");
    temp.file("three.txt", "3");
    temp.file("taken.txt", "someone else's");  // appeared after the preview
    // The link's target does not exist, so a check that follows links would take this destination
    // for free. The link itself has to count as occupying the name.
    std::filesystem::create_symlink(temp / "nowhere", temp / "link");
    // The last source has a zero byte inside its name, and the s suffix keeps that byte in the
    // string. Passed on as a C string it would end at the zero and name the real three.txt, so the
    // move must be refused and not carried out on that file.
    const std::vector<PathPair> moves = {{(temp / "one.txt").string(), (temp / "taken.txt").string()},
                                         {(temp / "two.txt").string(), (temp / "second.txt").string()},
                                         {(temp / "gone.txt").string(), (temp / "fourth.txt").string()},
                                         {(temp / "three.txt").string(), (temp / "link").string()},
                                         {(temp / "three.txt").string() + "\0x"s, (temp / "fifth.txt").string()}};
    const auto applied = apply(movePlan("rename", moves), temp / "stash");
    EXPECT_EQ(successOf(applied).title, "1 file renamed");
    // The failed items are listed in plan order by file name. three.txt appears once for the link
    // in its way and once, with the zero byte intact, for the malformed path.
    EXPECT_EQ(successOf(applied).detail, "Couldn't move one.txt, gone.txt, three.txt, three.txt\0x."s);
    EXPECT_EQ(Files::read(temp / "taken.txt"), "someone else's");
    EXPECT_EQ(Files::read(temp / "one.txt"), "1");
    EXPECT_EQ(Files::read(temp / "three.txt"), "3");
    // Nothing was created at the place the link points to, so the move did not go through the
    // link.
    EXPECT_FALSE(present(temp / "nowhere"));
    // Only the move that happened is recorded. If the failed ones were kept, undo would try to
    // move back items that never left their place.
    EXPECT_EQ(readMovePayload(undoOf(applied).payload)->moves, (std::vector<PathPair>{moves[1]}));

    // When every move fails the change fails, and with no moves at all nothing moved.
    EXPECT_EQ(apply(movePlan("organize", {moves[0], moves[2]}), temp / "stash"), Turn::failure("Couldn't move one.txt, gone.txt."));
    // An empty list has no names to report, so it gets a message of its own.
    EXPECT_EQ(apply(movePlan("organize", {}), temp / "stash"), Turn::failure("Nothing moved."));

    // An undo whose old place was taken since leaves that item, names it, and moves the rest back.
    const std::vector<PathPair> organize = {{(temp / "one.txt").string(), (temp / "TXT/one.txt").string()},
                                            {(temp / "three.txt").string(), (temp / "TXT/three.txt").string()}};
    // Both files go into a TXT folder that does not exist yet, so apply has to create it along the
    // way.
    const auto organized = apply(movePlan("organize", organize), temp / "stash");
    EXPECT_EQ(successOf(organized).title, "2 files moved");
    temp.file("one.txt", "new one");
    // The record lists one.txt first, so in reverse order three.txt goes back before the blocked
    // item is reached. The Turn is a failure even though part of the undo worked, and the checks
    // below confirm that both copies of one.txt are kept.
    EXPECT_EQ(undo(undoOf(organized), temp / "stash"), Turn::failure("Couldn't move one.txt back."));
    EXPECT_EQ(Files::read(temp / "one.txt"), "new one");
    EXPECT_EQ(Files::read(temp / "TXT/one.txt"), "1");
    EXPECT_EQ(Files::read(temp / "three.txt"), "3");
}

// Covers a type folder that is a link before the change starts and one that turns into a link
// between two moves. The second case fails if the folder is only checked once, at the start.
TEST(FinderApplyTest, OrganizeSendsNothingThroughATypeFolderThatIsOrBecomesALink) {
    const TempFolder temp;
    // Both links lead here, so any file that turned up in this folder would have left the folder
    // it was meant to stay in.
    const auto outside = temp.folder("outside");
    std::vector<path> files;
    // Each file holds its own name as its content, so the checks can tell which file ended up
    // where.
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "notes.txt"}) files.push_back(temp.file("chosen/"s + name, name));
    // One type folder is a link already; the other is swapped for one while its second file moves.
    std::filesystem::create_directory_symlink(outside, temp / "chosen/TXT");
    // The callback runs at the rename of b.pdf, when a.pdf has already moved and c.pdf has not. It
    // puts the real PDF folder aside and leaves a link under the old name.
    const FileFault swap(FileFault::Call::rename, "b.pdf", [&] {
        std::filesystem::rename(temp / "chosen/PDF", temp / "chosen/PDF.moved");
        std::filesystem::create_directory_symlink(outside, temp / "chosen/PDF");
    });
    const auto applied = apply(planOf(previewOrganize(files)), temp / "stash");
    // Confirms that the swap took place. Without it the later checks could pass on a run in which
    // no folder was ever replaced.
    EXPECT_EQ(swap.hits(), 1);
    // The file on its way when the swap came lands in the folder that was opened; nothing after it.
    EXPECT_EQ(successOf(applied).title, "2 files moved");
    EXPECT_EQ(successOf(applied).detail, "Couldn't move c.pdf, notes.txt.");
    EXPECT_EQ(contents(outside), (std::map<std::string, std::string>{}));
    // b.pdf arrives in the folder that was put aside, which shows that its move was tied to the
    // opened folder and did not look up the path again.
    EXPECT_EQ(contents(temp / "chosen/PDF.moved"), (std::map<std::string, std::string>{{"a.pdf", "a.pdf"}, {"b.pdf", "b.pdf"}}));
    EXPECT_EQ(Files::read(temp / "chosen/c.pdf"), "c.pdf");
    EXPECT_EQ(Files::read(temp / "chosen/notes.txt"), "notes.txt");
    EXPECT_EQ(readMovePayload(undoOf(applied).payload)->moves.size(), 2u);
}

// Undoing a collect moves the file back and then drops the folder made for it, but only if nothing
// else is in there.
TEST(FinderApplyTest, CollectsIntoItsFolderAndRemovesItOnlyWhenEmpty) {
    // Both rounds use the same steps and differ only in whether something is added to the folder
    // before the undo.
    for (const bool hiddenLeft : {false, true}) {
        SCOPED_TRACE(hiddenLeft ? "a hidden file left in the folder" : "an empty folder");
        const TempFolder temp;
        temp.file("Work/a.pdf", "a");
        const auto plan = planOf(previewCollect({(temp / "Work").string()}, std::nullopt, "PDFs"));
        const auto applied = apply(plan, temp / "stash");
        EXPECT_EQ(successOf(applied).title, "1 PDF moved");
        EXPECT_EQ(Files::read(temp / "Work/PDFs/a.pdf"), "a");
        // The file is hidden, so a user would see an empty folder, yet removing the folder would
        // delete this file too.
        if (hiddenLeft) temp.file("Work/PDFs/.DS_Store", "");
        EXPECT_EQ(undo(undoOf(applied), temp / "stash"), Turn::success("Undone", "1 PDF will move into PDFs"));
        EXPECT_EQ(Files::read(temp / "Work/a.pdf"), "a");
        // The undo counts as a success in both rounds. Keeping a folder that is still in use is
        // not reported as a failure.
        EXPECT_EQ(std::filesystem::exists(temp / "Work/PDFs"), hiddenLeft);
    }

    // The folder is made even when every move fails, and stays: the failure carries no undo.
    const TempFolder temp;
    // Built by hand so that the only source is missing while the folder to create is still named.
    const auto plan = movePlan("move", {{(temp / "gone.pdf").string(), (temp / "PDFs/gone.pdf").string()}}, (temp / "PDFs").string());
    EXPECT_EQ(apply(plan, temp / "stash"), Turn::failure("Couldn't move gone.pdf."));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "PDFs"));
}

// Follows a combine from the preview to the undo, with an input without pages in the middle to
// show that it neither stops the change nor adds a page.
TEST(FinderApplyTest, CombinesThePagesOfEveryInputIntoANewPdf) {
    const TempFolder temp;
    // Every page has its own width, so the first and last boxes of the result reveal the order in
    // which the pages were joined.
    PdfFiles::write(temp / "two.pdf", {{100, 100}, {101, 100}});
    PdfFiles::write(temp / "none.pdf", {});
    PdfFiles::write(temp / "five.pdf", {{200, 300}, {201, 300}, {202, 300}, {203, 300}, {204, 300}});
    const auto plan = planOf(previewCombine({(temp / "two.pdf").string(), (temp / "none.pdf").string(), (temp / "five.pdf").string()}));
    const auto applied = apply(plan, temp / "stash");
    // The title counts the input files, including the one without pages, while the page total is 2
    // + 0 + 5 = 7.
    EXPECT_EQ(successOf(applied).title, "Combined 3 PDFs");
    EXPECT_EQ(successOf(applied).detail, "Combined.pdf");
    EXPECT_EQ(undoOf(applied).action, "combine");
    // The record is the plan's payload and what was written.
    auto recorded = *readCombinePayload(plan.payload);
    // Identifies the output by its bytes on disk. This is what later lets undo tell its own PDF
    // from another file of the same name.
    recorded.written = identify(*Files::read(temp / "Combined.pdf"));
    EXPECT_EQ(readCombinePayload(undoOf(applied).payload), recorded);
    const auto boxes = PdfFiles::mediaBoxes(temp / "Combined.pdf");
    // Stops the test if the output is not readable as a PDF, because the lines below dereference
    // the result.
    ASSERT_TRUE(boxes);
    EXPECT_EQ(boxes->size(), 7u);
    EXPECT_EQ(boxes->front(), (Box{0, 0, 100, 100}));
    EXPECT_EQ(boxes->back(), (Box{0, 0, 204, 300}));
    EXPECT_EQ(PdfFiles::mediaBoxes(temp / "two.pdf")->size(), 2u);  // the originals stay

    EXPECT_EQ(undo(undoOf(applied), temp / "stash"), Turn::success("Undone", "Removed Combined.pdf."));
    EXPECT_FALSE(present(temp / "Combined.pdf"));
    // The same record run a second time finds no file, and that is a failure, not a silent
    // success.
    EXPECT_EQ(undo(undoOf(applied), temp / "stash"), Turn::failure("Couldn't remove Combined.pdf."));
}

// A file saved under the PDF's name after the change is the user's: the undo leaves it, however
// often it runs. A record made before the written PDF was kept removes whatever file has the name.
TEST(FinderApplyTest, PdfUndoRemovesOnlyThePdfItWrote) {
    const TempFolder temp;
    PdfFiles::write(temp / "a.pdf", {{100, 100}});
    PdfFiles::write(temp / "b.pdf", {{100, 200}});
    ImageFiles::write(temp / "shot.png", {.width = 40, .height = 30}, ".png");
    // Both ways of making a PDF go through the same checks, each paired with the output name its
    // preview is expected to choose.
    const std::pair<Turn, std::string> plans[] = {
        {previewCombine({(temp / "a.pdf").string(), (temp / "b.pdf").string()}), "Combined.pdf"},
        {previewImagesToPDF({(temp / "shot.png").string()}), "Images.pdf"},
    };
    for (const auto& [preview, name] : plans) {
        SCOPED_TRACE(name);
        const auto output = temp / name;
        // This one record is used for all the undo calls up to the older form below. Running it
        // does not use it up, so each outcome depends on the file found at that moment.
        const auto record = undoOf(apply(planOf(preview), temp / "stash"));
        // The bytes have to be read before the first undo deletes the file, since the later steps
        // build their variants from them.
        const auto written = *Files::read(output);
        EXPECT_EQ(undo(record, temp / "stash"), Turn::success("Undone", "Removed " + name + "."));
        EXPECT_FALSE(present(output));

        // Flips one bit of the last byte, which gives a file of the same length that differs only
        // at its very end. Comparing sizes, or just the start, would accept it.
        auto sameSize = written;
        sameSize.back() ^= 1;
        // The three stand for unrelated content, the same length with one bit changed, and the
        // full PDF with one byte added. The last would pass if only the written length were
        // compared.
        for (const auto& own : {"the user's own PDF"s, sameSize, written + "\n"}) {
            temp.file(name, own);
            EXPECT_EQ(undo(record, temp / "stash"), Turn::failure("Couldn't remove " + name + "."));
            EXPECT_EQ(Files::read(output), own);
        }
        // A link to a copy of the PDF is not the file the change wrote either.
        std::filesystem::remove(output);
        // Following the link would give exactly the right bytes, so content alone is not enough:
        // the item under the name must be a file and not a link.
        const auto copy = temp.file("copy of " + name, written);
        std::filesystem::create_symlink(copy, output);
        EXPECT_EQ(undo(record, temp / "stash"), Turn::failure("Couldn't remove " + name + "."));
        EXPECT_TRUE(present(output));
        std::filesystem::remove(output);

        // The very bytes it wrote, put back, are its own PDF again.
        temp.file(name, written);
        EXPECT_EQ(undo(record, temp / "stash"), Turn::success("Undone", "Removed " + name + "."));

        // Clearing the field gives a record that says nothing about the file written. Undo then
        // has nothing to compare and goes by the name alone.
        auto older = *readCombinePayload(record.payload);
        older.written.reset();
        temp.file(name, "saved since");
        EXPECT_EQ(undo({"id", "A change", "finder", record.action, JSONBox::encode(older)}, temp / "stash"),
                  Turn::success("Undone", "Removed " + name + "."));
        EXPECT_FALSE(present(output));
    }
}

// Each way to fail must leave the folder as it was, with no partial output and no existing file
// overwritten.
TEST(FinderApplyTest, CombineWritesNothingWhenItCannotFinish) {
    const TempFolder temp;
    PdfFiles::write(temp / "a.pdf", {{100, 100}});
    PdfFiles::write(temp / "b.pdf", {{100, 100}});
    PdfFiles::write(temp / "empty.pdf", {});
    PdfFiles::write(temp / "void.pdf", {});
    // Made while both inputs exist and Combined.pdf is free. The same plan is then run twice, each
    // time against a folder that has changed since.
    const auto both = planOf(previewCombine({(temp / "a.pdf").string(), (temp / "b.pdf").string()}));

    // An input deleted after the preview stops it before anything is written.
    std::filesystem::rename(temp / "b.pdf", temp / "b-moved.pdf");
    EXPECT_EQ(apply(both, temp / "stash"), Turn::failure("Couldn't open b.pdf."));
    EXPECT_FALSE(present(temp / "Combined.pdf"));
    std::filesystem::rename(temp / "b-moved.pdf", temp / "b.pdf");

    // A file that took the output's name after the preview is kept.
    temp.file("Combined.pdf", "someone's own");
    // The output name is fixed in the plan. If it is taken, apply fails and does not look for
    // another name.
    EXPECT_EQ(apply(both, temp / "stash"), Turn::failure("Couldn't write the combined PDF."));
    EXPECT_EQ(Files::read(temp / "Combined.pdf"), "someone's own");

    // Inputs without a page give nothing to write.
    const auto empty = planOf(previewCombine({(temp / "empty.pdf").string(), (temp / "void.pdf").string()}));
    EXPECT_EQ(apply(empty, temp / "stash"), Turn::failure("Couldn't write the combined PDF."));
    EXPECT_FALSE(present(temp / "Combined 2.pdf"));
    // The five are the four inputs and the user's own Combined.pdf.
    EXPECT_EQ(contents(temp.root()).size(), 5u);  // no temporary file left behind either
}

// An image that cannot be decoded is left out without failing the change, as long as at least one
// other gives a page.
TEST(FinderApplyTest, MakesAPdfPageOfEachImageThatCanBeRead) {
    const TempFolder temp;
    ImageFiles::write(temp / "wide.jpg", {.width = 400, .height = 300}, ".jpg");
    // The extension is that of an image, so the preview accepts it. That the content is not one
    // only comes out when apply tries to draw it.
    temp.file("broken.png", "these are not pixels");
    ImageFiles::write(temp / "tall.PNG", {.width = 30, .height = 90, .alpha = true}, ".png");
    const auto plan = planOf(previewImagesToPDF({(temp / "wide.jpg").string(), (temp / "broken.png").string(), (temp / "tall.PNG").string()}));
    const auto applied = apply(plan, temp / "stash");
    EXPECT_EQ(successOf(applied).title, "Made Images.pdf");
    EXPECT_EQ(successOf(applied).detail, "2 pages");  // the pages drawn, not the images given
    EXPECT_EQ(undoOf(applied).action, "images");
    // Each page is as large as its image in pixels, and the order of the input is kept around the
    // gap left by the broken file. The extension in capitals makes no difference.
    EXPECT_EQ(PdfFiles::mediaBoxes(temp / "Images.pdf"), (std::vector<Box>{{0, 0, 400, 300}, {0, 0, 30, 90}}));
    EXPECT_EQ(undo(undoOf(applied), temp / "stash"), Turn::success("Undone", "Removed Images.pdf."));

    temp.file("Images.pdf", "taken since");
    // The same plan worked a moment ago. Only the file now under its output name makes it fail,
    // and that file is kept.
    EXPECT_EQ(apply(plan, temp / "stash"), Turn::failure("Couldn't write Images.pdf."));
    EXPECT_EQ(Files::read(temp / "Images.pdf"), "taken since");
    // With the broken image alone there is no page at all, which is reported as a failure to build
    // the PDF, not to write it.
    const auto unreadable = planOf(previewImagesToPDF({(temp / "broken.png").string()}));
    EXPECT_EQ(apply(unreadable, temp / "stash"), Turn::failure("Couldn't build a PDF from those images."));
}

}  // namespace
}  // namespace kestrune
