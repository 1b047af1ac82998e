#include "platform/embedded_metadata.h"

#include <ctime>
#include <memory>
#include <mutex>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <taglib/fileref.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/tstring.h>

#include "platform/file_name.h"
#include "platform/text.h"

namespace kestrune {
namespace {

std::optional<std::string> present(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Both libraries report damaged files on standard error, which belongs to the host program; a damaged
// file is already answered as having no facts.
class SilentTagLog final : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

void silenceLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        static SilentTagLog tagLog;
        TagLib::setDebugListener(&tagLog);
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    });
}

EmbeddedMetadata readAudio(const std::filesystem::path& file) {
    const TagLib::FileRef reference(file.c_str(), false);
    if (reference.isNull() || !reference.file()->isValid() || !reference.tag()) return {};
    const TagLib::Tag& tag = *reference.tag();
    EmbeddedMetadata facts;
    // The property map keeps every artist of a tag that holds several; the plain tag joins them.
    const TagLib::PropertyMap properties = reference.file()->properties();
    for (const auto& artist : properties["ARTIST"]) {
        if (auto text = present(artist.to8Bit(true))) facts.authors.push_back(std::move(*text));
    }
    if (facts.authors.empty()) {
        if (auto text = present(tag.artist().to8Bit(true))) facts.authors.push_back(std::move(*text));
    }
    facts.title = present(tag.title().to8Bit(true));
    if (tag.year() != 0) facts.recordingYear = tag.year();
    return facts;
}

std::optional<std::string> infoText(const poppler::document& document, const char* key) {
    const poppler::byte_array utf8 = document.info_key(key).to_utf8();
    return present(std::string(utf8.begin(), utf8.end()));
}

EmbeddedMetadata readPdf(const std::filesystem::path& file) {
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document || document->is_locked()) return {};
    EmbeddedMetadata facts;
    if (auto author = infoText(*document, "Author")) facts.authors.push_back(std::move(*author));
    facts.creator = infoText(*document, "Creator");
    facts.title = infoText(*document, "Title");
    // poppler answers -1 for a date that is missing or that it cannot read.
    const std::time_t created = document->info_date_t("CreationDate");
    if (created != static_cast<std::time_t>(-1)) facts.creationDate = std::chrono::system_clock::from_time_t(created);
    return facts;
}

}  // namespace

EmbeddedMetadata EmbeddedMetadata::read(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return {};
    silenceLibraries();
    try {
        if (Text::lower(FileName::split(FileName::last(file)).extension) == "pdf") return readPdf(file);
        return readAudio(file);
    } catch (const std::exception&) {
        // Neither library is meant to throw on a damaged file, but an allocation for a huge bogus
        // frame can; a file that cannot be read has no facts.
        return {};
    }
}

}  // namespace kestrune
