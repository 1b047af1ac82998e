#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kestrune {

// The formats an image can be written in.
enum class ImageFormat { jpeg, png, tiff, gif };

// One decoded image held in memory: its pixels as stored, never turned by an EXIF orientation, and
// its metadata (EXIF with the orientation, the ICC profile), which resizing and encoding carry
// along. Images are decoded afresh from the file every time, so a file rewritten within the
// process is read as it now is. Move-only; may be used from any thread.
class RasterImage {
public:
    // The first image (page, frame) of the file, decoded whole and recognised by its contents, not
    // its name; none when it is not an image that can be decoded, or is damaged or cut short.
    static std::optional<RasterImage> decode(const std::filesystem::path& file);

    RasterImage(RasterImage&&) noexcept;
    RasterImage& operator=(RasterImage&&) noexcept;
    ~RasterImage();

    std::int64_t width() const;
    std::int64_t height() const;
    // The pixels resampled to exactly `width` × `height`, in the same colour space and sample
    // format, with transparency kept; none for a size below 1 or when resampling fails.
    std::optional<RasterImage> resized(std::int64_t width, std::int64_t height) const;
    // The file bytes of the image in `format`, metadata kept (a format without transparency
    // flattens it); none when it cannot be encoded.
    std::optional<std::string> encoded(ImageFormat format) const;

    struct Pixels;                                  // the library's image, for the PDF maker beside this

private:
    explicit RasterImage(std::unique_ptr<Pixels> pixels);
    friend const Pixels& rasterPixels(const RasterImage& image);
    std::unique_ptr<Pixels> pixels_;
};

}  // namespace kestrune
