#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The records an InDesign change carries: each plan action's payload, written by the proposal and
// read back by apply, and UndoRows, the payload of every undo record of the adapter. They are the
// only state that crosses from preview to apply and from apply to undo. Every field is required:
// reading throws KestruneError on a missing key, a null, or a value of the wrong type (a fraction
// in a whole-number field, a number in a text field); keys a record does not have are ignored.
namespace kestrune {

// One caption paragraph whose point size is to change.
struct CaptionItem {
    std::int64_t story = 0;                         // the story's place among the document's stories, from 1, as read
    std::int64_t paragraph = 0;                     // the paragraph's place in that story, from 1
    double size = 0;                                // its point size when it was read
    std::string style;                              // the name of its paragraph style
    bool operator==(const CaptionItem&) const = default;
};

// Action "captions".
struct CaptionPayload {
    double size = 0;                                // the point size the captions are to get
    std::vector<CaptionItem> items;                 // in the order read
    bool operator==(const CaptionPayload&) const = default;
};

// Action "fill".
struct InDesignFillPayload {
    std::int64_t pages = 0;                         // the number of pages to fill
    std::vector<std::string> chunks;                // the text of each page, in page order
    bool italicizeNames = false;                    // whether people's names are italicised after the fill
    std::vector<std::string> names;                 // the names for that step; empty when it does not run
    bool operator==(const InDesignFillPayload&) const = default;
};

// Action "placeImages".
struct PlaceImagesPayload {
    std::string folder;                             // the folder as the request named it
    std::vector<std::string> paths;                 // the image files' full paths, in placing order
    bool operator==(const PlaceImagesPayload&) const = default;
};

// Action "font": both names as InDesign reported them.
struct FontPayload {
    std::string from;                               // the full name of the font to replace
    std::string to;                                 // the full name of the font to apply
    std::int64_t count = 0;                         // the text ranges found in the source font
    bool operator==(const FontPayload&) const = default;
};

// Action "italicize".
struct NamePayload {
    std::vector<std::string> names;                 // the people's names to italicise
    bool operator==(const NamePayload&) const = default;
};

// Action "bold".
struct PhrasePayload {
    std::string phrase;                             // the phrase whose occurrences are made bold
    bool operator==(const PhrasePayload&) const = default;
};

// Action "dates".
struct StylePayload {
    std::vector<std::string> phrases;               // the dates to style
    std::string style;                              // the font style to give them
    bool operator==(const StylePayload&) const = default;
};

// Action "applyStyle".
struct ApplyStylePayload {
    std::string find;                               // the text whose occurrences get the style
    std::string style;                              // the name of the style to apply
    std::string kind;                               // "paragraph" or "character"
    bool operator==(const ApplyStylePayload&) const = default;
};

// Action "styleShare".
struct StyleSharePayload {
    std::string style;                              // the font style to apply
    std::int64_t percent = 0;                       // the share of the text, in percent
    std::string side;                               // "start" or "end": where the share is taken from
    std::int64_t total = 0;                         // the document's characters when it was measured
    std::vector<std::string> rows;                  // the measured ranges, as measure rows
    bool operator==(const StyleSharePayload&) const = default;
};

// Action "replaceText".
struct ReplacePayload {
    std::string find;                               // the text to replace
    std::string replacement;                        // the text to put in its place
    bool operator==(const ReplacePayload&) const = default;
};

// The payload of every undo record of the adapter: the change script's undo rows, in the order it
// wrote them.
struct UndoRows {
    std::vector<std::string> rows;
    bool operator==(const UndoRows&) const = default;
};

void to_json(nlohmann::json& out, const CaptionItem& value);
void from_json(const nlohmann::json& in, CaptionItem& value);
void to_json(nlohmann::json& out, const CaptionPayload& value);
void from_json(const nlohmann::json& in, CaptionPayload& value);
void to_json(nlohmann::json& out, const InDesignFillPayload& value);
void from_json(const nlohmann::json& in, InDesignFillPayload& value);
void to_json(nlohmann::json& out, const PlaceImagesPayload& value);
void from_json(const nlohmann::json& in, PlaceImagesPayload& value);
void to_json(nlohmann::json& out, const FontPayload& value);
void from_json(const nlohmann::json& in, FontPayload& value);
void to_json(nlohmann::json& out, const NamePayload& value);
void from_json(const nlohmann::json& in, NamePayload& value);
void to_json(nlohmann::json& out, const PhrasePayload& value);
void from_json(const nlohmann::json& in, PhrasePayload& value);
void to_json(nlohmann::json& out, const StylePayload& value);
void from_json(const nlohmann::json& in, StylePayload& value);
void to_json(nlohmann::json& out, const ApplyStylePayload& value);
void from_json(const nlohmann::json& in, ApplyStylePayload& value);
void to_json(nlohmann::json& out, const StyleSharePayload& value);
void from_json(const nlohmann::json& in, StyleSharePayload& value);
void to_json(nlohmann::json& out, const ReplacePayload& value);
void from_json(const nlohmann::json& in, ReplacePayload& value);
void to_json(nlohmann::json& out, const UndoRows& value);
void from_json(const nlohmann::json& in, UndoRows& value);

}  // namespace kestrune
