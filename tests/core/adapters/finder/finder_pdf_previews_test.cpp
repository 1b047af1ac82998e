/*
 * Runs the collect, combine and images previews against real files in a temporary folder and
 * checks the Turn each one returns. A Turn holds either a plan, an answer when there is nothing to
 * do, or a failure; planOf and payloadOf take the plan and its decoded payload out of it. The
 * plan's wording and the payload are checked separately, since the payload holds the exact paths
 * while the title and detail only summarise them. Files are created between previews to change
 * which names are taken, so the order of statements inside a test matters.
 */
#include "core/adapters/finder/finder_pdf_previews.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/adapters/finder/finder_adapter.h"
#include "core/adapters/finder/finder_payloads.h"
#include "fakes/temp_folder.h"
#include "finder_test_support.h"

namespace kestrune {
namespace {

using namespace FinderAdapter;

// The moves of a collect in a fixed order: the folder listing's order is the file system's own.
std::vector<PathPair> sorted(std::vector<PathPair> moves) {
    // Comparing "from" alone is enough, because names within one folder are unique. The order is
    // by bytes, so "REPORT.PDF" comes before "a.pdf".
    std::sort(moves.begin(), moves.end(), [](const PathPair& a, const PathPair& b) { return a.from < b.from; });
    return moves;
}

// Builds the moves a collect should propose. With working folder /t/Work, folder name "PDFs" and
// name "a.pdf", the pair is /t/Work/a.pdf to /t/Work/PDFs/a.pdf. The result is sorted so that it
// can be compared with a payload passed through sorted().
std::vector<PathPair> movedInto(const std::filesystem::path& working, const std::string& folderName,
                                const std::vector<std::string>& names) {
    std::vector<PathPair> moves;
    for (const auto& name : names) moves.push_back({(working / name).string(), (working / folderName / name).string()});
    return sorted(moves);
}

// A working folder with PDFs lying directly in it and several items a collect must not take.
struct CollectFolder {
    // Must stay declared before working, whose initializer calls it: members are initialized in
    // declaration order.
    TempFolder temp;
    std::filesystem::path working = temp.folder("Work");
    CollectFolder() {
        // REPORT.PDF makes sure the extension is matched without regard to case.
        for (const char* name : {"a.pdf", "b.pdf", "REPORT.PDF", "c.pdf"}) temp.file(std::string("Work/") + name);
        temp.file("Work/notes.txt");
        temp.file("Work/.hidden.pdf");
        temp.folder("Work/Bundle.pdf");          // a folder, however it is named
        temp.file("Work/Sub/deep.pdf");          // not directly in the folder
    }
    std::string path(const std::string& name) const { return (working / name).string(); }
};

TEST(FinderCollectTest, GathersThePdfsLyingDirectlyInTheWorkingFolder) {
    const CollectFolder folder;
    // The blanks and the newline around the name are trimmed, so title, detail and paths all say
    // "Scans".
    const Turn turn = previewCollect({folder.working.string()}, std::nullopt, "  Scans \n");
    const ActionPlan plan = planOf(turn);
    EXPECT_EQ(plan.title, "4 PDFs will move into Scans");
    EXPECT_EQ(plan.detail, "Into Work/Scans.");
    EXPECT_EQ(plan.risk, Risk::document);
    EXPECT_EQ(plan.action, "move");
    const auto payload = payloadOf<MovePayload>(turn);
    EXPECT_EQ(sorted(payload.moves), movedInto(folder.working, "Scans", {"REPORT.PDF", "a.pdf", "b.pdf", "c.pdf"}));
    EXPECT_EQ(payload.skipped, std::vector<std::string>{});
    EXPECT_EQ(payload.createDirectory, (folder.working / "Scans").string());
    EXPECT_FALSE(std::filesystem::exists(folder.working / "Scans"));   // proposed, not made
}

TEST(FinderCollectTest, FindsTheWorkingFolderFromTheSelection) {
    const CollectFolder folder;
    const auto all = movedInto(folder.working, "PDFs", {"REPORT.PDF", "a.pdf", "b.pdf", "c.pdf"});
    const std::string other = folder.temp.file("Other/x.pdf").string();
    struct Case {
        std::string label;
        std::vector<std::string> paths;
        std::optional<std::string> window;
        std::optional<std::filesystem::path> directory;
    };
    // A selection takes precedence over the window: "one folder" ignores "/elsewhere", and "two
    // folders" finds nothing even though the window is Work. The window counts only when nothing
    // is selected. A file and its own folder do not share a parent, so together they give no
    // working folder.
    const Case cases[] = {
        {"one folder", {folder.working.string()}, "/elsewhere", folder.working},
        {"files of one folder, unselected PDFs too", {folder.path("a.pdf"), folder.path("b.pdf"), folder.path("notes.txt")}, std::nullopt, folder.working},
        {"one file", {folder.path("notes.txt")}, std::nullopt, folder.working},
        {"one spelled oddly", {folder.path("Sub/../a.pdf"), folder.path("./b.pdf")}, std::nullopt, folder.working},
        {"the window", {}, folder.working.string(), folder.working},
        {"two folders", {folder.path("a.pdf"), other}, folder.working.string(), std::nullopt},
        {"a file and its folder", {folder.path("a.pdf"), folder.working.string()}, std::nullopt, std::nullopt},
        {"nothing", {}, std::nullopt, std::nullopt},
        {"nothing but an empty window", {}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto directory = collectDirectory(c.paths, c.window);
        // EXPECT_EQ does not stop the test, so the check below must test both optionals again
        // before dereferencing them.
        EXPECT_EQ(directory.has_value(), c.directory.has_value());
        if (directory && c.directory) {
            EXPECT_EQ(standardized(*directory), standardized(*c.directory));
        }
        const Turn turn = previewCollect(c.paths, c.window, "PDFs");
        if (c.directory) {
            // The paths are compared exactly, so a selection such as Sub/../a.pdf must still yield
            // moves written with the plain working folder. All four PDFs are expected whichever
            // files were selected.
            EXPECT_EQ(sorted(payloadOf<MovePayload>(turn).moves), all);
        } else {
            EXPECT_EQ(turn, Turn::failure("Select a folder, or files that live in the same folder."));
        }
    }
}

TEST(FinderCollectTest, RefusesNamesThatAreNotOneFolderInside) {
    const CollectFolder folder;
    const std::vector<std::string> selection{folder.working.string()};
    const std::string refusal = "The folder name needs to be a single path component.";
    // The explicit lengths keep the NUL bytes; without them the last two strings would end early,
    // as ".." and as the acceptable "PDFs". " .. " is refused because it is trimmed to ".." first.
    const std::string names[] = {"", "   ", "a/b", "/", "..", " .. ", std::string("..\0x", 4), std::string("PDFs\0", 5)};
    for (const auto& name : names) {
        EXPECT_EQ(previewCollect(selection, std::nullopt, name), Turn::failure(refusal)) << name;
    }
    // "." names the working folder itself, where every PDF already lies.
    EXPECT_EQ(previewCollect(selection, std::nullopt, "."), Turn::answer("No PDFs are sitting in Work.", ""));
    // Only "." and ".." are special; three dots are an ordinary folder name.
    EXPECT_EQ(planOf(previewCollect(selection, std::nullopt, "...")).title, "4 PDFs will move into ...");
    // The name check comes after the working folder: without one, that is the failure.
    EXPECT_EQ(previewCollect({}, std::nullopt, ".."), Turn::failure("Select a folder, or files that live in the same folder."));
}

TEST(FinderCollectTest, LeavesPdfsWhoseNameIsTakenInTheTargetFolder) {
    const CollectFolder folder;
    folder.temp.file("Work/PDFs/a.pdf");
    folder.temp.file("Work/PDFs/REPORT.PDF");
    const Turn turn = previewCollect({folder.working.string()}, std::nullopt, "PDFs");
    EXPECT_EQ(planOf(turn).title, "2 PDFs will move into PDFs");
    // Of the four PDFs in Work, two have their names taken in PDFs, which leaves 4 - 2 = 2 to
    // move.
    EXPECT_EQ(planOf(turn).detail, "Into Work/PDFs. 2 files already there will stay put.");
    const auto payload = payloadOf<MovePayload>(turn);
    EXPECT_EQ(sorted(payload.moves), movedInto(folder.working, "PDFs", {"b.pdf", "c.pdf"}));
    auto skipped = payload.skipped;
    // The skipped names arrive in no fixed order either, so they are sorted before comparing.
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{"REPORT.PDF", "a.pdf"}));

