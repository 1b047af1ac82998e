/*
 * Picks the note lines of the running version unless they were already shown.
 */
#include "core/release/whats_new.h"

namespace kestrune {

const std::map<std::string, std::vector<std::string>, std::less<>>& WhatsNew::notes() {
    static const std::map<std::string, std::vector<std::string>, std::less<>> table;
    return table;
}

std::vector<std::string> WhatsNew::pending(std::string_view version, std::string_view seen) {
    if (version == seen) return {};
    const auto& table = notes();
    // std::less<> lets the string_view be looked up without building a std::string.
    const auto found = table.find(version);
    return found == table.end() ? std::vector<std::string>{} : found->second;
}

}  // namespace kestrune
