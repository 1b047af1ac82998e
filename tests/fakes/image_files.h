#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Real images for tests, made and read back with libvips itself, apart from the code under test.
// Each throws std::runtime_error when it cannot do its work.
namespace kestrune::ImageFiles {

struct Picture {
    int width = 0;
    int height = 0;
    bool alpha = false;                             // a fourth band, half transparent in places
    int frames = 1;                                 // GIF and TIFF: that many frames of the same size
    std::optional<int> orientation = std::nullopt;  // the EXIF orientation to write (JPEG, PNG, TIFF, WebP)
    bool icc = false;                               // embed the sRGB ICC profile
    bool grain = false;                             // fine noise over the gradients, as a photograph has
};

// Writes a picture of colour gradients as the saver of `suffix` makes it: ".png", ".jpg", ".gif",
// ".tif", ".webp", ".heic", with options as libvips takes them (".tif[bigtiff]", ".webp[lossless]").
// The file's own name plays no part, so PNG bytes may be written under a ".heic" name.
void write(const std::filesystem::path& file, const Picture& picture, std::string_view suffix);
// The encoded bytes of the same picture, for tests that cut or alter them.
std::string encode(const Picture& picture, std::string_view suffix);

// What libvips reads of a file: its loader by contents, size, bands, frames and metadata.
struct Inspected {
    std::string loader;                             // "pngload_source", "jpegload_source", ...
    int width = 0;
    int height = 0;
    int bands = 0;
    int frames = 1;
    std::optional<int> orientation = std::nullopt;
    bool icc = false;
    bool operator==(const Inspected&) const = default;
};
std::optional<Inspected> inspect(const std::filesystem::path& file);

}  // namespace kestrune::ImageFiles
