/*
 * Checks decoding, resizing and encoding of images against files made for each test. A picture is
 * written to a temporary folder, decoded, resized and encoded, and inspectBytes then reads the
 * result independently of RasterImage. The cases pin exact sizes, kept metadata, single frames and
 * the refusal of whatever is not a whole image.
 */
#include "platform/raster_image.h"

#include "fakes/image_files.h"
#include "fakes/temp_folder.h"

#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrune {
namespace {

using namespace std::string_literals;

// The bytes written to a file and read back by the library apart from the code under test.
ImageFiles::Inspected inspectBytes(const TempFolder& temp, const std::string& bytes) {
    // Each call writes to the same name, so the reader must not answer from an earlier call's
    // content.
    const auto read = ImageFiles::inspect(temp.file("written", bytes));
    if (!read) ADD_FAILURE() << "the written bytes are not an image";
    // The failure above does not stop the test; the default value lets the caller's own
    // expectations run and fail too.
    return read.value_or(ImageFiles::Inspected{});
}

TEST(RasterImageTest, ResizesToExactlyTheSizeAsked) {
    const TempFolder temp;
    struct Case {
        ImageFiles::Picture picture;
        std::string suffix;
        std::int64_t width, height;
    };
    // The size asked for wins over the picture's proportions: 3 × 1 becomes 1 × 1, and 1000 × 333
    // at half width gets 167 rows, not 166.5. The cases cover shrinking, enlarging, an alpha
    // channel and several source formats.
    const Case cases[] = {
        {{.width = 1000, .height = 333}, ".jpg", 500, 167},
        {{.width = 3, .height = 1}, ".png", 1, 1},
        {{.width = 7, .height = 5}, ".png", 1, 1},
        {{.width = 1, .height = 1}, ".png", 20, 20},
        {{.width = 640, .height = 480}, ".tif", 2000, 1500},
        {{.width = 101, .height = 51, .alpha = true}, ".png", 33, 17},
        {{.width = 80, .height = 60}, ".webp", 31, 23},
        {{.width = 64, .height = 48}, ".heic", 32, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix + " to " + std::to_string(c.width) + "x" + std::to_string(c.height));
        // The file is named "image" whatever its format, so decode gets no hint from a suffix and
        // must go by the bytes.
        ImageFiles::write(temp / "image", c.picture, c.suffix);
        const auto image = RasterImage::decode(temp / "image");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), c.picture.width);
        EXPECT_EQ(image->height(), c.picture.height);
        const auto resized = image->resized(c.width, c.height);
        ASSERT_TRUE(resized);
        EXPECT_EQ(resized->width(), c.width);
        EXPECT_EQ(resized->height(), c.height);
        // An encoding that fails turns into empty bytes here, which inspectBytes reports as not
        // being an image.
        const auto read = inspectBytes(temp, resized->encoded(ImageFormat::png).value_or(""));
        EXPECT_EQ(read.width, c.width);
        EXPECT_EQ(read.height, c.height);
        // Three colour bands, plus a fourth when the source had alpha: resizing must neither drop
        // transparency nor add it.
        EXPECT_EQ(read.bands, c.picture.alpha ? 4 : 3);
    }
    ImageFiles::write(temp / "image", {.width = 4, .height = 4}, ".png");
    // A side of zero gives no image instead of being rounded up to one pixel.
    EXPECT_FALSE(RasterImage::decode(temp / "image")->resized(0, 4));
}

