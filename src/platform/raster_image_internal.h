#pragma once

#include <string>

#include <vips/vips.h>

#include "platform/raster_image.h"

// What the platform's other image code needs of a decoded image: the library's own image.
namespace kestrune {

// Owns one reference to a libvips image.
struct RasterImage::Pixels {
    explicit Pixels(VipsImage* owned) : image(owned) {}
    ~Pixels() { g_object_unref(image); }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    VipsImage* image;
    std::string loader;                             // the loader that decoded it ("jpegload_source"); may be empty
};

const RasterImage::Pixels& rasterPixels(const RasterImage& image);

// A chain of libvips operations from one image: each step reads the current image and leaves its
// result as the new current one. The images made on the way are dropped with the chain.
class VipsSteps {
public:
    explicit VipsSteps(VipsImage* start) : owner_(vips_image_new()), current_(start) {}
    ~VipsSteps() { g_object_unref(owner_); }
    VipsSteps(const VipsSteps&) = delete;
    VipsSteps& operator=(const VipsSteps&) = delete;

    // Runs `operation(current, &out)`, which answers 0 on success as libvips does; false, leaving
    // the current image, when it fails.
    template <class Operation>
    bool run(Operation&& operation) {
        VipsImage* out = nullptr;
        if (operation(current_, &out) != 0) return false;
        vips_object_local(owner_, out);
        current_ = out;
        return true;
    }
    VipsImage* current() const { return current_; }

private:
    VipsImage* owner_;
    VipsImage* current_;
};

// Starts libvips once per process, with its operation cache off; false when it cannot start.
bool startVips();

}  // namespace kestrune
