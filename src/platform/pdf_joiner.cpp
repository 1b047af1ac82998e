#include "platform/pdf_joiner.h"

#include "platform/kestrune_error.h"

// qpdf's own smart pointer gives way to the standard one; this says the code is ready for that.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <vector>

namespace kestrune {

struct PdfJoiner::Documents {
    QPDF joined;
    // The appended files stay open: the joined document reads their page contents when it is written.
    std::vector<std::unique_ptr<QPDF>> sources;
    std::int64_t pages = 0;
};

PdfJoiner::PdfJoiner() : documents_(std::make_unique<Documents>()) {
    documents_->joined.emptyPDF();
}

PdfJoiner::~PdfJoiner() = default;

bool PdfJoiner::append(const std::filesystem::path& pdf) {
    if (pdf.native().find('\0') != std::string::npos) return false;
    // Opened without waiting and checked to be a plain file: a pipe in a PDF's place would
    // otherwise hold the join until a writer came.
    const int fd = ::open(pdf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info{};
    FILE* file = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    auto source = std::make_unique<QPDF>();
    source->setSuppressWarnings(true);
    std::vector<QPDFPageObjectHelper> pages;
    try {
        source->processFile(pdf.c_str(), file, true);  // the document owns the file from here
        pages = QPDFPageDocumentHelper(*source).getAllPages();
    } catch (const std::exception&) {               // qpdf reports an unreadable file by throwing; it is a "no"
        return false;
    }
    QPDFPageDocumentHelper joined(documents_->joined);
    for (auto& page : pages) {
        try {
            joined.addPage(page, false);
            ++documents_->pages;
        } catch (const std::exception&) {           // a page whose objects cannot be read is left out
        }
    }
    documents_->sources.push_back(std::move(source));
    return true;
}

std::int64_t PdfJoiner::pages() const {
    return documents_->pages;
}

std::string PdfJoiner::bytes() {
    try {
        QPDFWriter writer(documents_->joined);
        writer.setOutputMemory();
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& error) {
        throw KestruneError(std::string("Kestrune couldn't write the PDF: ") + error.what());
    }
}

}  // namespace kestrune
