/*
 * Reads settings from .env files and combines them with the process environment. Loading walks the
 * candidate files in order, parses each and replaces one shared map, which lookups then read. A
 * lookup does not load by itself, so load or merge has to run first for file values to be seen.
 */
#include "core/model/env_file.h"

#include <system_error>

#include "platform/data_paths.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrune {

namespace {

// The process-wide file values. A function-local static, so it is built on first use and never
// before main; unguarded on purpose (see the header).
std::map<std::string, std::string>& fileValues() {
    static std::map<std::string, std::string> values;
    return values;
}

// argv[0] of this process, as it was started; empty when it cannot be read.
std::filesystem::path launchPath() {
    // The arguments are separated by NUL bytes, so the text up to the first one is argv[0].
    const auto commandLine = Files::read("/proc/self/cmdline");
    if (!commandLine) return {};
    return std::filesystem::path(commandLine->substr(0, commandLine->find('\0')));
}

std::map<std::string, std::string> readCandidates() {
    std::map<std::string, std::string> values;
    for (const auto& file : EnvFile::candidates(launchPath())) {
        const auto text = Files::read(file);
        if (!text || !Text::isUtf8(*text)) continue;
        // map::insert keeps an existing key, so the first file that defines a key wins.
        for (auto& entry : EnvFile::parse(*text)) values.insert(std::move(entry));
    }
    return values;
}

}  // namespace

std::map<std::string, std::string> EnvFile::parse(std::string_view text) {
    std::map<std::string, std::string> values;
    for (const auto rawLine : Text::lines(text)) {
        const std::string line = Text::trimSpacesAndTabs(rawLine);
        if (line.empty() || line.starts_with('#')) continue;
        // Only the first equals sign splits: "A=b=c" gives the value "b=c". A "#" later in the
        // line stays part of the value.
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = Text::trimSpacesAndTabs(std::string_view(line).substr(0, equals));
        std::string value = Text::trimSpacesAndTabs(std::string_view(line).substr(equals + 1));
        // Runs after trimming, so blanks inside the quotes survive. The size check keeps a lone
        // quote from counting as both ends of a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // An empty value, quoted or not, does not claim its key, so a later line or file can still
        // supply it.
        if (key.empty() || value.empty()) continue;
        values.emplace(std::move(key), std::move(value));
    }
    return values;
}

std::vector<std::filesystem::path> EnvFile::candidates(const std::filesystem::path& launchPath) {
    std::error_code failure;
    const std::filesystem::path workingDirectory = std::filesystem::current_path(failure);
    std::vector<std::filesystem::path> files{DataPaths::serviceFolder() / ".env"};
    if (!failure) files.push_back(workingDirectory / ".env");
    if (launchPath.empty() || (launchPath.is_relative() && failure)) return files;

    // Joining with an absolute launch path yields that path alone; a relative one is resolved
    // against the working directory.
    std::filesystem::path folder = (workingDirectory / launchPath).lexically_normal().parent_path();
    // For /opt/app/bin/tool this adds the .env of /opt/app/bin, /opt/app, /opt and /, then stops
    // at the root before the limit of six.
    for (int step = 0; step < 6 && !folder.empty(); ++step) {
        files.push_back(folder / ".env");
        const std::filesystem::path parent = folder.parent_path();
        if (parent == folder) break;  // the root is its own parent
        folder = parent;
    }
    return files;
}

void EnvFile::load() {
    fileValues() = readCandidates();
}

std::optional<std::string> EnvFile::string(const std::string& key) {
    // A variable set to nothing counts as unset and falls through to the file value.
    if (auto value = Environment::get(key); value && !value->empty()) return value;
    const auto& values = fileValues();
    if (const auto found = values.find(key); found != values.end()) return found->second;
    return std::nullopt;
}

void EnvFile::merge(std::map<std::string, std::string>& values) {
    load();
    for (const auto& [key, value] : fileValues()) {
        // Creates the entry when the key is new, so missing and empty values are both filled,
        // while a non-empty one is kept.
        auto& entry = values[key];
        if (entry.empty()) entry = value;
    }
}

}  // namespace kestrune
