/*
 * Checks that ImageHeader::pixelSize finds an image's width and height from the file's contents
 * and answers nullopt where it can't. The helpers build minimal headers byte by byte for the first
 * table, which covers layouts and damage that are awkward to get from an encoder. The last test
 * takes files written by a real image library and compares the answer with both the size asked for
 * and the size the decoder reports. Files go through a TempFolder, since pixelSize takes a path.
 */
#include "platform/image_header.h"

#include "fakes/image_bytes.h"
#include "fakes/image_files.h"
#include "fakes/temp_folder.h"

#include <optional>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using ImageBytes::bigEndian;
using ImageBytes::littleEndian;
using ImageHeader::PixelSize;

// The length field counts its own two bytes but not the marker: the 14 bytes of jfif below give a
// length of 16. A reader that adds the length to the position of the length field lands on the
// next marker.
std::string jpegSegment(unsigned char marker, const std::string& contents) {
    return std::string("\xFF", 1) + static_cast<char>(marker) + bigEndian(contents.size() + 2, 2) + contents;
}

// A baseline or progressive frame header: precision, height, width, one component.
std::string jpegFrame(unsigned char marker, std::uint16_t width, std::uint16_t height) {
    // JPEG stores the height before the width, the reverse of the parameters. The explicit 4 keeps
    // the closing NUL byte, which would otherwise end the literal.
    return jpegSegment(marker, std::string("\x08", 1) + bigEndian(height, 2) + bigEndian(width, 2) + std::string("\x01\x01\x11\x00", 4));
}

const std::string jfif = jpegSegment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));

// One directory entry of 12 bytes: tag, type, a count of 1 and the value, in the byte order
// chosen.
std::string tiffEntry(bool little, std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    const auto number = little ? littleEndian : bigEndian;
    // A SHORT value sits in the first two bytes of the four-byte value field.
    const std::string field = type == 3 ? number(value, 2) + std::string(2, '\0') : number(value, 4);
    return number(tag, 2) + number(type, 2) + number(1, 4) + field;
}

std::string tiff(bool little, std::uint32_t width, std::uint32_t height) {
    const auto number = little ? littleEndian : bigEndian;
    // The header takes 8 bytes, so the directory follows at offset 8, and its count of 3 must
    // match the entries added. The width is written as a SHORT and the height as a LONG, so both
    // types are read; only the height can exceed 65535, as the 90000 in the table does.
    return std::string(little ? "II*\0" : "MM\0*", 4) + number(8, 4) + number(3, 2) + tiffEntry(little, 254, 4, 0) +
           tiffEntry(little, 256, 3, width) + tiffEntry(little, 257, 4, height) + number(0, 4);
}

// The outer size counts "WEBP" (4), the chunk's own header (8) and the data, so 10 bytes of data
// give 22. No padding is added, so the data must have an even length, as the 10 bytes of each row
// here do.
std::string riff(const std::string& chunk, const std::string& data) {
    return "RIFF" + littleEndian(4 + 8 + data.size(), 4) + "WEBP" + chunk + littleEndian(data.size(), 4) + data;
}

// The file header of 14 bytes and an info header of 40 make the 54 given as the pixel offset. A
// negative height becomes its two's complement in the cast: -20 is written as 4294967276, and the
// reader must take it as signed and drop the sign.
std::string bmp(std::uint32_t headerSize, std::int32_t width, std::int32_t height) {
    return "BM" + littleEndian(0, 4) + littleEndian(0, 4) + littleEndian(54, 4) + littleEndian(headerSize, 4) +
           littleEndian(static_cast<std::uint32_t>(width), 4) + littleEndian(static_cast<std::uint32_t>(height), 4) + std::string(28, '\0');
}

