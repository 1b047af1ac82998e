#include "core/adapters/finder/finder_resize.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/adapters/finder/finder_adapter.h"
#include "core/adapters/finder/finder_payloads.h"
#include "core/model/json_box.h"
#include "fakes/image_bytes.h"
#include "fakes/image_files.h"
#include "fakes/temp_folder.h"
#include "finder_test_support.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using namespace FinderAdapter;
using namespace std::string_literals;
using std::filesystem::path;

mode_t modeOf(const path& item) {
    struct stat info{};
    ::stat(item.c_str(), &info);
    return info.st_mode & 07777;
}

ImageFiles::Inspected inspected(const path& image) {
    const auto read = ImageFiles::inspect(image);
    if (!read) ADD_FAILURE() << image << " is not an image";
    return read.value_or(ImageFiles::Inspected{});
}

TEST(FinderResizePreviewTest, ProposesEachImageAtTheNewWidth) {
    const TempFolder temp;
    const auto file = [&](const std::string& name, std::uint32_t width, std::uint32_t height) {
        return temp.file(name, ImageBytes::png(width, height)).string();
    };
    const auto big = file("big.png", 4000, 3000), narrow = file("narrow.jpg", 1000, 333), sliver = file("sliver.tif", 3, 1);
    const auto wide = file("wide.heic", 2000, 900), tall = file("tall.png", 2, 3), broken = temp.file("broken.png", "no").string();
    const auto zero = temp.file("zero.gif", "GIF89a\0\0\x05\0\0\0\0"s).string();
    const auto folder = temp.folder("folder.png").string(), text = temp.file("notes.txt", "words").string();
    struct Case {
        std::vector<std::string> paths;
        std::int64_t width;
        Turn turn;
    };
    const Case cases[] = {
        {{big}, 0, Turn::failure("Pick a width between 1 and 20,000 pixels.")},
        {{}, 20001, Turn::failure("Pick a width between 1 and 20,000 pixels.")},
        {{folder, text}, 2000, Turn::failure("Select the images you want to resize.")},
        {{wide, broken, zero}, 2000, Turn::answer("Those images are already 2,000 px wide.", "")},
        // A 2 × 3 image at 20,000 px wide would be 30,000 px tall: left as it is.
        {{tall}, 20000, Turn::answer("Those images are already 20,000 px wide.", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(previewResize(c.paths, c.width), c.turn);
    }

    struct Proposal {
        std::vector<std::string> paths;
        std::int64_t width;
        std::string title, detail;
        std::vector<ResizeChange> changes;
    };
    const Proposal proposals[] = {
        {{big}, 2000, "1 image will be resized to 2,000 px wide", "4,000 × 3,000 → 2,000 × 1,500", {{big, 4000, 3000, 2000, 1500}}},
        {{narrow, sliver}, 500, "2 images will be resized to 500 px wide", "1,000 × 333 → 500 × 167, and 1 more.",
         {{narrow, 1000, 333, 500, 167}, {sliver, 3, 1, 500, 167}}},  // 166.5 rounds away from zero
        {{sliver, broken, wide}, 1, "2 images will be resized to 1 px wide", "3 × 1 → 1 × 1, and 1 more. 1 file left as it is.",
         {{sliver, 3, 1, 1, 1}, {wide, 2000, 900, 1, 1}}},  // never less than 1 px tall
        {{big, broken, text, zero}, 20000, "1 image will be resized to 20,000 px wide",
         "4,000 × 3,000 → 20,000 × 15,000 2 files left as they are.", {{big, 4000, 3000, 20000, 15000}}},
        {{tall, big, wide}, 20000, "2 images will be resized to 20,000 px wide",
         "4,000 × 3,000 → 20,000 × 15,000, and 1 more. 1 file left as it is.",
         {{big, 4000, 3000, 20000, 15000}, {wide, 2000, 900, 20000, 9000}}},
    };
    for (const auto& p : proposals) {
        SCOPED_TRACE(p.title);
        const auto turn = previewResize(p.paths, p.width);
        const auto plan = planOf(turn);
        EXPECT_EQ(plan.title, p.title);
        EXPECT_EQ(plan.detail, p.detail);
        EXPECT_EQ(plan.action, "resize");
        EXPECT_EQ(plan.risk, Risk::document);
        EXPECT_EQ(payloadOf<ResizePayload>(turn).changes, p.changes);
    }
}

TEST(FinderResizePreviewTest, WritesTheFurtherCountInPlainDigits) {
    const TempFolder temp;
    std::vector<std::string> paths;
    for (int i = 0; i < 1001; ++i) paths.push_back(temp.file("image" + std::to_string(i) + ".png", ImageBytes::png(300, 200)).string());
    const auto plan = planOf(previewResize(paths, 150));
    EXPECT_EQ(plan.title, "1,001 images will be resized to 150 px wide");
    EXPECT_EQ(plan.detail, "300 × 200 → 150 × 100, and 1000 more.");
}

TEST(FinderResizeTest, NamesBackupsByTheHashOfTheWholePath) {
    const std::string longName = Text::replaceAll(std::string(100, 'x'), "x", "é");  // 200 bytes
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"/Users/ann/Pictures/photo.png", "photo.png"},
        {"/a/" + longName + ".png", longName.substr(0, 190)},  // 64 + 1 + 190 bytes: cut between two letters
        {"/a/" + std::string(300, 'y'), std::string(190, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string name = backupName(c.path);
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(Text::isUtf8(name));
        EXPECT_EQ(name.substr(64), "-" + c.name);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 64u);
    }
    EXPECT_NE(backupName("/a/b/photo.png"), backupName("/a/c/photo.png"));
}

TEST(FinderResizeTest, UtiFollowsTheExtension) {
    const std::pair<const char*, ImageFormat> cases[] = {
        {"a.jpg", ImageFormat::jpeg}, {"a.JPEG", ImageFormat::jpeg}, {"a.png", ImageFormat::png}, {"a.tif", ImageFormat::tiff},
        {"a.TIFF", ImageFormat::tiff}, {"a.gif", ImageFormat::gif},   {"a.webp", ImageFormat::png}, {"a.heic", ImageFormat::png},
    };
    for (const auto& [name, format] : cases) EXPECT_EQ(uti(std::string("/x/") + name), format) << name;
}

TEST(FinderResizeTest, ResizesInPlaceAndUndoesFromTheBackup) {
    const TempFolder temp;
    const auto photo = temp / "photo.jpg";
    ImageFiles::write(photo, {.width = 1000, .height = 333, .orientation = 3}, ".jpg");
    ::chmod(photo.c_str(), 0640);
    const auto original = *Files::read(photo);
    const auto stash = temp / "data/Kestrune/undo";

    const auto plan = planOf(previewResize({photo.string()}, 500));
    const auto applied = applyResize(plan, stash);
    EXPECT_EQ(successOf(applied).title, "1 image resized");
    EXPECT_EQ(successOf(applied).detail, "");
    const auto record = undoOf(applied);
    EXPECT_EQ(record.action, "resize");
    // The record is the plan's changes and what each one wrote.
    auto recorded = *readResizePayload(plan.payload);
    recorded.changes[0].written = identify(*Files::read(photo));
    EXPECT_EQ(readResizePayload(record.payload), recorded);
    EXPECT_EQ(inspected(photo), (ImageFiles::Inspected{.loader = "jpegload_source", .width = 500, .height = 167, .bands = 3, .frames = 1,
                                                       .orientation = 3, .icc = false}));
    EXPECT_EQ(modeOf(photo), 0640u);
    EXPECT_EQ(Files::read(stash / backupName(photo)), original);
    EXPECT_EQ(modeOf(stash), 0700u);
    EXPECT_FALSE(std::filesystem::exists(temp / "photo.jpg.kestrune-tmp"));

    // A second resize keeps the first backup, so undoing it gives the picture from before both.
    const auto second = applyResize(planOf(previewResize({photo.string()}, 250)), stash);
    EXPECT_EQ(inspected(photo).width, 250);
    EXPECT_EQ(Files::read(stash / backupName(photo)), original);
    EXPECT_EQ(undoResize(undoOf(second), stash), Turn::success("Undone", "Restored the original images."));
    EXPECT_EQ(Files::read(photo), original);
    EXPECT_EQ(modeOf(photo), 0640u);
    EXPECT_TRUE(std::filesystem::exists(stash / backupName(photo)));  // backups are kept

    // Without its backup an image stays as it is and is named.
    EXPECT_EQ(successOf(applyResize(plan, stash)).title, "1 image resized");
    std::filesystem::remove(stash / backupName(photo));
    EXPECT_EQ(undoResize(record, stash), Turn::failure("Couldn't restore photo.jpg."));
    EXPECT_EQ(inspected(photo).width, 500);
}

TEST(FinderResizeTest, RewritesOtherFormatsAsPngUnderTheirOwnNames) {
    const TempFolder temp;
    ImageFiles::write(temp / "real.heic", {.width = 64, .height = 48}, ".heic");
    ImageFiles::write(temp / "png inside.heic", {.width = 60, .height = 40}, ".png");
    ImageFiles::write(temp / "photo.webp", {.width = 80, .height = 40, .alpha = true}, ".webp");
    ImageFiles::write(temp / "moving.gif", {.width = 40, .height = 20, .frames = 3}, ".gif");
    ImageFiles::write(temp / "scan.TIFF", {.width = 40, .height = 30}, ".tif");
    const std::vector<std::string> images = {(temp / "real.heic").string(), (temp / "png inside.heic").string(),
                                             (temp / "photo.webp").string(), (temp / "moving.gif").string(), (temp / "scan.TIFF").string()};
    const auto applied = applyResize(planOf(previewResize(images, 20)), temp / "stash");
    EXPECT_EQ(successOf(applied).title, "5 images resized");
    struct Case {
        const char* name;
        const char* loader;
        int height, bands;
    };
    const Case cases[] = {
        {"real.heic", "pngload_source", 15, 3},
        {"png inside.heic", "pngload_source", 13, 3},
        {"photo.webp", "pngload_source", 10, 4},
        {"moving.gif", "gifload_source", 10, 4},  // one frame; GIF is read as RGBA
        {"scan.TIFF", "tiffload_source", 15, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = inspected(temp / c.name);
        EXPECT_EQ(read.loader, c.loader);
        EXPECT_EQ(read.width, 20);
        EXPECT_EQ(read.height, c.height);
        EXPECT_EQ(read.frames, 1);
    }
}

TEST(FinderResizeTest, KeepsBackupsApartForPathsThatShareTheirBeginning) {
    const TempFolder temp;
    // Both paths agree far beyond their first 60 bytes and end in the same name.
    const std::string shared = "a-folder-with-a-name-long-enough-to-fill-sixty-bytes-and-more";
    const auto first = temp / (shared + "/one/photo.png"), second = temp / (shared + "/two/photo.png");
    ImageFiles::write(first, {.width = 100, .height = 50}, ".png");
    ImageFiles::write(second, {.width = 100, .height = 80}, ".png");
    const auto one = *Files::read(first), two = *Files::read(second);
    const auto stash = temp / "stash";
    const auto applied = applyResize(planOf(previewResize({first.string(), second.string()}, 10)), stash);
    EXPECT_EQ(successOf(applied).title, "2 images resized");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(stash), {}), 4);  // a backup and a note of what was written, each
    EXPECT_EQ(undoResize(undoOf(applied), stash), Turn::success("Undone", "Restored the original images."));
    EXPECT_EQ(Files::read(first), one);
    EXPECT_EQ(Files::read(second), two);
}

