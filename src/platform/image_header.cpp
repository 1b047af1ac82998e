#include "platform/image_header.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {
namespace {

using ImageHeader::PixelSize;

// Reads pieces of one open file at given offsets. Every read is bounded by the file's size, so a
// header that claims more than the file holds ends the search instead of a long read.
class Source {
public:
    explicit Source(const std::filesystem::path& file) {
        if (file.native().find('\0') != std::string::npos) return;
        // Without waiting: a pipe in an image's place would otherwise hold the open until a writer came.
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info{};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<std::uint64_t>(info.st_size);
    }
    ~Source() {
        if (fd_ >= 0) ::close(fd_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    std::uint64_t size() const { return size_; }

    // Exactly `count` bytes from `offset`, or none when the file ends first or cannot be read.
    std::optional<std::string> bytes(std::uint64_t offset, std::uint64_t count) const {
        if (offset > size_ || count > size_ - offset) return std::nullopt;
        std::string out(static_cast<std::size_t>(count), '\0');
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t read = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (read < 0 && errno == EINTR) continue;
            if (read <= 0) return std::nullopt;
            done += static_cast<std::size_t>(read);
        }
        return out;
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint64_t littleEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

PixelSize sized(std::uint64_t width, std::uint64_t height) {
    return {static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)};
}

// The signature, then the IHDR chunk (Apple's optimised PNGs put a CgBI chunk before it).
std::optional<PixelSize> png(const Source& source) {
    std::uint64_t at = 8;
    for (int chunk = 0; chunk < 2; ++chunk) {
        const auto header = source.bytes(at, 16);
        if (!header) return std::nullopt;
        const auto type = header->substr(4, 4);
        if (type == "IHDR") return sized(bigEndian(*header, 8, 4), bigEndian(*header, 12, 4));
        if (type != "CgBI") return std::nullopt;
        at += 12 + bigEndian(*header, 0, 4);
    }
    return std::nullopt;
}

bool isStartOfFrame(unsigned char marker) {
    // SOF0 to SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The markers in order, each segment skipped by its length, until the first frame header. A
// thumbnail's frame inside an APP1 segment is skipped with it.
std::optional<PixelSize> jpeg(const Source& source) {
    std::uint64_t at = 2;
    for (;;) {
        const auto marker = source.bytes(at, 2);
        if (!marker || static_cast<unsigned char>((*marker)[0]) != 0xFF) return std::nullopt;
        const auto code = static_cast<unsigned char>((*marker)[1]);
        if (code == 0xFF) {                         // fill byte before a marker
            ++at;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // markers without a segment
            at += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) return std::nullopt;  // the image or its data began without a frame
        const auto length = source.bytes(at + 2, 2);
        if (!length) return std::nullopt;
        const std::uint64_t segment = bigEndian(*length, 0, 2);
        if (segment < 2) return std::nullopt;
        if (isStartOfFrame(code)) {
            const auto frame = source.bytes(at + 4, 5);
            if (!frame || segment < 7) return std::nullopt;
            return sized(bigEndian(*frame, 3, 2), bigEndian(*frame, 1, 2));
        }
        at += 2 + segment;
    }
}

// The logical screen, which every frame is drawn onto.
std::optional<PixelSize> gif(std::string_view head) {
    return sized(littleEndian(head, 6, 2), littleEndian(head, 8, 2));
}

std::optional<PixelSize> bmp(const Source& source) {
    const auto header = source.bytes(14, 12);
    if (!header) return std::nullopt;
    const std::uint64_t size = littleEndian(*header, 0, 4);
    if (size == 12) return sized(littleEndian(*header, 4, 2), littleEndian(*header, 6, 2));  // the old OS/2 header
    if (size < 16) return std::nullopt;
    const auto width = static_cast<std::int32_t>(littleEndian(*header, 4, 4));
    const auto height = static_cast<std::int32_t>(littleEndian(*header, 8, 4));  // negative: rows run top down
    if (width < 0 || height == INT32_MIN) return std::nullopt;
    return PixelSize{width, std::abs(height)};
}

// ImageWidth (256) and ImageLength (257) of the first directory, in a classic or a big TIFF.
std::optional<PixelSize> tiff(const Source& source, bool little, bool big) {
    const auto number = [little](std::string_view bytes, std::size_t at, std::size_t count) {
        return little ? littleEndian(bytes, at, count) : bigEndian(bytes, at, count);
    };
    const auto start = source.bytes(0, 16);
    if (!start) return std::nullopt;
    const std::uint64_t directory = big ? number(*start, 8, 8) : number(*start, 4, 4);
    const std::size_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, valueAt = big ? 12 : 8;
    const auto count = source.bytes(directory, countBytes);
    if (!count) return std::nullopt;
    const std::uint64_t entries = number(*count, 0, countBytes);
    const auto table = source.bytes(directory + countBytes, entries * entryBytes);
    if (!table) return std::nullopt;
    std::optional<std::uint64_t> width, height;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::size_t entry = static_cast<std::size_t>(i * entryBytes);
        const auto tag = number(*table, entry, 2);
        if (tag != 256 && tag != 257) continue;
        std::optional<std::uint64_t> value;
        switch (number(*table, entry + 2, 2)) {     // the field type: SHORT, LONG or LONG8
        case 3: value = number(*table, entry + valueAt, 2); break;
        case 4: value = number(*table, entry + valueAt, 4); break;
        case 16: if (big) value = number(*table, entry + valueAt, 8); break;
        default: break;
        }
        (tag == 256 ? width : height) = value;
    }
    if (!width || !height) return std::nullopt;
    return sized(*width, *height);
}

// The first chunk after "WEBP" says which of the three encodings follows.
std::optional<PixelSize> webp(const Source& source) {
    const auto chunk = source.bytes(12, 8 + 10);
    if (!chunk) return std::nullopt;
    const auto type = chunk->substr(0, 4);
    const std::string_view data = std::string_view(*chunk).substr(8);
    if (type == "VP8 ") {
        if (data.substr(3, 3) != "\x9D\x01\x2A") return std::nullopt;
        return sized(littleEndian(data, 6, 2) & 0x3FFF, littleEndian(data, 8, 2) & 0x3FFF);
    }
    if (type == "VP8L") {
        if (static_cast<unsigned char>(data[0]) != 0x2F) return std::nullopt;
        const std::uint64_t bits = littleEndian(data, 1, 4);
        return sized((bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1);
    }
    if (type == "VP8X") return sized(littleEndian(data, 4, 3) + 1, littleEndian(data, 7, 3) + 1);
    return std::nullopt;
}

// One box of an ISO media file: its type and where its contents lie within the bytes given.
struct Box {
    std::string_view type;
    std::string_view contents;
};

// The boxes that follow one another in `bytes`; a box that runs past the end stops the list.
std::vector<Box> boxes(std::string_view bytes) {
    std::vector<Box> found;
    std::size_t at = 0;
    while (bytes.size() - at >= 8) {
        std::uint64_t size = bigEndian(bytes, at, 4);
        std::size_t header = 8;
        if (size == 1) {
            if (bytes.size() - at < 16) break;
            size = bigEndian(bytes, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        if (size < header || size > bytes.size() - at) break;
        found.push_back({bytes.substr(at + 4, 4), bytes.substr(at + header, static_cast<std::size_t>(size) - header)});
        at += static_cast<std::size_t>(size);
    }
    return found;
}

std::optional<std::string_view> child(std::string_view bytes, std::string_view type) {
    for (const auto& box : boxes(bytes))
        if (box.type == type) return box.contents;
    return std::nullopt;
}

bool isHeicBrand(std::string_view brand) {
    static constexpr std::array<std::string_view, 8> brands{"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"};
    for (const auto known : brands)
        if (brand == known) return true;
    return false;
}

// A HEIF file whose brands say HEVC-coded images (the generic "mif1" and "msf1" also carry AVIF,
// so with those a HEVC brand must be among the compatible ones).
bool isHeic(std::string_view ftyp) {
    if (ftyp.size() < 8) return false;
    const auto major = ftyp.substr(0, 4);
    if (isHeicBrand(major)) return true;
    if (major != "mif1" && major != "msf1") return false;
    for (std::size_t at = 8; at + 4 <= ftyp.size(); at += 4)
        if (isHeicBrand(ftyp.substr(at, 4))) return true;
    return false;
}

// The primary item's "ispe" property, turned by its "irot" property as the decoder turns it.
std::optional<PixelSize> heicSize(std::string_view meta) {
    if (meta.size() < 4) return std::nullopt;
    meta.remove_prefix(4);                          // the version and flags of the full box
    const auto pitm = child(meta, "pitm");
    const auto iprp = child(meta, "iprp");
    if (!pitm || pitm->size() < 6 || !iprp) return std::nullopt;
    const std::uint64_t primary = (*pitm)[0] == 0 ? bigEndian(*pitm, 4, 2) : (pitm->size() < 8 ? 0 : bigEndian(*pitm, 4, 4));
    const auto ipco = child(*iprp, "ipco");
    if (!ipco) return std::nullopt;
    const auto properties = boxes(*ipco);

    std::optional<PixelSize> size;
    bool turned = false;
    for (const auto& ipma : boxes(*iprp)) {
        if (ipma.type != "ipma" || ipma.contents.size() < 8) continue;
        const std::string_view table = ipma.contents;
        const bool wideIds = table[0] != 0, wideIndexes = (static_cast<unsigned char>(table[3]) & 1) != 0;
        const std::uint64_t entries = bigEndian(table, 4, 4);
        std::size_t at = 8;
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::size_t idBytes = wideIds ? 4 : 2;
            if (table.size() - at < idBytes + 1) return std::nullopt;
            const std::uint64_t item = bigEndian(table, at, idBytes);
            const std::size_t associations = static_cast<unsigned char>(table[at + idBytes]);
            at += idBytes + 1;
            const std::size_t indexBytes = wideIndexes ? 2 : 1;
            if (table.size() - at < associations * indexBytes) return std::nullopt;
            for (std::size_t a = 0; a < associations; ++a, at += indexBytes) {
                if (item != primary) continue;
                const std::uint64_t index = bigEndian(table, at, indexBytes) & (wideIndexes ? 0x7FFF : 0x7F);
                if (index == 0 || index > properties.size()) continue;  // 0: no property
                const auto& property = properties[index - 1];
                if (property.type == "ispe" && property.contents.size() >= 12 && !size)
                    size = sized(bigEndian(property.contents, 4, 4), bigEndian(property.contents, 8, 4));
                if (property.type == "irot" && !property.contents.empty())
                    turned = (static_cast<unsigned char>(property.contents[0]) & 1) != 0;  // 90° or 270°
            }
        }
    }
    if (size && turned) return PixelSize{size->height, size->width};
    return size;
}

// The top-level boxes, read one header at a time, until the "meta" box.
std::optional<PixelSize> heic(const Source& source) {
    constexpr std::uint64_t largestMeta = 16 << 20;  // item tables of large grids stay far below this
    std::uint64_t at = 0;
    bool first = true;
    while (at < source.size()) {
        const auto header = source.bytes(at, 8);
        if (!header) return std::nullopt;
        std::uint64_t size = bigEndian(*header, 0, 4), skip = 8;
        if (size == 1) {
            const auto large = source.bytes(at + 8, 8);
            if (!large) return std::nullopt;
            size = bigEndian(*large, 0, 8);
            skip = 16;
        } else if (size == 0) {
            size = source.size() - at;
        }
        if (size < skip) return std::nullopt;
        const auto type = header->substr(4, 4);
        if (first || type == "meta") {
            if (size - skip > largestMeta) return std::nullopt;
            const auto contents = source.bytes(at + skip, size - skip);
            if (!contents) return std::nullopt;
            if (first && (type != "ftyp" || !isHeic(*contents))) return std::nullopt;
            if (type == "meta") return heicSize(*contents);
        }
        first = false;
        at += size;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PixelSize> ImageHeader::pixelSize(const std::filesystem::path& file) {
    const Source source(file);
    const auto head = source.bytes(0, 12);
    if (!head) return std::nullopt;
    const std::string_view start = *head;
    if (start.starts_with("\x89PNG\r\n\x1A\n")) return png(source);
    if (start.starts_with("\xFF\xD8")) return jpeg(source);
    if (start.starts_with("GIF87a") || start.starts_with("GIF89a")) return gif(start);
    if (start.starts_with("BM")) return bmp(source);
    if (start.starts_with(std::string_view("II*\0", 4))) return tiff(source, true, false);
    if (start.starts_with(std::string_view("MM\0*", 4))) return tiff(source, false, false);
    if (start.starts_with(std::string_view("II+\0\x08\0\0\0", 8))) return tiff(source, true, true);
    if (start.starts_with(std::string_view("MM\0+\0\x08\0\0", 8))) return tiff(source, false, true);
    if (start.starts_with("RIFF") && start.substr(8, 4) == "WEBP") return webp(source);
    if (start.substr(4, 4) == "ftyp") return heic(source);
    return std::nullopt;
}

}  // namespace kestrune
