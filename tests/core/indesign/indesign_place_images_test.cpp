/*
 * Follows a folder of images from the request to placed items and back again through undo. Preview
 * resolves the folder, lists its image files and stores their paths in the plan; apply turns those
 * paths into one script, and the ids it returns become the undo rows that the undo script deletes.
 * The folder tests use real files under a temporary home, while InDesign's answers are queued
 * replies. Script text is checked in pieces, so the surrounding lines can change without breaking
 * these tests.
 */
#include "core/indesign/indesign_place_images.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/indesign/indesign_adapter.h"
#include "core/indesign/indesign_scripts.h"
#include "core/indesign/indesign_test_support.h"
#include "core/model/intent.h"

#include "fakes/scoped_variable.h"
#include "fakes/temp_folder.h"

namespace kestrune {
namespace {

using namespace InDesignAdapter;

// Expected when the folder argument is empty and also when it is absent.
const std::string nameTheFolder = "Name the folder. For example: place the images from \"~/Pictures/Shoot\" into this document.";

// A home folder of its own for each test, with the folders the tests list inside it.
class PlaceImagesTest : public InDesignTest {
protected:
    // Must stay above homeVariable: members are built in declaration order, and the variable's
    // value is read from this folder's root. They are destroyed in reverse, so the variable goes
    // before the folder does.
    TempFolder home;
    ScopedVariable homeVariable{"HOME", home.root().string()};

