/*
 * Builds a WAV file and a PDF byte by byte in memory and writes each out in one go. The WAV is
 * then reopened by TagLib to add tags, so it must be complete on disk first; the PDF carries its
 * texts from the start, and its cross-reference table comes from the offsets noted as the objects
 * are appended.
 */
#include "fakes/media_files.h"

#include <fstream>
#include <stdexcept>

#include <taglib/tag.h>
#include <taglib/wavfile.h>

namespace kestrune {
namespace {

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

void appendLittleEndian(std::string& bytes, std::uint32_t value, int width) {
    // Lowest byte first: 8000 (0x1F40) in four bytes becomes 40 1F 00 00.
    for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string pdfLiteral(const std::string& text) {
    std::string literal = "(";
    for (const char c : text) {
        // These characters delimit or escape in a PDF literal, so a(b becomes (a\(b).
        if (c == '(' || c == ')' || c == '\\') literal += '\\';
        literal += c;
    }
    return literal + ")";
}

}  // namespace

void MediaFiles::writeTaggedWav(const std::filesystem::path& file, const std::string& artist, const std::string& title, unsigned year) {
    const std::string samples(16, '\x80');  // silence in 8-bit PCM
    std::string bytes = "RIFF";
    // The RIFF size leaves out the file's first 8 bytes: 4 + 8 + 16 + 8 + 16 = 52 for a file of
    // 60.
    appendLittleEndian(bytes, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + samples.size()), 4);
    bytes += "WAVEfmt ";
    appendLittleEndian(bytes, 16, 4);
    appendLittleEndian(bytes, 1, 2);     // PCM
    appendLittleEndian(bytes, 1, 2);     // one channel
    appendLittleEndian(bytes, 8000, 4);  // samples per second
    appendLittleEndian(bytes, 8000, 4);  // bytes per second
    appendLittleEndian(bytes, 1, 2);     // block alignment
    appendLittleEndian(bytes, 8, 2);     // bits per sample
    bytes += "data";
    appendLittleEndian(bytes, static_cast<std::uint32_t>(samples.size()), 4);
    bytes += samples;
    writeBytes(file, bytes);

    TagLib::RIFF::WAV::File wav(file.c_str());
    if (!wav.isValid() || !wav.tag()) throw std::runtime_error("cannot open " + file.string() + " for tagging");
    // Without the explicit encoding TagLib would read the bytes as Latin-1.
    if (!artist.empty()) wav.tag()->setArtist(TagLib::String(artist, TagLib::String::UTF8));
    if (!title.empty()) wav.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
    wav.tag()->setYear(year);
    if (!wav.save()) throw std::runtime_error("cannot tag " + file.string());
}

void MediaFiles::writePdf(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& info) {
    std::string dictionary = "<<";
    // Keys go in as they are, so each must already be a valid PDF name.
    for (const auto& [key, text] : info) dictionary += " /" + key + " " + pdfLiteral(text);
    dictionary += " >>";
    // The position gives the object number, counted from 1, and the references 2 0 R, 3 0 R and
    // /Info 4 0 R depend on it.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        dictionary,
    };
    std::string bytes = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended; the first is 9, the length of the header line.
        offsets.push_back(bytes.size());
        bytes += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = bytes.size();
    bytes += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        const std::string digits = std::to_string(offset);
        // Each entry must be exactly 20 bytes, so 9 is padded to 0000000009.
        bytes += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    bytes += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 4 0 R >>\n";
    bytes += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    writeBytes(file, bytes);
}

}  // namespace kestrune