TEST(RasterImageTest, EncodesEachFormatKeepingOrientationAndProfile) {
    const TempFolder temp;
    // Turned a quarter by its EXIF orientation: the stored 40 × 20 pixels are resized as they are,
    // and the orientation goes along for the viewer to apply.
    ImageFiles::write(temp / "photo.jpg", {.width = 40, .height = 20, .orientation = 6, .icc = true}, ".jpg");
    const auto photo = RasterImage::decode(temp / "photo.jpg");
    ASSERT_TRUE(photo);
    // A decoder that applied the quarter turn would answer 20 here. Turning the pixels while also
    // keeping the orientation would make a viewer turn the picture twice.
    EXPECT_EQ(photo->width(), 40);
    const auto smaller = photo->resized(20, 10);
    ASSERT_TRUE(smaller);
    // The loader is the name of the libvips operation that recognised the bytes, which proves the
    // format really written. The orientation flag gates the colour profile check as well.
    struct Case {
        ImageFormat format;
        std::string loader;
        bool orientation;
    };
    const Case cases[] = {
        {ImageFormat::jpeg, "jpegload_source", true},
        {ImageFormat::png, "pngload_source", true},
        {ImageFormat::tiff, "tiffload_source", true},
        {ImageFormat::gif, "gifload_source", false},  // GIF holds neither
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loader);
        const auto read = inspectBytes(temp, smaller->encoded(c.format).value_or(""));
        EXPECT_EQ(read.loader, c.loader);
        EXPECT_EQ(read.width, 20);
        EXPECT_EQ(read.height, 10);
        EXPECT_EQ(read.frames, 1);
        if (c.orientation) {
            EXPECT_EQ(read.orientation, 6);
            EXPECT_TRUE(read.icc);
        }
    }
}

TEST(RasterImageTest, TakesTheFirstFrameAndReadsARewrittenFileAfresh) {
    const TempFolder temp;
    ImageFiles::write(temp / "moving.gif", {.width = 20, .height = 10, .frames = 3}, ".gif");
    const auto first = RasterImage::decode(temp / "moving.gif");
    ASSERT_TRUE(first);
    // One frame's height; the three frames stacked into one strip would give 30.
    EXPECT_EQ(first->height(), 10);
    // The new height is twice the old frame height of 10. If that frame height were still
    // attached, the 20 rows would be written as two frames of 10.
    const auto read = inspectBytes(temp, first->resized(10, 20)->encoded(ImageFormat::gif).value_or(""));
    EXPECT_EQ(read.frames, 1);  // not cut into frames again at the old frame height
    EXPECT_EQ(read.height, 20);

    // Written again under the same name within the process: the second decode sees the new file.
    ImageFiles::write(temp / "again.png", {.width = 10, .height = 10}, ".png");
    EXPECT_EQ(RasterImage::decode(temp / "again.png")->width(), 10);
    ImageFiles::write(temp / "again.png", {.width = 30, .height = 20}, ".png");
    // An image cached by path alone would still answer 10.
    EXPECT_EQ(RasterImage::decode(temp / "again.png")->width(), 30);
}

TEST(RasterImageTest, DecodesNothingThatIsNotAWholeImage) {
    const TempFolder temp;
    // Half of a file still starts with its format's signature, so looking at the first bytes is
    // not enough to refuse it.
    const std::string jpeg = ImageFiles::encode({.width = 300, .height = 200}, ".jpg");
    const std::string png = ImageFiles::encode({.width = 300, .height = 200}, ".png");
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {"text", "not an image at all"},
        {"empty", ""},
        {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2)},
        {"PNG cut in half", png.substr(0, png.size() / 2)},
        {"PDF", "%PDF-1.4\n%%EOF\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(RasterImage::decode(temp.file("broken.jpg", c.bytes)));
    }
    EXPECT_FALSE(RasterImage::decode(temp / "missing.png"));
    EXPECT_FALSE(RasterImage::decode(temp.folder("folder.png")));
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(::mkfifo((temp / "pipe.png").c_str(), 0600), 0);
    EXPECT_FALSE(RasterImage::decode(temp / "pipe.png"));  // refused, not waited on
    ImageFiles::write(temp / "real.png", {.width = 5, .height = 5}, ".png");
    // The s suffix keeps the NUL inside the path. A C function would stop there and open real.png,
    // which exists and decodes, so the path must be refused before that.
    EXPECT_FALSE(RasterImage::decode(temp.root().string() + "/real.png\0.txt"s));
}

}  // namespace
}  // namespace kestrune