    Intent placeIntent(std::string folder) { return {"indesign.placeImages", {{"folder", std::move(folder)}}, ""}; }
    // Keeps the order of the files and drops their folder, so the tests can compare sorting by
    // name alone.
    static std::vector<std::string> names(const ImageFiles& found) {
        std::vector<std::string> names;
        for (const auto& file : found.files) names.push_back(file.filename().string());
        return names;
    }
};

TEST_F(PlaceImagesTest, ProposesTheFoldersImagesFromTheHomeFolder) {
    start();
    // The extension is matched without regard to case, so .JPG and .TIFF count as images while
    // notes.txt is left out.
    home.file("Pictures/Shoot/Photo.JPG");
    home.file("Pictures/Shoot/notes.txt");
    home.file("Pictures/Shoot/scan.TIFF");
    const auto turn = preview(placeIntent("~/Pictures/Shoot"), context(), hosts);
    const auto shoot = home / "Pictures/Shoot";
    // The payload holds the folder as typed, with its "~", but the paths in full, so placing the
    // files does not depend on expanding the home folder again.
    const std::vector<std::string> paths = {(shoot / "Photo.JPG").string(), (shoot / "scan.TIFF").string()};
    EXPECT_EQ(turn, proposal("I found 2 images in Shoot.", "Place them in the open InDesign document.", "Photo.JPG, scan.TIFF", "placeImages",
                             JSONBox::encode(PlaceImagesPayload{"~/Pictures/Shoot", paths}), 2));
    // The folder as the request named it, and a trailing slash still names Shoot.
    EXPECT_EQ(planOf(preview(placeIntent(shoot.string() + "/"), context(), hosts)).title, "I found 2 images in Shoot.");
    EXPECT_TRUE(fakes.scripts.calls().empty());  // the folder is read here, not by InDesign
}

TEST_F(PlaceImagesTest, OffersImageFilesInTheFindersNameOrder) {
    const auto folder = home.folder("Shoot");
    for (const auto* name : {"img10.png", "img2.png", "Img1.png", "cover.psd", "Scan 3.heic"}) home.file(std::string("Shoot/") + name);
    // Case is ignored and runs of digits compare as numbers, so img2 comes before img10. Plain
    // byte order would give Img1, Scan 3, cover, img10, img2.
    EXPECT_EQ(names(imageFiles("~/Shoot")), (std::vector<std::string>{"cover.psd", "Img1.png", "img2.png", "img10.png", "Scan 3.heic"}));
    EXPECT_EQ(imageFiles("~/Shoot").files.front(), folder / "cover.psd");

    // Only regular files that are not hidden: a link counts as what it leads to.
    home.file("Mixed/photo.jpg");
    home.file("Mixed/._photo.jpg");
    home.file("Mixed/.cover.png");
    // A folder whose name ends like an image must not be offered.
    home.folder("Mixed/Old.png");
    std::filesystem::create_symlink(home / "Mixed/photo.jpg", home / "Mixed/linked.jpg");
    // This link has an image name but leads to a folder, so it is left out; linked.jpg above leads
    // to a file and is listed under its own name.
    std::filesystem::create_symlink(home / "Shoot", home / "Mixed/Shoot.png");
    // The target was never created, so the link leads nowhere and the listing has to pass over it
    // without failing.
    std::filesystem::create_symlink(home / "gone.png", home / "Mixed/broken.png");
    // An empty second member means there is no refusal sentence; when the folder has no images,
    // the list is empty and the sentence is set instead.
    EXPECT_EQ(imageFiles(home.root().string() + "/Mixed"), (ImageFiles{{home / "Mixed/linked.jpg", home / "Mixed/photo.jpg"}, std::nullopt}));
}

TEST_F(PlaceImagesTest, RefusesInTheOrderOfItsChecks) {
    home.file("Notes/read me.txt");
    home.file("Hidden/._photo.jpg");
    home.folder("Folders/Old.png");
    home.file("Shoot/photo.jpg");
    // The path is kept for the case that names a file where a folder is expected.
    const auto placed = home.file("Shoot/photo.png");
    struct Case { std::string folder; std::string sentence; };
    const Case cases[] = {
        {"", nameTheFolder},
        {"~/Missing", "That folder isn't there."},
        {placed.string(), "That folder isn't there."},  // a file is no folder
        {"~/Notes", "That folder has no images."},
        {"~/Hidden", "That folder has no images."},
        {"~/Folders", "That folder has no images."},
        {"~/Shoot", "InDesign isn't running."},  // InDesign quit while the folder was read
    };
    // InDesign stays closed for the whole test, so a folder sentence here proves that placeImages
    // looks at the folder before it asks whether InDesign runs. Only the usable folder gets as far
    // as that question.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(placeImages(placeIntent(c.folder), context(), hosts), Turn::failure(c.sentence));
    }
    EXPECT_EQ(placeImages({"indesign.placeImages", {}, ""}, context(), hosts), Turn::failure(nameTheFolder));
    // The dispatch asks whether InDesign runs before anything else.
    EXPECT_EQ(preview(placeIntent(""), context(), hosts), Turn::failure("InDesign isn't running."));
    EXPECT_EQ(imageFiles("~/Notes"), (ImageFiles{{}, "That folder has no images."}));
}

TEST_F(PlaceImagesTest, ListsTwelveNamesAndCountsTheRest) {
    start();
    // Twenty files give twelve names and "and 8 more". Number order matters here too: by plain
    // text p10 would come straight after p1.
    for (int index = 1; index <= 20; ++index) home.file("Big/p" + std::to_string(index) + ".jpg");
    const auto plan = planOf(preview(placeIntent("~/Big"), context(), hosts));
    EXPECT_EQ(plan.title, "I found 20 images in Big.");
    EXPECT_EQ(plan.preview, "p1.jpg, p2.jpg, p3.jpg, p4.jpg, p5.jpg, p6.jpg, p7.jpg, p8.jpg, p9.jpg, p10.jpg, p11.jpg, p12.jpg, and 8 more");
    EXPECT_EQ(plan.expectedCount, 20);
    // The shortening affects the preview text alone; the payload still carries every path.
    EXPECT_EQ(JSONBox::decode<PlaceImagesPayload>(plan.payload).paths.size(), 20u);
}

TEST(InDesignPlaceImagesTest, PlacesEachFileByItsPathAndMovesItsItems) {
    const auto script = placeImagesScript({"/Users/ann/Shoot/a \"b\".jpg", "/Users/ann/Shoot/c\\d.png"});
    // Quotes and backslashes in a path are escaped, so a file name cannot end its own literal
    // early.
    EXPECT_NE(script.find("\tset filesToPlace to {POSIX file \"/Users/ann/Shoot/a \\\"b\\\".jpg\", POSIX file \"/Users/ann/Shoot/c\\\\d.png\"}\n"),
              std::string::npos);
    // The counter goes up before the step is worked out, so the first file moves by 0, the second
    // by 18 and the third by 36. All four bounds get the same step, which shifts an item without
    // resizing it.
    EXPECT_NE(script.find("\t\t\ttell doc to set placed to place f\n"
                          "\t\t\tset changed to changed + 1\n"
                          "\t\t\tset step to (changed - 1) * 18\n"),
              std::string::npos);
    // A move that fails still leaves the item's id for the undo, inside the file's own try block.
    EXPECT_NE(script.find("\t\t\t\ttry\n"
                          "\t\t\t\t\tset b to geometric bounds of placedItem\n"
                          "\t\t\t\t\tset geometric bounds of placedItem to {(item 1 of b) + step, (item 2 of b) + step, "
                          "(item 3 of b) + step, (item 4 of b) + step}\n"
                          "\t\t\t\tend try\n"
                          "\t\t\t\tset end of undoRows to ((id of placedItem) as string)\n"
                          "\t\t\tend repeat\n"
                          "\t\ton error failureText\n"),
              std::string::npos);
    // A line break in a path must not start a script line of its own that reads as a handler.
    EXPECT_FALSE(OSA::declaresHandler(placeImagesScript({"/x\non run"})));
}

TEST_F(PlaceImagesTest, PlacesTheImagesAndDeletesThemOnUndo) {
    start();
    const std::vector<std::string> paths = {"/Users/ann/Shoot/1.jpg", "/Users/ann/Shoot/2.jpg", "/Users/ann/Shoot/3.jpg"};
    const auto plan = planFor("placeImages", JSONBox::encode(PlaceImagesPayload{"~/Shoot", paths}), 3, "I found 3 images in Shoot.");
    // The second file placed two items.
    reply("OK\n3\n301\n302\n303\n304");
    // The 3 in the reply counts files and is compared with the plan's expected 3, while the four
    // ids after it count items. Undo therefore gets four rows for three images.
    const auto applied = apply(plan, hosts);
    EXPECT_EQ(successOf(applied).title, "3 images placed");
    // An assertion that stops the test, because the lines below dereference the undo.
    ASSERT_TRUE(successOf(applied).undo);
    EXPECT_EQ(successOf(applied).undo->action, "placeImages");
    EXPECT_EQ(undoRowsOf(applied), (std::vector<std::string>{"301", "302", "303", "304"}));

    reply("OK\n2\n301\n302");
    EXPECT_EQ(successOf(apply(plan, hosts)).title, "2 of 3 changes landed");
    reply("ERR\nInDesign got an error: Can't place the file.");
    EXPECT_EQ(apply(plan, hosts), Turn::failure("InDesign got an error: Can't place the file."));
    // The payload lacks the folder, so the plan is refused before any script runs; that is why
    // expectScripts below lists three change scripts and not four.
    EXPECT_EQ(apply(planFor("placeImages", R"({"paths":["/a.jpg"]})"), hosts), Turn::failure("The plan is unreadable."));

    reply("OK\n4\n");
    // Uses the undo kept from the first apply, not from the later runs. The success detail repeats
    // the title of the plan that was undone.
    EXPECT_EQ(undo(*successOf(applied).undo, hosts), Turn::success("Undone", "I found 3 images in Shoot."));
    const auto change = placeImagesScript(paths);
    expectScripts({{change, 120}, {change, 120}, {change, 120}, {placeUndoScript({"301", "302", "303", "304"}), 90}});
    // Each undo row is just an id, turned back into a number and used to delete that page item.
    EXPECT_NE(placeUndoScript({"301"}).find("\t\t\t\tset itemID to item 1 of parts as integer\n"
                                            "\t\t\t\tdelete page item id itemID of doc\n"
                                            "\t\t\t\tset changed to changed + 1\n"),
              std::string::npos);
}

}  // namespace
}  // namespace kestrune
