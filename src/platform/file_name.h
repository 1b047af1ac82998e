#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// How a file name splits into its parts, one rule for every caller that looks at extensions or
// numbers a name apart ("Combined 2.pdf").
namespace kestrune::FileName {

struct Parts {
    std::string base;                               // the name without its extension and period
    std::string extension;                          // without the period; empty when the name has none
    bool operator==(const Parts&) const = default;
};

// The extension is what follows the last period, when that period is neither the first character
// (".profile" is a hidden name, not an extension) nor the last ("draft." has none). So
// "archive.tar.gz" splits into "archive.tar" and "gz", and "notes" keeps the whole name as its base.
Parts split(std::string_view name);

// The last component of a location, as a person would name the item: "/a/b/" is "b", not empty.
// The root and the empty path answer their own text.
std::string last(const std::filesystem::path& location);

}  // namespace kestrune::FileName