TEST(FinderResizeTest, NamesEachImageItCannotResizeAndGoesOn) {
    const TempFolder temp;
    const auto stash = temp / "stash";
    const auto image = [&](const std::string& name) {
        ImageFiles::write(temp / name, {.width = 40, .height = 20}, ".png");
        return (temp / name).string();
    };
    const auto stray = image("stray.png"), linked = image("linked.png"), good = image("good.png"), gone = image("gone.png");
    const auto damaged = image("damaged.png"), blocked = image("blocked.png");
    const auto plan = planOf(previewResize({stray, linked, good, gone, damaged, blocked}, 20));
    // After the preview: a stray temporary file and a link sit where the rewrites would wait, one
    // image is deleted, another is overwritten with bytes that are no image, and a folder sits
    // where the last one's backup would go.
    temp.file("stray.png.kestrune-tmp", "left by someone");
    const auto elsewhere = temp.file("elsewhere.txt", "not to be followed");
    std::filesystem::create_symlink(elsewhere, temp / "linked.png.kestrune-tmp");
    std::filesystem::remove(gone);
    temp.file("damaged.png", "\x89PNG\r\n\x1A\nbroken");
    std::filesystem::create_directories(stash / backupName(blocked));
    const auto before = *Files::read(stray);

    const auto applied = applyResize(plan, stash);
    EXPECT_EQ(successOf(applied).title, "1 image resized");
    EXPECT_EQ(successOf(applied).detail, "Couldn't resize stray.png, linked.png, gone.png, damaged.png, blocked.png.");
    EXPECT_EQ(readResizePayload(undoOf(applied).payload)->changes.size(), 1u);
    EXPECT_EQ(inspected(temp / "good.png").width, 20);
    EXPECT_EQ(inspected(blocked).width, 40);  // never rewritten without a backup
    EXPECT_EQ(Files::read(stray), before);
    EXPECT_EQ(Files::read(temp / "stray.png.kestrune-tmp"), "left by someone");
    EXPECT_EQ(Files::read(elsewhere), "not to be followed");
    EXPECT_FALSE(std::filesystem::exists(temp / "good.png.kestrune-tmp"));
    EXPECT_FALSE(std::filesystem::exists(temp / "damaged.png.kestrune-tmp"));

    // A plan whose sizes lie outside 1 to 20,000 px is refused image by image: a 1 × 20,000 image
    // at 20,000 px wide would need 400 million rows.
    const auto crafted = [&](std::int64_t width, std::int64_t height) {
        return ActionPlan{.title = "Resize", .detail = "", .preview = "", .risk = Risk::document, .adapter = "finder", .action = "resize",
                          .payload = JSONBox::encode(ResizePayload{{{good, 20, 10, width, height}}}), .expectedCount = std::nullopt};
    };
    EXPECT_EQ(applyResize(crafted(20000, 400'000'000), stash), Turn::failure("Couldn't resize those images."));
    EXPECT_EQ(applyResize(crafted(0, 10), stash), Turn::failure("Couldn't resize those images."));
    EXPECT_EQ(inspected(temp / "good.png").width, 20);

    // A file where the stash folder should be: no backup can be made, so no image is touched.
    const TempFolder other;
    const auto lone = other / "lone.png";
    ImageFiles::write(lone, {.width = 40, .height = 20}, ".png");
    other.file("stash", "a file, not a folder");
    EXPECT_EQ(applyResize(planOf(previewResize({lone.string()}, 20)), other / "stash"), Turn::failure("Couldn't resize those images."));
    EXPECT_EQ(inspected(lone).width, 40);
}

