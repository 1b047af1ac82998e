#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The payloads of the Finder adapter's plans and undo records. Paths are absolute paths as plain
// texts. Each is written by JSONBox (keys sorted) and read back strictly: every field is required
// except MovePayload's createDirectory and the `written` identities, which records made before they
// were kept lack.
namespace kestrune::FinderAdapter {

// One move of one item.
struct PathPair {
    std::string from;
    std::string to;
    bool operator==(const PathPair&) const = default;
};

// The moves of a rename, collect or organize, in the order they are made.
struct MovePayload {
    std::vector<PathPair> moves;
    std::vector<std::string> skipped;               // names the preview left alone; kept for the record only
    std::optional<std::string> createDirectory;     // a folder made before the moves and removed on undo when
                                                    // empty; collect only, and its key is left out when absent
    bool operator==(const MovePayload&) const = default;
};

// What the adapter wrote at a path: the size and the lower-case hexadecimal SHA-256 of the bytes.
// An undo takes back only a file that still holds exactly these bytes; anything else there is the
// user's newer work.
struct WrittenFile {
    std::int64_t size = 0;
    std::string sha256;
    bool operator==(const WrittenFile&) const = default;
};

// The inputs of a combine or images-to-PDF change, in page order, and the PDF to write.
struct CombinePayload {
    std::vector<std::string> inputs;
    std::string output;
    std::optional<WrittenFile> written = std::nullopt;  // the PDF the apply wrote: undo records only; key left out when absent
    bool operator==(const CombinePayload&) const = default;
};

// One resized image, its pixel size before and after.
struct ResizeChange {
    std::string path;
    std::int64_t fromWidth = 0;
    std::int64_t fromHeight = 0;
    std::int64_t toWidth = 0;
    std::int64_t toHeight = 0;
    std::optional<WrittenFile> written = std::nullopt;  // the image the apply wrote: undo records only; key left out when absent
    bool operator==(const ResizeChange&) const = default;
};

struct ResizePayload {
    std::vector<ResizeChange> changes;
    bool operator==(const ResizePayload&) const = default;
};

// The payload bytes of a plan or undo record read as each record; none when they are not that
// record (not JSON, a field missing or of the wrong type). Never throws.
std::optional<MovePayload> readMovePayload(std::string_view bytes);
std::optional<CombinePayload> readCombinePayload(std::string_view bytes);
std::optional<ResizePayload> readResizePayload(std::string_view bytes);
std::optional<WrittenFile> readWrittenFile(std::string_view bytes);

// Reading throws KestruneError on a missing or mistyped field.
void to_json(nlohmann::json& out, const PathPair& value);
void from_json(const nlohmann::json& in, PathPair& value);
void to_json(nlohmann::json& out, const MovePayload& value);
void from_json(const nlohmann::json& in, MovePayload& value);
void to_json(nlohmann::json& out, const WrittenFile& value);
void from_json(const nlohmann::json& in, WrittenFile& value);
void to_json(nlohmann::json& out, const CombinePayload& value);
void from_json(const nlohmann::json& in, CombinePayload& value);
void to_json(nlohmann::json& out, const ResizeChange& value);
void from_json(const nlohmann::json& in, ResizeChange& value);
void to_json(nlohmann::json& out, const ResizePayload& value);
void from_json(const nlohmann::json& in, ResizePayload& value);

}  // namespace kestrune::FinderAdapter
