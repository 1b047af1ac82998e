/*
 * Checks that appended PDFs become one document with their pages in order, and that unreadable
 * inputs are refused without harm to the joiner. Small PDFs go in through append, the joined bytes
 * are written out, and their page boxes are read back. Page sizes differ within each file, so a
 * box tells which page landed where.
 */
#include "platform/pdf_joiner.h"

#include "fakes/image_files.h"
#include "fakes/pdf_files.h"
#include "fakes/temp_folder.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrune {
namespace {

using Box = std::array<double, 4>;

TEST(PdfJoinerTest, AppendsEveryPageInOrder) {
    const TempFolder temp;
    PdfFiles::write(temp / "two.pdf", {{100, 200}, {110, 210}});
    // A PDF without pages is accepted but adds nothing, so the total is 2 + 0 + 5 + 2 = 9.
    PdfFiles::write(temp / "none.pdf", {});
    PdfFiles::write(temp / "five.pdf", {{300, 400}, {301, 400}, {302, 400}, {303, 400}, {304, 400}});
    PdfJoiner joiner;
    EXPECT_TRUE(joiner.append(temp / "two.pdf"));
    EXPECT_TRUE(joiner.append(temp / "none.pdf"));
    EXPECT_TRUE(joiner.append(temp / "five.pdf"));
    EXPECT_TRUE(joiner.append(temp / "two.pdf"));  // the same file twice gives its pages twice
    EXPECT_EQ(joiner.pages(), 9);
    const auto joined = temp.file("Combined.pdf", joiner.bytes());
    EXPECT_EQ(PdfFiles::mediaBoxes(joined),
              (std::vector<Box>{{0, 0, 100, 200}, {0, 0, 110, 210}, {0, 0, 300, 400}, {0, 0, 301, 400}, {0, 0, 302, 400},
                                {0, 0, 303, 400}, {0, 0, 304, 400}, {0, 0, 100, 200}, {0, 0, 110, 210}}));
    EXPECT_EQ(PdfFiles::mediaBoxes(temp / "two.pdf"), (std::vector<Box>{{0, 0, 100, 200}, {0, 0, 110, 210}}));  // inputs stay as they were
}

TEST(PdfJoinerTest, RefusesFilesThatAreNotPdfs) {
    const TempFolder temp;
    PdfFiles::write(temp / "one.pdf", {{50, 60}});
    // PNG bytes under a .pdf name: the refusal has to come from the content, not the suffix.
    ImageFiles::write(temp / "picture.pdf", {.width = 8, .height = 8}, ".png");
    PdfJoiner joiner;
    EXPECT_FALSE(joiner.append(temp / "picture.pdf"));
    EXPECT_FALSE(joiner.append(temp.file("text.pdf", "%PDF-1.4 and then nothing that a PDF holds")));
    EXPECT_FALSE(joiner.append(temp / "missing.pdf"));
    EXPECT_FALSE(joiner.append(temp.folder("folder.pdf")));
    ASSERT_EQ(::mkfifo((temp / "pipe.pdf").c_str(), 0600), 0);
    EXPECT_FALSE(joiner.append(temp / "pipe.pdf"));  // refused, not waited on
    // Five refusals leave no page behind, and the same joiner must still take a good file
    // afterwards.
    EXPECT_EQ(joiner.pages(), 0);
    EXPECT_TRUE(joiner.append(temp / "one.pdf"));
    EXPECT_EQ(PdfFiles::mediaBoxes(temp.file("out.pdf", joiner.bytes())), (std::vector<Box>{{0, 0, 50, 60}}));
}

}  // namespace
}  // namespace kestrune
