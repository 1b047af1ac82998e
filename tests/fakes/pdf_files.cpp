/*
 * Writes PDFs with cairo, or with qpdf when there are no pages, and reads page boxes and image
 * filters back through qpdf. mediaBoxes turns a failure into an empty answer, while imageFilters
 * lets qpdf's exception reach the caller.
 */
#include "fakes/pdf_files.h"

// Must come before the qpdf headers, which read it.
#define POINTERHOLDER_TRANSITION 4
#include <cairo-pdf.h>
#include <cairo.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <stdexcept>

namespace kestrune {

void PdfFiles::write(const std::filesystem::path& file, const std::vector<std::array<double, 2>>& pageSizes) {
    if (pageSizes.empty()) {
        QPDF empty;
        empty.emptyPDF();
        QPDFWriter writer(empty, file.c_str());
        writer.write();
        return;
    }
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), pageSizes.front()[0], pageSizes.front()[1]);
    cairo_t* context = cairo_create(surface);
    for (const auto& [width, height] : pageSizes) {
        // Must precede any drawing on the page. For a page of 200 by 100 the rectangle starts at
        // (50, 25) and measures 100 by 50.
        cairo_pdf_surface_set_size(surface, width, height);
        cairo_rectangle(context, width / 4, height / 4, width / 2, height / 2);
        cairo_fill(context);
        cairo_show_page(context);
    }
    cairo_destroy(context);
    cairo_surface_finish(surface);
    // Read after finishing, which writes out the rest of the file, and before the surface is
    // released.
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + file.string());
}

std::optional<std::vector<std::array<double, 4>>> PdfFiles::mediaBoxes(const std::filesystem::path& pdf) {
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processFile(pdf.c_str());
        std::vector<std::array<double, 4>> boxes;
        for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) {
            auto box = page.getMediaBox();
            boxes.push_back({box.getArrayItem(0).getNumericValue(), box.getArrayItem(1).getNumericValue(),
                             box.getArrayItem(2).getNumericValue(), box.getArrayItem(3).getNumericValue()});
        }
        return boxes;
    } catch (const std::exception&) {               // not a PDF: that is the answer asked for
        return std::nullopt;
    }
}

std::vector<std::vector<std::string>> PdfFiles::imageFilters(const std::filesystem::path& pdf) {
    QPDF document;
    document.processFile(pdf.c_str());
    std::vector<std::vector<std::string>> filters;
    for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) {
        // Added before the images are looked at, so a page without any still has its empty list
        // and the positions match the pages.
        auto& names = filters.emplace_back();
        for (auto [name, image] : page.getImages()) {
            auto filter = image.getDict().getKey("/Filter");
            // A chain of filters or a missing one is not a name and is given as PDF text, such as
            // null.
            names.push_back(filter.isName() ? filter.getName() : filter.unparse());
        }
    }
    return filters;
}

}  // namespace kestrune
