#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// `.env` files (KEY=VALUE lines) loaded into one process-wide table of file values, and an
// environment lookup that falls back to that table. No setting of Kestrune is read through the
// table; it is there for code that asks for it by name.
//
// The table has no lock: load() and merge() replace it whole, and their callers run them while no
// other thread reads it (the service loads once at start-up, before any other thread exists).
namespace kestrune::EnvFile {

// Reads every candidate file in order into a fresh table and replaces the file values with it.
// Missing files, files that are not UTF-8 and malformed lines are skipped silently.
void load();
// The process environment variable when it is set and not empty, else the file value, else none.
std::optional<std::string> string(const std::string& key);
// Loads the files again, then fills every key of the file values whose entry in `values` is
// missing or empty; non-empty entries stay.
void merge(std::map<std::string, std::string>& values);

// The candidate files in the order they are read: `.env` in the service's data folder, in the
// working directory, then in the folder of `launchPath` and up to five of its parents, nearest
// first, stopping at the root. A relative `launchPath` is taken from the working directory; an
// empty one adds no folders of its own. load() passes the process's first command-line argument,
// read from /proc/self/cmdline, so nothing has to hand it over at start-up.
std::vector<std::filesystem::path> candidates(const std::filesystem::path& launchPath);

// The definitions of one file's text, the first definition of a key winning. Lines break at
// every Unicode line break; each line and its key and value are trimmed of spaces and tabs; a
// line that is empty, starts with "#" or has no "=" is skipped; one pair of double quotation
// marks around the value is removed; an empty key or value defines nothing.
std::map<std::string, std::string> parse(std::string_view text);

}  // namespace kestrune::EnvFile
