#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace kestrune {

// Joins the pages of PDF files into one new document, in the order they are appended. The files
// are read, never changed, and must stay in place until bytes() has been taken.
class PdfJoiner {
public:
    PdfJoiner();
    ~PdfJoiner();
    PdfJoiner(const PdfJoiner&) = delete;
    PdfJoiner& operator=(const PdfJoiner&) = delete;

    // Appends every page of the file that can be read, skipping damaged ones. False, with nothing
    // appended, when the file cannot be opened as a PDF (missing, not a PDF, beyond repair).
    [[nodiscard]] bool append(const std::filesystem::path& pdf);
    std::int64_t pages() const;
    // The joined document as a PDF file. Throws KestruneError when it cannot be written.
    std::string bytes();

private:
    struct Documents;
    std::unique_ptr<Documents> documents_;
};

}  // namespace kestrune
