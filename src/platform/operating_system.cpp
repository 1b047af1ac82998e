#include "platform/operating_system.h"

#include <algorithm>
#include <cstdint>

#include <sys/utsname.h>

namespace kestrune {

std::string SystemOperatingSystem::version() {
    utsname names{};
    if (uname(&names) != 0) return versionOf({});
    return versionOf(names.release);
}

std::string SystemOperatingSystem::versionOf(std::string_view release) {
    std::string out;
    std::size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        std::uint64_t number = 0;
        const std::size_t start = at;
        // Numbers are capped rather than wrapped, so an absurd release text still gives digits.
        while (at < release.size() && release[at] >= '0' && release[at] <= '9') {
            number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(release[at] - '0'), 999'999'999);
            ++at;
        }
        const bool found = at > start;
        if (!out.empty()) out += '.';
        out += std::to_string(found ? number : 0);
        // Only a dot followed by a digit continues the version: "6.1.0-18" stops at the hyphen.
        if (!found || at + 1 >= release.size() || release[at] != '.' || release[at + 1] < '0' || release[at + 1] > '9') {
            for (++part; part < 3; ++part) out += ".0";
            break;
        }
        ++at;
    }
    return out;
}

}  // namespace kestrune
