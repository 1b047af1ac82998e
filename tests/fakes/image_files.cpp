/*
 * Draws a synthetic picture in memory, has libvips encode it, and reads files back into a plain
 * summary. encode builds the image through pictureImage and returns the bytes, and write puts
 * those bytes in a file; inspect goes the other way. Encoding failures throw with libvips's own
 * message, while inspect answers nothing for a file it cannot load.
 */
#include "fakes/image_files.h"

#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace kestrune {
namespace {

void startVips() {
    // A local static is set up once even with several threads; if that throws, the next call tries
    // again.
    static const bool started = [] {
        if (vips_init("kestrune-tests") != 0) throw std::runtime_error("libvips did not start");
        vips_cache_set_max(0);
        return true;
    }();
    (void)started;
}

[[noreturn]] void fail(const std::string& what) {
    // The text is copied before the buffer is cleared, so that a later failure does not repeat it.
    std::string message = what + ": " + vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(message);
}

// Gradients in red and green, a diagonal in blue, and where asked a varying alpha.
VipsImage* pictureImage(const ImageFiles::Picture& picture) {
    const int bands = picture.alpha ? 4 : 3;
    // Frames are stacked in one tall image: 3 frames of 10 rows make 30 rows, and the page height
    // set below tells the saver where to cut.
    const int height = picture.height * picture.frames;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(picture.width) * height * bands);
    std::uint32_t seed = 12345;
    const auto grain = [&] {
        if (!picture.grain) return 0;
        seed = seed * 1664525u + 1013904223u;       // a fixed sequence: the same picture every time
        // The top five bits give 0 to 31, so the noise lies between -16 and 15.
        return static_cast<int>(seed >> 27) - 16;
    };
    // Noise can push 255 to 270, which would wrap to 14 in a byte.
    const auto clamp = [](int value) { return static_cast<unsigned char>(std::clamp(value, 0, 255)); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * picture.width + x) * bands];
            // The divisor stays at 1 or more for a picture one pixel wide. With a width of 5, x =
            // 2 gives 2 * 255 / 4 = 127 before noise.
            p[0] = clamp(x * 255 / std::max(1, picture.width - 1) + grain());
            p[1] = clamp((y % picture.height) * 255 / std::max(1, picture.height - 1) + grain());
            // The 40 adds a jump in blue at each new frame: with 10 rows a frame, the first pixel
            // is 0 in frame 0 and 50 in frame 1, before noise.
            p[2] = clamp((x + y + 40 * (y / picture.height)) % 256 + grain());
            if (picture.alpha) p[3] = static_cast<unsigned char>(x < picture.width / 2 ? 255 : 128);
        }
    }
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), picture.width, height, bands, VIPS_FORMAT_UCHAR);
    if (image == nullptr) fail("picture");
    image->Type = VIPS_INTERPRETATION_sRGB;
    if (picture.frames > 1) {
        vips_image_set_int(image, VIPS_META_PAGE_HEIGHT, picture.height);
        vips_image_set_int(image, VIPS_META_N_PAGES, picture.frames);
    }
    if (picture.orientation) vips_image_set_int(image, VIPS_META_ORIENTATION, *picture.orientation);
    if (picture.icc) {
        VipsBlob* profile = nullptr;
        if (vips_profile_load("srgb", &profile, nullptr) != 0) fail("sRGB profile");
        std::size_t length = 0;
        const void* data = vips_blob_get(profile, &length);
        vips_image_set_blob_copy(image, VIPS_META_ICC_NAME, data, length);
        vips_area_unref(VIPS_AREA(profile));
    }
    return image;
}

}  // namespace

std::string ImageFiles::encode(const Picture& picture, std::string_view suffix) {
    startVips();
    VipsImage* image = pictureImage(picture);
    void* buffer = nullptr;
    std::size_t length = 0;
    const int status = vips_image_write_to_buffer(image, std::string(suffix).c_str(), &buffer, &length, nullptr);
    g_object_unref(image);
    if (status != 0) fail("encode " + std::string(suffix));
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

void ImageFiles::write(const std::filesystem::path& file, const Picture& picture, std::string_view suffix) {
    // Encoded before the file is opened, so a failing encoder leaves an old file as it was.
    const std::string bytes = encode(picture, suffix);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::optional<ImageFiles::Inspected> ImageFiles::inspect(const std::filesystem::path& file) {
    startVips();
    VipsSource* source = vips_source_new_from_file(file.c_str());
    if (source == nullptr) {
        // Cleared so that this expected failure does not turn up in a later message of fail.
        vips_error_clear();
        return std::nullopt;
    }
    const char* loader = vips_foreign_find_load_source(source);
    VipsImage* image = nullptr;
    if (loader != nullptr) {
        // Every frame where the loader reads frames; the others have no such option.
        image = vips_image_new_from_source(source, "", "n", -1, nullptr);
        if (image == nullptr) image = vips_image_new_from_source(source, "", nullptr);
    }
    g_object_unref(source);
    if (image == nullptr) {
        vips_error_clear();
        return std::nullopt;
    }
    const char* name = "";
    if (vips_image_get_typeof(image, VIPS_META_LOADER) != 0) vips_image_get_string(image, VIPS_META_LOADER, &name);
    // `name` belongs to the image, so it is copied here before the image is released. The height
    // is that of one frame, 10 for a stack of 30 rows in 3 frames.
    Inspected inspected{.loader = name, .width = image->Xsize, .height = vips_image_get_page_height(image), .bands = image->Bands,
                        .frames = vips_image_get_n_pages(image), .orientation = std::nullopt,
                        .icc = vips_image_get_typeof(image, VIPS_META_ICC_NAME) != 0};
    int orientation = 0;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) && vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) == 0)
        inspected.orientation = orientation;
    g_object_unref(image);
    return inspected;
}

}  // namespace kestrune
