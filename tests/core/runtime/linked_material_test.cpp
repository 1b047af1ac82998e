/*
 * Checks how Runtime::inventory turns linked files and folders into two numbered lists, one of
 * images and one of text parts. Equal numbers are meant to be paired, so the order within each
 * list matters as much as its content. The tests build real files in a temporary folder and
 * compare the resulting text.
 */
#include "core/runtime/linked_material.h"

#include "platform/text.h"

#include "fakes/image_bytes.h"
#include "fakes/repeated_text.h"
#include "fakes/temp_folder.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(LinkedMaterialTest, ListsImagesAndTextPartsInFinderOrder) {
    TempFolder folder;
    const auto shoot = folder.folder("shoot");
    // Names sort by the value of their numbers and without regard to case: 2, 3, 10. A plain
    // comparison of characters would put "Photo 3" first and "photo 10" before "photo 2".
    folder.file("shoot/photo 10.png", ImageBytes::png(640, 480));
    folder.file("shoot/photo 2.png", ImageBytes::png(30, 20));
    folder.file("shoot/Photo 3.JPG", "no header");  // an image by its name, without a size to read
    // Blank lines separate parts, even when they hold spaces, and a single line break inside a
    // part becomes a space. The last part is one character over the limit of 280, counted in
    // characters, as each ü takes two bytes.
    folder.file("shoot/captions.txt", "\n\nFirst caption\non two lines\n\n\n  \n\nSecond caption  \n\n" + repeated("ü", 281));
    folder.file("shoot/.hidden.png", ImageBytes::png(1, 1));
    folder.file("shoot/raw.bin", "\xFF\xFE\x00");  // neither an image nor text: nothing
    folder.file("shoot/inner/deep.png", ImageBytes::png(5, 5));  // sub-folders are not entered
    const auto loose = folder.file("notes.md", "A loose note");

    const auto p = [&](std::string_view name) { return (shoot / name).string(); };
    // The last two paths must add nothing to either list.
    EXPECT_EQ(Runtime::inventory({shoot.string(), loose.string(), (folder / "missing.txt").string(), "~/.ssh/id_rsa"}, folder / "Kestrune"),
              "Linked material:\n"
              "Images, in pair order:\n"
              "1. " + p("photo 2.png") + "  30×20\n"
              "2. " + p("Photo 3.JPG") + "  unknown size\n"
              "3. " + p("photo 10.png") + "  640×480\n"
              "Text parts, in pair order:\n"
              "1. First caption on two lines\n"
              "2. Second caption\n"
              "3. " + repeated("ü", 280) + "…\n"
              "4. A loose note\n"
              "Pair the same numbers.");
}

TEST(LinkedMaterialTest, StopsAtTwentyFourOfEachAndSaysNothingWithoutMaterial) {
    TempFolder folder;
    const auto many = folder.folder("many");
    for (int i = 1; i <= 30; ++i) folder.file("many/image " + std::to_string(i) + ".png", ImageBytes::png(2, 2));
    std::string parts;
    for (int i = 1; i <= 30; ++i) parts += "part " + std::to_string(i) + "\n\n";
    folder.file("many/parts.txt", parts);
    const auto lines = Text::split(Runtime::inventory({many.string()}, folder / "Kestrune"), "\n");
    // The sum is the title, the image heading, 24 images, the text heading, 24 parts and the
    // closing line, 52 in all. Images therefore fill indexes 2 to 25 and parts 27 to 50.
    ASSERT_EQ(lines.size(), 1u + 1 + 24 + 1 + 24 + 1);
    EXPECT_EQ(lines[25], "24. " + (many / "image 24.png").string() + "  2×2");
    EXPECT_EQ(lines[50], "24. part 24");
    EXPECT_EQ(lines[51], "Pair the same numbers.");

    EXPECT_EQ(Runtime::inventory({}, folder / "Kestrune"), "");
    // Material that yields no entry gives an empty text, without title or headings.
    EXPECT_EQ(Runtime::inventory({folder.folder("empty").string(), folder.file("blank.txt", " \n\n \n").string()}, folder / "Kestrune"), "");
}

}  // namespace
}  // namespace kestrune
