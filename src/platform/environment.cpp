/*
 * Looks variables up either live in the process or in a map filled once by snapshot(), which
 * value() and address() search without asking the process again.
 */
#include "platform/environment.h"

#include <cstdlib>

extern char** environ;

namespace kestrune {

std::optional<std::string> Environment::get(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string Environment::address(const std::map<std::string, std::string>& environment, const std::string& name,
                                 std::string_view builtIn) {
    auto base = value(environment, name);
    // An unset variable and an empty one both arrive here as empty text, so both take builtIn,
    // whose trailing slashes are cut as well.
    if (base.empty()) base = std::string(builtIn);
    while (base.ends_with('/')) base.pop_back();
    return base;
}

std::string Environment::value(const std::map<std::string, std::string>& environment, const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

std::map<std::string, std::string> Environment::snapshot() {
    std::map<std::string, std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view line(*entry);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // Splitting at the first "=" turns "A=b=c" into "A" and "b=c"; emplace keeps the earlier
        // of two entries with one name.
        out.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    return out;
}

}  // namespace kestrune