    // The preview above moved nothing, so b.pdf and c.pdf still lie in Work. Now all four names
    // are taken, and the result is an answer instead of a plan without moves.
    folder.temp.file("Work/PDFs/b.pdf");
    folder.temp.file("Work/PDFs/c.pdf");
    EXPECT_EQ(previewCollect({folder.working.string()}, std::nullopt, "PDFs"), Turn::answer("Those PDFs are already in PDFs.", ""));
}

TEST(FinderCollectTest, AnswersWhenThereIsNothingToGatherOrNothingToRead) {
    const TempFolder temp;
    const auto empty = temp.folder("Empty");
    temp.file("Empty/list.txt");
    EXPECT_EQ(previewCollect({empty.string()}, std::nullopt, "PDFs"), Turn::answer("No PDFs are sitting in Empty.", ""));
    // A folder that can be read but holds no PDFs gives an answer, while one that does not exist
    // gives a failure. Both name just the last path component.
    EXPECT_EQ(previewCollect({}, (temp / "Gone").string(), "PDFs"), Turn::failure("Kestrune couldn't read Gone."));
}

TEST(FinderCombineTest, JoinsSelectedPdfsBesideTheFirst) {
    const TempFolder temp;
    const auto first = temp.file("Two/z.pdf"), second = temp.file("One/a.PDF");
    // Two holds Combined.pdf and Combined 2.pdf, so the first free name there is Combined 3.pdf.
    // One holds only Combined.pdf, so looking in the second PDF's folder by mistake would give
    // Combined 2.pdf.
    temp.file("Two/Combined.pdf");
    temp.file("Two/Combined 2.pdf");
    temp.file("One/Combined.pdf");
    // The image and the folder named Box.pdf are dropped without a word in the plan. The inputs
    // keep selection order, z.pdf before a.PDF, rather than being sorted.
    const std::vector<std::string> selection{first.string(), temp.file("One/photo.png").string(), temp.folder("One/Box.pdf").string(),
                                             second.string()};
    const Turn turn = previewCombine(selection);
    const ActionPlan plan = planOf(turn);
    EXPECT_EQ(plan.title, "2 PDFs will be combined");
    EXPECT_EQ(plan.detail, "z.pdf, a.PDF\nInto Combined 3.pdf. The originals stay where they are.");
    EXPECT_EQ(plan.risk, Risk::safe);
    EXPECT_EQ(plan.action, "combine");
    EXPECT_EQ(payloadOf<CombinePayload>(turn),
              (CombinePayload{.inputs = {first.string(), second.string()}, .output = (temp / "Two/Combined 3.pdf").string()}));

    // The minimum applies after filtering: two items are selected, but only one is a PDF.
    EXPECT_EQ(previewCombine({first.string(), temp.file("One/b.txt").string()}), Turn::failure("Select at least two PDFs."));
    EXPECT_EQ(previewCombine({}), Turn::failure("Select at least two PDFs."));
}

TEST(FinderCombineTest, NamesTheOutputFreeOfEveryStoredSpelling) {
    const TempFolder temp;
    const auto folder = temp.folder("W");
    // A free name is returned unchanged; numbering starts at 2 once it is taken.
    EXPECT_EQ(uniqueFile("Images.pdf", folder), folder / "Images.pdf");
    temp.file("W/Images.pdf");
    temp.file("W/Re\u0301sume\u0301 2.pdf");  // decomposed on disk
    temp.file("W/R\u00E9sum\u00E9.pdf");
    EXPECT_EQ(uniqueFile("Images.pdf", folder), folder / "Images 2.pdf");
    // The plain name is taken in composed form and the " 2" name in decomposed form. Comparing
    // bytes would miss the second and return 2, so names must be compared regardless of how their
    // accents are stored.
    EXPECT_EQ(uniqueFile("R\u00E9sum\u00E9.pdf", folder), folder / "R\u00E9sum\u00E9 3.pdf");
}

TEST(FinderImagesTest, MakesOnePdfOfTheSelectedImagesInOrder) {
    const TempFolder temp;
    const auto only = temp.file("Shots/b.HEIC");
    // Neither the .bmp file nor the folder named c.png counts as an image here, which leaves one
    // input. Unlike a combine, a single input is enough.
    const Turn single = previewImagesToPDF({only.string(), temp.file("Shots/a.bmp").string(), temp.folder("Shots/c.png").string()});
    EXPECT_EQ(planOf(single).title, "1 image will become a PDF");
    EXPECT_EQ(planOf(single).detail, "Page order follows the selection. Into Images.pdf.");
    EXPECT_EQ(planOf(single).risk, Risk::safe);
    EXPECT_EQ(planOf(single).action, "images");
    EXPECT_EQ(payloadOf<CombinePayload>(single), (CombinePayload{.inputs = {only.string()}, .output = (temp / "Shots/Images.pdf").string()}));

    temp.file("Shots/Images.pdf");
    // The order z, b, y is not alphabetical, so sorted inputs would fail the comparison below. The
    // output goes beside the first image, where Images.pdf is now taken.
    const std::vector<std::string> three{temp.file("Shots/z.webp").string(), only.string(), temp.file("Shots/y.TIFF").string()};
    const Turn turn = previewImagesToPDF(three);
    EXPECT_EQ(planOf(turn).title, "3 images will become a PDF");
    EXPECT_EQ(payloadOf<CombinePayload>(turn), (CombinePayload{.inputs = three, .output = (temp / "Shots/Images 2.pdf").string()}));

    EXPECT_EQ(previewImagesToPDF({temp.file("Shots/doc.pdf").string()}), Turn::failure("Select the images, in the order you want them."));
}

}  // namespace
}  // namespace kestrune
