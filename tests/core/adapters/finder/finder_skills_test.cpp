/*
 * Drives the Finder skills against real files in a temporary folder: a PNG and two small PDFs, all
 * selected in the window that the context describes. A preview is checked against the turn that
 * the matching free preview function gives for the same selection, so the expected wording stays
 * in those functions. The backup test follows one resize from preview through apply to undo,
 * handing the plan and then the undo record from step to step. The last test builds skills without
 * arguments to see which stash they pick.
 */
#include "core/adapters/finder/finder_skills.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/adapters/finder/finder_move_previews.h"
#include "core/adapters/finder/finder_pdf_previews.h"
#include "core/adapters/finder/finder_resize.h"
#include "fakes/image_files.h"
#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"
#include "finder_test_support.h"
#include "platform/files.h"

namespace kestrune {
namespace {

using namespace FinderAdapter;

class FinderSkillsTest : public testing::Test {
protected:
    // Runs once the members are initialised, so the three files exist and the context can name
    // their paths.
    FinderSkillsTest() {
        context.finderPaths = {image.string(), first.string(), second.string()};
        context.finderDirectory = (temp / "Work").string();
    }
    std::vector<std::filesystem::path> locations() const { return {context.finderPaths.begin(), context.finderPaths.end()}; }

    // Declared first because members are initialised in this order: the files below are made in
    // this folder, and the stash path is built from it.
    TempFolder temp;
    const std::filesystem::path image = [this] {
        const auto made = temp.folder("Work") / "Cover.png";
        ImageFiles::write(made, {.width = 2400, .height = 1800}, ".png");
        return made;
    }();
    const std::filesystem::path first = temp.file("Work/a.pdf", "%PDF-1.4");
    const std::filesystem::path second = temp.file("Work/b.pdf", "%PDF-1.4");
    const MetadataReader reader = tableReader({{image.string(), FileMetadata{"Ada", "Cover", "2024"}}});
    HostContext context = HostContext::make("com.apple.finder", "Finder");
    Skills skills{reader, temp / "stash"};
};

// Each tool reaches its preview over the window's selection, with the intent's arguments or their
// defaults: what the preview itself answers for those values.
TEST_F(FinderSkillsTest, PreviewsEachToolWithItsArgumentsOrTheirDefaults) {
    const auto& paths = context.finderPaths;
    const auto& window = context.finderDirectory;
    struct Case { std::string tool; std::map<std::string, std::string> arguments; Turn turn; };
    // A width that is missing, empty, not a number or too large for an integer falls back to 2000,
    // while a readable one passes through, even -5. A folder falls back to PDFs only when the
    // argument is absent: an empty name is kept as given. Tool names are matched exactly, so the
    // capital in Finder.rename makes it unknown.
    const Case cases[] = {
        {"finder.resize", {}, previewResize(paths, 2000)},
        {"finder.resize", {{"width", "abc"}}, previewResize(paths, 2000)},
        {"finder.resize", {{"width", ""}}, previewResize(paths, 2000)},
        {"finder.resize", {{"width", "99999999999999999999"}}, previewResize(paths, 2000)},
        {"finder.resize", {{"width", "-5"}}, previewResize(paths, -5)},
        {"finder.resize", {{"width", "+800"}}, previewResize(paths, 800)},
        {"finder.collectPDFs", {}, previewCollect(paths, window, "PDFs")},
        {"finder.collectPDFs", {{"folder", ""}}, previewCollect(paths, window, "")},
        {"finder.collectPDFs", {{"folder", "Invoices"}}, previewCollect(paths, window, "Invoices")},
        {"finder.combinePDFs", {}, previewCombine(paths)},
        {"finder.imagesToPDF", {}, previewImagesToPDF(paths)},
        {"finder.rename", {}, previewRename(locations(), reader)},
        {"finder.organize", {}, previewOrganize(locations())},
        {"finder.copy", {}, Turn::failure("Kestrune doesn't have that Finder action.")},
        {"Finder.rename", {}, Turn::failure("Kestrune doesn't have that Finder action.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(skills.preview(Intent{c.tool, c.arguments, ""}, context), c.turn);
    }
    // The defaults and the arguments make different proposals, so the table tells them apart.
    EXPECT_NE(planOf(previewResize(paths, 2000)).title, planOf(previewResize(paths, 800)).title);
    EXPECT_NE(planOf(previewCollect(paths, window, "PDFs")).payload, planOf(previewCollect(paths, window, "Invoices")).payload);
    EXPECT_TRUE(std::filesystem::exists(first));  // previews change nothing
}

TEST_F(FinderSkillsTest, BacksImagesUpInItsOwnStash) {
    EXPECT_EQ(skills.id(), "finder");
    const auto plan = planOf(skills.preview(Intent{"finder.resize", {{"width", "800"}}, ""}, context));
    // Read before apply, so that the stash copy and the restored image are both compared with the
    // bytes from before the resize.
    const auto original = Files::read(image);
    const auto record = undoOf(skills.apply(plan, context));
    EXPECT_EQ(Files::read(skills.stash() / backupName(image)), original);
    EXPECT_EQ(skills.undo(record, context), Turn::success("Undone", "Restored the original images."));
    EXPECT_EQ(Files::read(image), original);
}

TEST(FinderSkillsStashTest, DefaultStashIsTheUndoFolderOfTheAssistant) {
    const TempDataHome home;
    const Skills skills;
    // Asking for the path creates nothing on disk, as the next check shows.
    EXPECT_EQ(skills.stash(), home.assistantFolder() / "undo");
    EXPECT_FALSE(std::filesystem::exists(skills.stash()));
}

}  // namespace
}  // namespace kestrune