// The record without what each resize wrote, as records were made before it was kept.
UndoRecord withoutWritten(UndoRecord record) {
    auto payload = *readResizePayload(record.payload);
    for (auto& change : payload.changes) change.written.reset();
    record.payload = JSONBox::encode(payload);
    return record;
}

TEST(FinderResizeTest, RestoresWhatItCanAndNamesTheRest) {
    const TempFolder temp;
    const auto stash = temp / "stash";
    ImageFiles::write(temp / "a.png", {.width = 40, .height = 20}, ".png");
    ImageFiles::write(temp / "b.png", {.width = 40, .height = 20}, ".png");
    const auto a = *Files::read(temp / "a.png");
    const auto applied = applyResize(planOf(previewResize({(temp / "a.png").string(), (temp / "b.png").string()}, 10)), stash);
    // A folder with something in it took b's place, and a was deleted: a comes back; b is the
    // user's now and stays.
    std::filesystem::remove(temp / "b.png");
    temp.file("b.png/inside", "x");
    std::filesystem::remove(temp / "a.png");
    EXPECT_EQ(undoResize(undoOf(applied), stash), Turn::success("Undone", "b.png changed since; it was kept."));
    EXPECT_EQ(Files::read(temp / "a.png"), a);
    EXPECT_EQ(Files::read(temp / "b.png/inside"), "x");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.root()), {}), 3);  // a, b and the stash: no temporaries

    // A record that cannot tell tries to put b back as it always did, and the folder stops it.
    std::filesystem::remove(temp / "a.png");
    EXPECT_EQ(undoResize(withoutWritten(undoOf(applied)), stash), Turn::failure("Couldn't restore b.png."));
    EXPECT_EQ(Files::read(temp / "a.png"), a);
    EXPECT_EQ(Files::read(temp / "b.png/inside"), "x");
}