TEST(ImageHeaderTest, ReadsThePixelSizeOfEachKindFromItsHeader) {
    // Holds a complete frame header of 160 by 120 inside another segment, so a reader that merely
    // searches for a frame marker would report the thumbnail's size.
    const std::string thumbnail = jpegSegment(0xE1, "Exif" + std::string(2, '\0') + jpegFrame(0xC0, 160, 120));
    struct Case { std::string_view name; std::string bytes; std::optional<PixelSize> size; };
    // Some layouts store each side less one. In the lossless WebP row two 14-bit fields are packed
    // together, 149 below and 99 above, which gives 150 by 100; in the extended row 1919 and 1079
    // give 1920 by 1080. The second PNG row puts a chunk with 4 data bytes and a 4-byte checksum
    // before the usual first chunk, and takes the rest from a normal PNG after its 8-byte
    // signature.
    const Case cases[] = {
        {"png", ImageBytes::png(1200, 800), PixelSize{1200, 800}},
        {"png after an optimised chunk", std::string("\x89PNG\r\n\x1A\n", 8) + bigEndian(4, 4) + "CgBI" + std::string(8, '\0') +
                                             ImageBytes::png(3, 4).substr(8), PixelSize{3, 4}},
        {"jpeg", "\xFF\xD8" + jfif + jpegFrame(0xC0, 640, 480), PixelSize{640, 480}},
        // The thumbnail's frame inside APP1 is skipped with its segment; fill bytes before a marker are allowed.
        {"progressive jpeg with a thumbnail", "\xFF\xD8" + thumbnail + "\xFF" + jpegFrame(0xC2, 4032, 3024), PixelSize{4032, 3024}},
        {"jpeg whose scan starts without a frame", "\xFF\xD8" + jfif + jpegSegment(0xDA, "xx"), std::nullopt},
        {"jpeg cut before its frame", "\xFF\xD8" + jfif.substr(0, 10), std::nullopt},
        {"gif", "GIF89a" + littleEndian(31, 2) + littleEndian(17, 2) + std::string(7, '\0'), PixelSize{31, 17}},
        {"gif87a", "GIF87a" + littleEndian(2, 2) + littleEndian(300, 2) + std::string(7, '\0'), PixelSize{2, 300}},
        {"tiff little-endian", tiff(true, 70, 90000), PixelSize{70, 90000}},
        {"tiff big-endian", tiff(false, 512, 256), PixelSize{512, 256}},
        {"tiff with its directory past the end", std::string("II*\0", 4) + littleEndian(4000, 4) + std::string(8, '\0'), std::nullopt},
        {"webp lossy", riff("VP8 ", std::string("\x10\x02\x00\x9D\x01\x2A", 6) + littleEndian(300, 2) + littleEndian(200, 2)), PixelSize{300, 200}},
        {"webp lossless", riff("VP8L", "\x2F" + littleEndian((99u << 14) | 149u, 4) + std::string(5, '\0')), PixelSize{150, 100}},
        {"webp extended", riff("VP8X", std::string(4, '\0') + littleEndian(1919, 3) + littleEndian(1079, 3)), PixelSize{1920, 1080}},
        {"bmp", bmp(40, 10, 20), PixelSize{10, 20}},
        {"bmp stored top down", bmp(40, 10, -20), PixelSize{10, 20}},
        {"bmp with the old header", "BM" + std::string(12, '\0') + littleEndian(12, 4) + littleEndian(7, 2) + littleEndian(9, 2) + std::string(8, '\0'),
         PixelSize{7, 9}},
        {"png cut inside its header", ImageBytes::png(10, 10).substr(0, 20), std::nullopt},
        {"text", "Dear reader, this is no image at all.", std::nullopt},
        {"empty", "", std::nullopt},
        {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", std::nullopt},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name says nothing: every file is called .jpg, and only its contents decide.
        EXPECT_EQ(ImageHeader::pixelSize(folder.file(std::string(c.name) + ".jpg", c.bytes)), c.size);
    }
}

TEST(ImageHeaderTest, AnswersNoneForWhatIsNoReadableFile) {
    TempFolder folder;
    EXPECT_EQ(ImageHeader::pixelSize(folder / "missing.png"), std::nullopt);
    EXPECT_EQ(ImageHeader::pixelSize(folder.folder("photos.png")), std::nullopt);
    // A pipe with no writer is neither opened for long nor read.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    // A plain blocking open for reading would wait here until a writer came, and the test would
    // hang.
    EXPECT_EQ(ImageHeader::pixelSize(folder / "pipe.png"), std::nullopt);
    // A header may state a side of 0; the size is reported as it stands.
    EXPECT_EQ(ImageHeader::pixelSize(folder.file("flat.png", ImageBytes::png(0, 5))), (PixelSize{0, 5}));
}

// The library always writes the extended WebP layout (a VP8X chunk first); this keeps only the
// bitstream chunk, as the simple lossy ("VP8 ") and lossless ("VP8L") layouts hold it.
std::string simpleWebp(const std::string& extended) {
    // The first 12 bytes are "RIFF", the size and "WEBP". Each chunk then needs 8 bytes for its
    // name and size, so the loop stops when fewer are left.
    for (std::size_t at = 12; at + 8 <= extended.size();) {
        // The size is little-endian. The casts keep bytes above 127 from being extended as
        // negative numbers, and the top byte is widened before its shift so that it can't overflow
        // an int.
        const std::size_t size = static_cast<unsigned char>(extended[at + 4]) | static_cast<unsigned char>(extended[at + 5]) << 8 |
                                 static_cast<unsigned char>(extended[at + 6]) << 16 | static_cast<std::size_t>(static_cast<unsigned char>(extended[at + 7])) << 24;
        // Chunks are padded to an even length that the size does not count: 5 bytes of data take 8
        // + 5 + 1 = 14.
        const std::string chunk = extended.substr(at, 8 + size + size % 2);
        if (chunk.starts_with("VP8 ") || chunk.starts_with("VP8L")) return "RIFF" + littleEndian(4 + chunk.size(), 4) + "WEBP" + chunk;
        at += chunk.size();
    }
    ADD_FAILURE() << "no bitstream chunk";
    return extended;
}

TEST(ImageHeaderTest, ReadsTheSizeOfEachKindOfImageTheLibraryWrites) {
    const TempFolder temp;
    struct Case {
        std::string suffix;
        ImageFiles::Picture picture;
        bool simple = false;                        // WebP only: in the simple layout
    };
    const Case cases[] = {
        {".png", {.width = 37, .height = 23}},
        {".png", {.width = 37, .height = 23, .alpha = true, .icc = true}},
        {".jpg", {.width = 640, .height = 480, .orientation = 6, .icc = true}},  // stored size, not turned
        {".gif", {.width = 20, .height = 10, .frames = 3}},
        {".tif", {.width = 33, .height = 17}},
        {".tif[bigtiff]", {.width = 33, .height = 17}},
        {".webp", {.width = 50, .height = 40}, true},                            // VP8
        {".webp[lossless]", {.width = 50, .height = 41}, true},                  // VP8L
        {".webp", {.width = 51, .height = 40, .alpha = true, .icc = true}},      // VP8X
        {".heic", {.width = 64, .height = 48}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix + " " + std::to_string(c.picture.width));
        // The counter keeps names apart where a suffix recurs, and keeps the encoder's options in
        // brackets out of the file name.
        const auto name = "image" + std::to_string(n++) + ".bin";  // the name says nothing
        const std::string bytes = ImageFiles::encode(c.picture, c.suffix);
        const auto file = temp.file(name, c.simple ? simpleWebp(bytes) : bytes);
        const auto read = ImageFiles::inspect(file);
        // The result is dereferenced below, so a file the decoder can't read has to end the test
        // here.
        ASSERT_TRUE(read);
        EXPECT_EQ(ImageHeader::pixelSize(file), (PixelSize{c.picture.width, c.picture.height}));
        EXPECT_EQ(ImageHeader::pixelSize(file), (PixelSize{read->width, read->height}));  // what the decoder makes of it
    }
}

}  // namespace
}  // namespace kestrune
