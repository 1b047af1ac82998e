#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The size of an image as its file's header states it, read without decoding any pixels.
namespace kestrune::ImageHeader {

struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The pixel size of the first image of a PNG, JPEG, GIF, TIFF, WebP, BMP or HEIC file, told apart
// by their contents, not their names. It is the size of the pixels as stored, before any EXIF
// orientation; for HEIC, whose decoder always applies the container's rotation, the rotated size.
// A header may state 0. None for any other kind of file, a header cut short or unreadable, or a
// file that cannot be opened. Never throws.
std::optional<PixelSize> pixelSize(const std::filesystem::path& file);

}  // namespace kestrune::ImageHeader
