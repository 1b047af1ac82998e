#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One PDF made of images, a page for each.
namespace kestrune::ImagePdf {

struct Document {
    std::string bytes;                              // the whole PDF file
    std::int64_t pages = 0;                         // the images drawn
};

// A PDF with one page for each image that decodes, in the given order: each page's media box is the
// image's stored pixel size at one point per pixel, from (0, 0), and the image fills it. JPEG data
// goes into the PDF as it is, not decoded and compressed again. Images that cannot be decoded leave
// no page. None when no page was drawn or the document cannot be made. Never throws.
std::optional<Document> fromImages(const std::vector<std::filesystem::path>& images);

}  // namespace kestrune::ImagePdf