// Another picture saved under a resized image's name is never written over: its resize gets a
// backup of its own (the earlier one kept aside), and an undo leaves a picture it did not write.
TEST(FinderResizeTest, NeverPutsAnEarlierPictureOverANewerOne) {
    const TempFolder temp;
    const auto stash = temp / "stash";
    const auto x = temp / "x.png", y = temp / "y.png";
    const auto resize = [&](const std::vector<std::string>& paths, std::int64_t width = 10) {
        return undoOf(applyResize(planOf(previewResize(paths, width)), stash));
    };
    const auto superseded = [&] {
        std::vector<std::string> held;
        for (const auto& entry : std::filesystem::directory_iterator(stash))
            if (entry.path().filename().string().starts_with("superseded-")) held.push_back(*Files::read(entry.path()));
        std::sort(held.begin(), held.end());
        return held;
    };

    ImageFiles::write(x, {.width = 40, .height = 20}, ".png");
    const auto a = *Files::read(x);
    EXPECT_EQ(undoResize(resize({x.string()}), stash), Turn::success("Undone", "Restored the original images."));
    // Resizing the restored picture again reuses its backup, which still is that picture.
    EXPECT_EQ(undoResize(resize({x.string()}), stash), Turn::success("Undone", "Restored the original images."));
    EXPECT_EQ(Files::read(x), a);
    EXPECT_TRUE(superseded().empty());

    // Picture B saved as x.png, resized and undone: B comes back, and A's backup is kept aside.
    ImageFiles::write(x, {.width = 60, .height = 20, .alpha = true}, ".png");
    const auto b = *Files::read(x);
    ASSERT_NE(a, b);
    const auto ofB = resize({x.string()});
    EXPECT_EQ(Files::read(stash / backupName(x)), b);
    EXPECT_EQ(superseded(), std::vector<std::string>{a});
    EXPECT_EQ(undoResize(ofB, stash), Turn::success("Undone", "Restored the original images."));
    EXPECT_EQ(Files::read(x), b);

    // C saved over the resized x.png: the undo keeps C, restores y, and says so; alone, x is no undo.
    ImageFiles::write(y, {.width = 40, .height = 30}, ".png");
    const auto yBefore = *Files::read(y);
    const auto both = resize({x.string(), y.string()});
    ImageFiles::write(x, {.width = 50, .height = 50}, ".png");
    const auto c = *Files::read(x);
    EXPECT_EQ(undoResize(both, stash), Turn::success("Undone", "x.png changed since; it was kept."));
    EXPECT_EQ(Files::read(x), c);
    EXPECT_EQ(Files::read(y), yBefore);
    auto onlyX = both;
    auto changes = *readResizePayload(both.payload);
    changes.changes.resize(1);
    onlyX.payload = JSONBox::encode(changes);
    EXPECT_EQ(undoResize(onlyX, stash), Turn::failure("x.png changed since; it was kept."));
    EXPECT_EQ(Files::read(x), c);
    std::filesystem::remove(stash / backupName(y));
    EXPECT_EQ(undoResize(both, stash), Turn::failure("Couldn't restore y.png. x.png changed since; it was kept."));

    // A record that cannot tell restores over whatever lies there, as it always did.
    EXPECT_EQ(undoResize(withoutWritten(resize({x.string()})), stash), Turn::success("Undone", "Restored the original images."));
    EXPECT_EQ(Files::read(x), c);

    // A backup without a note of what was last written (made by an earlier version) proves
    // nothing: it is kept aside and the picture on disk backed up afresh.
    resize({x.string()});
    const auto resized = *Files::read(x);
    for (const auto& entry : std::filesystem::directory_iterator(stash))
        if (entry.path().extension() == ".written") std::filesystem::remove(entry.path());
    const auto again = resize({x.string()}, 5);
    EXPECT_EQ(Files::read(stash / backupName(x)), resized);
    EXPECT_EQ(modeOf(stash / backupName(x)), 0600u);
    auto aside = std::vector<std::string>{a, b, c};
    std::sort(aside.begin(), aside.end());
    EXPECT_EQ(superseded(), aside);
    EXPECT_EQ(undoResize(again, stash), Turn::success("Undone", "Restored the original images."));
    EXPECT_EQ(Files::read(x), resized);
}

}  // namespace
}  // namespace kestrune
