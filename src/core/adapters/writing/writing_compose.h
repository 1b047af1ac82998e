#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/adapters/writing/writing_app.h"
#include "core/adapters/writing/writing_payloads.h"
#include "core/model/turn.h"

namespace kestrune {

struct ApplicationHosts;
struct HostContext;

// One sampled paragraph of a document: its font name and point size, and its first 80 characters.
struct TypeSample {
    std::string font;
    double size = 12;
    std::string text;
    bool operator==(const TypeSample&) const = default;
};

// The two types a document already uses: one for a title, one for the paragraphs.
struct DocumentType {
    TypeSample title;
    TypeSample body;
    bool operator==(const DocumentType&) const = default;

    // The types of the samples that have a font name and a finite size above 0 (all of them
    // Helvetica 12 when none has): the body is the first sample of the most frequent font and
    // whole size (the one met first among equally frequent ones), the title the first sample of
    // the largest size, unless that is at most half a point larger than the body's, when the body
    // stands for both.
    static DocumentType resolve(const std::vector<TypeSample>& samples);
};

// The essay draft's second half: the topic finder lives with the planner, below the adapters.
namespace EssayDraft {

// Four blocks about the topic ("this subject" when it is empty): the topic with its first
// character upper-cased as a title in the title type, then three fixed paragraphs in the body
// type, none with a colour.
std::vector<WritingBlock> blocks(std::string_view topic, const DocumentType& type);

}  // namespace EssayDraft

namespace WritingAdapter {

// The framed script that answers "OK" and then one row per non-empty paragraph (font name, size
// and its first 80 characters, split by the separator), at most 41 rows; one row of the whole
// text's font and size with no text when no paragraph has any.
std::string sampleScript(WritingApp app);
// The samples of a reply's rows; a row with fewer than two fields or whose size is not a number
// is skipped. Never throws.
std::vector<TypeSample> samples(std::string_view rows);
// The proposal of a titled draft about the argument "topic" (else the document's own first
// words) in the type the front document already uses, or a failure. Never throws.
Turn composePreview(const std::map<std::string, std::string>& arguments, const HostContext& context, const ApplicationHosts& hosts);

}  // namespace WritingAdapter
}  // namespace kestrune
