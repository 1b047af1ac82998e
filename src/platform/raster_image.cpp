#include "platform/raster_image.h"

#include "platform/raster_image_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace kestrune {
namespace {

void silent(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// A failed operation leaves its message in libvips' process-wide error buffer; it is cleared so
// that the buffer does not grow with every unreadable image.
template <class T>
std::optional<T> failed() {
    vips_error_clear();
    return std::nullopt;
}

// Some loaders (HEIF's among them) hand out metadata blobs whose bytes belong to the load operation
// and are freed with it; with the operation cache off that happens as soon as the lazy image goes.
// Each blob is copied into the decoded image itself while the operation still lives, so that
// saving it later never reads freed memory.
void ownBlobs(VipsImage* image) {
    gchar** names = vips_image_get_fields(image);
    for (gchar** name = names; *name != nullptr; ++name) {
        if (vips_image_get_typeof(image, *name) != VIPS_TYPE_BLOB) continue;
        const void* data = nullptr;
        std::size_t length = 0;
        if (vips_image_get_blob(image, *name, &data, &length) != 0) continue;
        const std::string bytes(static_cast<const char*>(data), length);
        vips_image_set_blob_copy(image, *name, bytes.data(), bytes.size());
    }
    g_strfreev(names);
}

}  // namespace

bool startVips() {
    static const bool started = [] {
        if (vips_init("kestrune") != 0) return false;
        // The operation cache would answer a second load of a path with the pixels of the first,
        // but images here are rewritten in place and read again within one process.
        vips_cache_set_max(0);
        // A damaged image is reported to the caller as a missing result; the library's own warnings
        // on standard error would only be noise in the host application's log.
        g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO), silent, nullptr);
        return true;
    }();
    return started;
}

const RasterImage::Pixels& rasterPixels(const RasterImage& image) {
    return *image.pixels_;
}

RasterImage::RasterImage(std::unique_ptr<Pixels> pixels) : pixels_(std::move(pixels)) {}
RasterImage::RasterImage(RasterImage&&) noexcept = default;
RasterImage& RasterImage::operator=(RasterImage&&) noexcept = default;
RasterImage::~RasterImage() = default;

std::optional<RasterImage> RasterImage::decode(const std::filesystem::path& file) {
    if (!startVips() || file.native().find('\0') != std::string::npos) return std::nullopt;
    // Opened without waiting and checked to be a plain file: a pipe in an image's place would
    // otherwise hold the decode until a writer came. A descriptor, not a file name, goes to the
    // library, which would read "[...]" at the end of a name as load options.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info{};
    const bool plain = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    VipsSource* source = plain ? vips_source_new_from_descriptor(fd) : nullptr;  // takes a duplicate
    ::close(fd);
    if (!plain) return std::nullopt;
    if (source == nullptr) return failed<RasterImage>();
    const char* loader = vips_foreign_find_load_source(source);
    // Fail on damage, so that a cut-short photograph is not resized with a grey band and saved.
    VipsImage* lazy = loader == nullptr ? nullptr : vips_image_new_from_source(source, "", "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
    // Decoding it whole now brings any damage to light here rather than halfway through a save.
    VipsImage* decoded = lazy == nullptr ? nullptr : vips_image_copy_memory(lazy);
    if (decoded != nullptr) ownBlobs(decoded);
    if (lazy != nullptr) g_object_unref(lazy);
    g_object_unref(source);
    if (decoded == nullptr) return failed<RasterImage>();
    auto pixels = std::make_unique<Pixels>(decoded);
    const char* name = nullptr;
    if (vips_image_get_typeof(decoded, VIPS_META_LOADER) != 0 && vips_image_get_string(decoded, VIPS_META_LOADER, &name) == 0) pixels->loader = name;
    return RasterImage(std::move(pixels));
}

std::int64_t RasterImage::width() const {
    return vips_image_get_width(pixels_->image);
}

std::int64_t RasterImage::height() const {
    return vips_image_get_height(pixels_->image);
}

std::optional<RasterImage> RasterImage::resized(std::int64_t width, std::int64_t height) const {
    if (width < 1 || height < 1 || width > VIPS_MAX_COORD || height > VIPS_MAX_COORD) return std::nullopt;
    VipsImage* const in = pixels_->image;
    VipsSteps steps(in);
    // Resampling colour next to transparent pixels would pull in the colour hidden under them.
    const bool alpha = vips_image_hasalpha(in);
    const double horizontal = static_cast<double>(width) / in->Xsize, vertical = static_cast<double>(height) / in->Ysize;
    const bool done =
        (!alpha || steps.run([](VipsImage* from, VipsImage** out) { return vips_premultiply(from, out, nullptr); })) &&
        steps.run([&](VipsImage* from, VipsImage** out) {
            return vips_resize(from, out, horizontal, "vscale", vertical, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
        }) &&
        (!alpha || steps.run([](VipsImage* from, VipsImage** out) { return vips_unpremultiply(from, out, nullptr); })) &&
        steps.run([&](VipsImage* from, VipsImage** out) { return vips_cast(from, out, in->BandFmt, nullptr); });
    if (!done) return failed<RasterImage>();
    VipsImage* const work = steps.current();
    if (work->Xsize != width || work->Ysize != height) return failed<RasterImage>();
    VipsImage* resampled = vips_image_copy_memory(work);
    if (resampled == nullptr) return failed<RasterImage>();
    // One frame of a GIF or page of a TIFF was decoded; the old page height would make a saver cut
    // the new image into pages again.
    vips_image_remove(resampled, VIPS_META_PAGE_HEIGHT);
    vips_image_remove(resampled, VIPS_META_N_PAGES);
    auto pixels = std::make_unique<Pixels>(resampled);
    pixels->loader = pixels_->loader;
    return RasterImage(std::move(pixels));
}

std::optional<std::string> RasterImage::encoded(ImageFormat format) const {
    VipsImage* const image = pixels_->image;
    void* buffer = nullptr;
    std::size_t length = 0;
    int status = -1;
    switch (format) {
    case ImageFormat::jpeg: status = vips_jpegsave_buffer(image, &buffer, &length, "Q", 90, nullptr); break;
    case ImageFormat::png: status = vips_pngsave_buffer(image, &buffer, &length, nullptr); break;
    case ImageFormat::tiff: status = vips_tiffsave_buffer(image, &buffer, &length, nullptr); break;
    case ImageFormat::gif: status = vips_gifsave_buffer(image, &buffer, &length, nullptr); break;
    }
    if (status != 0) return failed<std::string>();
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

}  // namespace kestrune
