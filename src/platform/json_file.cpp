/*
 * Reads and replaces JSON files whole, carrying a flag from the read to the write that says
 * whether the old file must be kept aside. A read sets the flag when the text does not parse, and
 * objectOf sets it when the value is no object. The writes that take the flag act on it before
 * replacing the file, and update runs the whole cycle under a lock.
 */
#include "platform/json_file.h"

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace kestrune {

namespace {

// Writes the text of a store's value (made before anything at the path moves), first moving aside
// what lay at the path when the store found it unreadable.
void replaceUnreadable(const std::filesystem::path& file, const std::string& text, std::filesystem::perms mode, bool& unreadable) {
    if (unreadable) {
        std::error_code missing;
        // The file may have gone since it was read; then there is nothing to keep and the write
        // goes ahead.
        if (std::filesystem::exists(file, missing) && !Files::moveAside(file)) {
            // Saved at once, since building the message could change errno.
            const int error = errno;
            throw KestruneError("Kestrune couldn't save " + file.filename().string() + ": " + std::strerror(error) + ".");
        }
        // Cleared once the old file is out of the way, so that a later write with the same flag
        // does not move the new file aside.
        unreadable = false;
    }
    Files::writeAtomically(file, text, mode);
}

}  // namespace

JsonFile::Contents JsonFile::read(const std::filesystem::path& file) {
    Contents contents;
    const auto text = Files::readIfPresent(file);
    if (!text) return contents;
    contents.value = JsonText::parse(*text);
    // Text that is there but does not parse, such as a lone "{", sets the flag; a missing file
    // returned above with it unset.
    contents.unreadable = !contents.value;
    return contents;
}

JsonFile::Contents JsonFile::peek(const std::filesystem::path& file) {
    try {
        return read(file);
    } catch (const KestruneError&) {
        // Only looking: nothing is changed, so nothing can be lost by showing nothing for now.
        return {};
    }
}

void JsonFile::write(const std::filesystem::path& file, const nlohmann::json& value, std::filesystem::perms mode,
                     bool& unreadable) {
    replaceUnreadable(file, JsonText::dump(value), mode, unreadable);
}

void JsonFile::write(const std::filesystem::path& file, const nlohmann::ordered_json& value, std::filesystem::perms mode,
                     bool& unreadable) {
    replaceUnreadable(file, JsonText::dumpOrdered(value), mode, unreadable);
}

void JsonFile::write(const std::filesystem::path& file, const nlohmann::json& value, std::filesystem::perms mode) {
    Files::writeAtomically(file, JsonText::dump(value), mode);
}

void JsonFile::write(const std::filesystem::path& file, const nlohmann::ordered_json& value, std::filesystem::perms mode) {
    Files::writeAtomically(file, JsonText::dumpOrdered(value), mode);
}

nlohmann::json JsonFile::objectOf(Contents& found) {
    // The value is moved out, so `found` no longer holds the object afterwards.
    if (found.value && found.value->is_object()) return std::move(*found.value);
    if (found.value) found.unreadable = true;
    return nlohmann::json::object();
}

void JsonFile::update(const std::filesystem::path& file, std::filesystem::perms mode, const Change& change) {
    Files::ensureFolder(file.parent_path());
    // Taken before the read and held until the function returns, so the write below is still
    // covered.
    const FileLock lock(FileLock::fileFor(file));
    Contents found = read(file);
    const auto changed = change(found);
    // The flag is passed as the change left it, so a shape refused in objectOf counts like text
    // that did not parse.
    if (changed) write(file, *changed, mode, found.unreadable);
}

}  // namespace kestrune
