#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/json_box.h"
#include "platform/kestrune_error.h"

namespace kestrune {

// One paragraph to insert, with its own type.
struct WritingBlock {
    std::string text;
    std::string font;                               // a font name
    double size = 12;                               // in points
    std::string color;                              // a colour word; empty (or unknown): the application's colour stays
    bool operator==(const WritingBlock&) const = default;
};

// The payload of a plan that inserts paragraphs (action "compose").
struct WritingPayload {
    std::string bundleID;                           // the application the plan was made for
    std::vector<WritingBlock> blocks;               // in document order
    bool operator==(const WritingPayload&) const = default;
};

// The payload of the undo record of an insertion.
struct WritingUndoPayload {
    std::string bundleID;
    std::int64_t originalCount = 0;                 // the document's paragraphs before the insertion
    bool filledEmptyTail = false;                   // the first block went into an empty last paragraph
    // The document's paragraphs right after the insertion. When present, the undo refuses to run
    // on a document whose count has changed since, so it never deletes paragraphs the user added;
    // records written without it undo as before. The key is left out when absent.
    std::optional<std::int64_t> finalCount;
    bool operator==(const WritingUndoPayload&) const = default;
};

// One range of characters to restyle. Positions and lengths count characters as the previews
// read the document's text, and go to the application's character ranges unchanged.
struct WritingStyleSlice {
    std::int64_t start = 1;                         // the first character, counted from 1
    std::int64_t span = 0;                          // in characters
    std::string font;                               // the font the range has, which undo sets back
    double size = 12;                               // the point size the range has; apply and undo both set it
    std::string nextFont;                           // the font apply sets
    bool operator==(const WritingStyleSlice&) const = default;
};

// The payload of a plan that restyles ranges (action "styleShare"), and of its undo record: what
// apply changes is exactly what undo sets back.
struct WritingStylePayload {
    std::string bundleID;
    std::string style;                              // the style word the outcome names, such as "Italic"
    std::int64_t total = 0;                         // the document's characters at preview time; only kept for reference
    std::vector<WritingStyleSlice> slices;          // in document order
    bool operator==(const WritingStylePayload&) const = default;
};

// JSON forms: the field names as keys, every key required but "finalCount"; KestruneError on a
// missing or mistyped one.
void to_json(nlohmann::json& out, const WritingBlock& value);
void from_json(const nlohmann::json& in, WritingBlock& value);
void to_json(nlohmann::json& out, const WritingPayload& value);
void from_json(const nlohmann::json& in, WritingPayload& value);
void to_json(nlohmann::json& out, const WritingUndoPayload& value);
void from_json(const nlohmann::json& in, WritingUndoPayload& value);
void to_json(nlohmann::json& out, const WritingStyleSlice& value);
void from_json(const nlohmann::json& in, WritingStyleSlice& value);
void to_json(nlohmann::json& out, const WritingStylePayload& value);
void from_json(const nlohmann::json& in, WritingStylePayload& value);

// The payload bytes of a plan or undo record: the record through JSONBox, or empty bytes when it
// has no JSON form (a size that is not a finite number), which apply and undo then find unreadable.
template <class Record>
std::string payloadBytes(const Record& record) {
    try {
        return JSONBox::encode(record);
    } catch (const KestruneError&) {
        return {};
    }
}

}  // namespace kestrune
