#include "core/planning/work_memory.h"

#include "platform/text.h"

#include <set>
#include <utility>
#include <vector>

namespace kestrune {
namespace {

struct OperationClass {
    std::string_view name;
    std::vector<std::string_view> keywords;
};

// Classes and their keywords in the order they are tried; the first keyword found decides, so
// "same size" is seen as alignment before "size" is seen as styling.
const std::vector<OperationClass>& operationClasses() {
    static const std::vector<OperationClass> table{
        {"ALIGN", {"align", "same size", "same width", "same height", "distribute"}},
        {"STYLE", {"italic", "bold", "font", "point", "pt", "style", "typeface", "weight", "size"}},
        {"RENAME", {"rename"}},
        {"REPLACE", {"replace", "substitute"}},
        {"MOVE", {"move", "layer"}},
        {"EXPORT", {"export", "save as"}},
        {"FIND", {"find", "search", "look for"}},
        {"FILTER", {"filter"}},
        {"GROUP", {"group"}},
        {"SORT", {"sort"}},
        {"SELECT", {"select"}},
        {"TRANSFORM", {"rotate", "scale", "transform", "resize"}},
        {"VALIDATE", {"check", "verify", "validate", "missing"}},
        {"COMPARE", {"compare", "difference", "diff"}},
        {"ORGANIZE", {"clean", "tidy", "organize", "arrange"}},
    };
    return table;
}

}  // namespace

std::string WorkMemory::operation(std::string_view request) {
    const auto lowered = Text::lower(request);
    const auto found = Text::words(lowered);
    const std::set<std::string, std::less<>> words(found.begin(), found.end());
    for (const auto& kind : operationClasses()) {
        for (const auto keyword : kind.keywords) {
            // A phrase is looked for anywhere in the request; a single keyword must be a whole word,
            // so "resize" is not "size" and "layers" is not "layer".
            const bool phrase = keyword.find(' ') != std::string_view::npos;
            if (phrase ? lowered.find(keyword) != std::string::npos : words.contains(keyword))
                return std::string(kind.name);
        }
    }
    return "CHANGE";
}

}  // namespace kestrune
