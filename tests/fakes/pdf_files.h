#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Real PDFs for tests, drawn with cairo and read back with qpdf, apart from the code under test.
// Each throws std::runtime_error (or qpdf's own exception) when it cannot do its work. Compiled as
// C++17, as qpdf's headers are (see CMakeLists.txt), so this header keeps to C++17.
namespace kestrune::PdfFiles {

// A PDF with one page of each given width and height in points, drawn by cairo; with no sizes, a
// PDF of no pages, written by qpdf.
void write(const std::filesystem::path& file, const std::vector<std::array<double, 2>>& pageSizes);
// Each page's media box as qpdf reads it (x0, y0, x1, y1); none when the file is not a PDF.
std::optional<std::vector<std::array<double, 4>>> mediaBoxes(const std::filesystem::path& pdf);
// The filter of each image drawn on each page ("/DCTDecode", "/FlateDecode"), page by page.
std::vector<std::vector<std::string>> imageFilters(const std::filesystem::path& pdf);

}  // namespace kestrune::PdfFiles
