/*
 * Works on the text of names alone, without asking the file system.
 */
#include "platform/file_name.h"

namespace kestrune {

FileName::Parts FileName::split(std::string_view name) {
    const auto period = name.rfind('.');
    if (period == std::string_view::npos || period == 0 || period + 1 == name.size()) return {std::string(name), ""};
    return {std::string(name.substr(0, period)), std::string(name.substr(period + 1))};
}

std::string FileName::last(const std::filesystem::path& location) {
    std::string text = location.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const auto slash = text.rfind('/');
    // The size test keeps the root from turning into empty text: "///" is trimmed to "/" and
    // returned, while "/a/b/" becomes "/a/b" and gives "b".
    if (slash == std::string::npos || text.size() == 1) return text;
    return text.substr(slash + 1);
}

}  // namespace kestrune
