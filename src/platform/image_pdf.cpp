/*
 * Builds a PDF in memory by letting cairo write it piece by piece into the string of the result.
 * Each path is decoded to a RasterImage, converted by libvips to packed bytes, repacked into a
 * cairo image surface and painted on a page of its own. JPEG bytes may be attached to that surface
 * so that cairo can embed them in place of the pixels. An image that fails on the way is skipped
 * before its page begins, while an error on the context or the PDF surface discards the whole
 * document.
 */
#include "platform/image_pdf.h"

#include <cstring>
#include <exception>

#include <cairo-pdf.h>
#include <cairo.h>

#include "platform/files.h"
#include "platform/raster_image.h"
#include "platform/raster_image_internal.h"

namespace kestrune {
namespace {

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (const std::exception&) {               // no exception may cross cairo; it reports the failed write
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The image's pixels as cairo draws them: 8-bit sRGB, premultiplied when it has transparency.
Surface surfaceOf(const RasterImage& image) {
    VipsImage* const in = rasterPixels(image).image;
    const bool alpha = vips_image_hasalpha(in);
    const int bands = alpha ? 4 : 3;
    VipsSteps steps(in);
    // The chain stops at the first step that fails. Premultiplying yields floating-point samples,
    // so the cast to bytes has to follow it; the last step drops bands beyond the 3 or 4 that the
    // copy loop below steps over.
    const bool done =
        steps.run([](VipsImage* from, VipsImage** out) { return vips_colourspace(from, out, VIPS_INTERPRETATION_sRGB, nullptr); }) &&
        (!alpha || steps.run([](VipsImage* from, VipsImage** out) { return vips_premultiply(from, out, nullptr); })) &&
        steps.run([](VipsImage* from, VipsImage** out) { return vips_cast(from, out, VIPS_FORMAT_UCHAR, nullptr); }) &&
        (steps.current()->Bands == bands ||
         steps.run([&](VipsImage* from, VipsImage** out) { return vips_extract_band(from, out, 0, "n", bands, nullptr); }));
    std::size_t size = 0;
    auto* rgba = done ? static_cast<unsigned char*>(vips_image_write_to_memory(steps.current(), &size)) : nullptr;
    if (rgba == nullptr) {
        // libvips gathers messages in a shared buffer, so the text of this failure is cleared
        // before the next image.
        vips_error_clear();
        return nullptr;
    }
    const int width = static_cast<int>(image.width()), height = static_cast<int>(image.height());
    Surface surface(cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        g_free(rgba);
        return nullptr;
    }
    cairo_surface_flush(surface.get());
    unsigned char* rows = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        // The source rows are packed, without padding: with 3 bands and a width of 100, row 2
        // starts at byte 600. Cairo's rows are stepped by its own stride instead. Widening y first
        // keeps the products out of int range limits.
        const unsigned char* from = rgba + static_cast<std::size_t>(y) * width * bands;
        auto* to = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x, from += bands) {
            const std::uint32_t a = alpha ? from[3] : 0xFF;
            // Cairo wants a native-endian 32-bit word with alpha on top: opaque 12 34 56 (hex)
            // becomes 0xFF123456, and pure red at alpha 128, premultiplied to 128, becomes
            // 0x80800000.
            to[x] = a << 24 | std::uint32_t{from[0]} << 16 | std::uint32_t{from[1]} << 8 | from[2];
        }
    }
    g_free(rgba);
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// A JPEG whose colours a PDF reader shows as they are (grey or RGB) goes in as its own bytes.
void passJpegThrough(cairo_surface_t* surface, const RasterImage& image, const std::filesystem::path& file) {
    const auto& pixels = rasterPixels(image);
    // Other band counts, such as the four of a CMYK JPEG, keep the converted sRGB pixels, as does
    // a file that cannot be read again below.
    if (!pixels.loader.starts_with("jpegload") || (pixels.image->Bands != 1 && pixels.image->Bands != 3)) return;
    auto bytes = Files::read(file);
    if (!bytes) return;
    auto* data = static_cast<unsigned char*>(g_malloc(bytes->size()));
    std::memcpy(data, bytes->data(), bytes->size());
    // On success cairo owns the copy and frees it with g_free when done; on failure ownership
    // stays here.
    if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, data, bytes->size(), g_free, data) != CAIRO_STATUS_SUCCESS)
        g_free(data);
}

}  // namespace

std::optional<ImagePdf::Document> ImagePdf::fromImages(const std::vector<std::filesystem::path>& images) {
    if (!startVips()) return std::nullopt;
    // Declared before the surface that writes into it, so that on an early return the surface is
    // destroyed first.
    Document document;
    // Letter size until the first page is sized; no page keeps it.
    Surface pdf(cairo_pdf_surface_create_for_stream(appendTo, &document.bytes, 612, 792));
    if (cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_t* context = cairo_create(pdf.get());
    for (const auto& file : images) {
        const auto image = RasterImage::decode(file);
        if (!image) continue;
        const Surface pixels = surfaceOf(*image);
        if (!pixels) continue;
        passJpegThrough(pixels.get(), *image, file);
        // A page takes its size when it begins, so it is set before anything is drawn on it.
        cairo_pdf_surface_set_size(pdf.get(), static_cast<double>(image->width()), static_cast<double>(image->height()));
        cairo_set_source_surface(context, pixels.get(), 0, 0);
        cairo_paint(context);
        cairo_show_page(context);
        ++document.pages;
    }
    // A cairo context keeps its first error, so one check after the loop covers the drawing of all
    // pages; it must be read before the context is destroyed.
    const bool drawn = cairo_status(context) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(context);
    // Finishing writes the rest of the PDF through appendTo, so the surface's status is checked
    // after it, when a failed last write shows too.
    cairo_surface_finish(pdf.get());
    if (!drawn || cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS || document.pages == 0) return std::nullopt;
    pdf.reset();
    return document;
}

}  // namespace kestrune
