/*
 * Writes real image files and two kinds of unusable input into a temporary folder, hands the paths
 * to ImagePdf::fromImages in one list, and inspects the resulting bytes both directly and as a
 * saved PDF. Pages follow the order of the list, with unusable entries skipped rather than failing
 * the whole document. With no usable entry the result is empty.
 */
#include "platform/image_pdf.h"

#include "fakes/image_files.h"
#include "fakes/pdf_files.h"
#include "fakes/temp_folder.h"
#include "platform/files.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Box = std::array<double, 4>;

TEST(ImagePdfTest, DrawsAPageOfEachImageAtOnePointAPixel) {
    const TempFolder temp;
    ImageFiles::write(temp / "wide.png", {.width = 400, .height = 300, .alpha = true}, ".png");
    // Orientation 6 asks for a quarter turn, yet the page expected below is 120 by 80, with the
    // sides not swapped.
    ImageFiles::write(temp / "photo.jpg", {.width = 120, .height = 80, .orientation = 6}, ".jpg");
    ImageFiles::write(temp / "grey.tif", {.width = 30, .height = 90}, ".tif");
    temp.file("notes.png", "not an image");
    // Two frames still give one page, which makes the total four.
    ImageFiles::write(temp / "moving.gif", {.width = 16, .height = 12, .frames = 2}, ".gif");

    const auto document = ImagePdf::fromImages({temp / "wide.png", temp / "photo.jpg", temp / "notes.png", temp / "grey.tif",
                                                temp / "missing.png", temp / "moving.gif"});
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pages, 4);  // the unreadable and the missing image leave no page
    const auto pdf = temp.file("Images.pdf", document->bytes);
    EXPECT_EQ(PdfFiles::mediaBoxes(pdf),
              (std::vector<Box>{{0, 0, 400, 300}, {0, 0, 120, 80}, {0, 0, 30, 90}, {0, 0, 16, 12}}));

    // The photograph's own JPEG data is in the PDF, so it is neither decoded again nor loses quality.
    const auto filters = PdfFiles::imageFilters(pdf);
    // Stops here on a wrong count, because the checks below index into the list.
    ASSERT_EQ(filters.size(), 4u);
    EXPECT_EQ(filters[1], std::vector<std::string>{"/DCTDecode"});
    EXPECT_NE(document->bytes.find(*Files::read(temp / "photo.jpg")), std::string::npos);
    EXPECT_EQ(filters[0], std::vector<std::string>{"/FlateDecode"});
}

TEST(ImagePdfTest, MakesNothingWithoutAPage) {
    const TempFolder temp;
    temp.file("a.png", "not an image");
    EXPECT_FALSE(ImagePdf::fromImages({temp / "a.png", temp / "missing.jpg"}));
    EXPECT_FALSE(ImagePdf::fromImages({}));
}

}  // namespace
}  // namespace kestrune
