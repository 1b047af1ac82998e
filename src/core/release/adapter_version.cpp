/*
 * Keeps a fixed table of adapter versions by bundle identifier and looks one up.
 */
#include "core/release/adapter_version.h"

#include "core/model/bundle_ids.h"

namespace kestrune {

const std::map<std::string, std::int64_t, std::less<>>& AdapterVersion::versions() {
    static const std::map<std::string, std::int64_t, std::less<>> table{
        {"com.adobe.InDesign", 1}, {"com.apple.finder", 1}, {"com.apple.iWork.Keynote", 1}, {std::string(glyphsBundleID), 1}, {"com.apple.mail", 1},
    };
    return table;
}

std::int64_t AdapterVersion::current(std::string_view bundleID) {
    const auto& table = versions();
    const auto found = table.find(bundleID);
    // The fallback equals the present entries, so listing a new application at 1 does not register
    // as a change.
    return found == table.end() ? 1 : found->second;
}

}  // namespace kestrune
