#include "core/release/release_record.h"


#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/json_text.h"
#include "platform/text.h"

namespace kestrune {

namespace {

// Whether a whole line of the history is the record of the id. Only lines that decode count: a
// line cut short by a full disk, or a fragment a crash left, may hold the id and still not be the
// record, and a retry must then write it.
bool recorded(std::string_view history, std::string_view idField) {
    for (const auto& line : Text::split(Files::wholeLines(history), "\n"))
        if (line.find(idField) != std::string::npos && JsonText::parse(line)) return true;
    return false;
}

}  // namespace

void ReleaseRecord::append(const ReleaseRecord& record, const std::filesystem::path& directory) {
    // Test and append happen together, so two callers adding the same release cannot both find it
    // missing: every thread and process takes the history's lock file.
    Files::ensureFolder(directory);
    const auto file = directory / "releases.jsonl";
    // The compact encoding writes the id key and its value side by side; searching for exactly
    // those bytes (the id escaped as the encoder escapes it) finds the id only where it is a
    // record's id, and with the closing quote "a1" is not found inside "a12".
    const std::string idField = "\"id\":" + JsonText::dump(record.id);
    const FileLock held(FileLock::fileFor(file));
    // A history that cannot be read now says nothing about the id: failing keeps a second copy out.
    if (const auto text = Files::readIfPresent(file); text && recorded(*text, idField)) return;
    Files::appendLine(file, JsonText::dump(record));
}

void to_json(nlohmann::json& out, const ReleaseRecord& value) {
    out = {
        {"id", value.id},
        {"version", value.version},
        {"buildNumber", value.buildNumber},
        {"channel", value.channel},
        {"releasedAt", value.releasedAt},
        {"gitCommit", value.gitCommit},
        {"changes", value.changes},
        {"fixes", value.fixes},
        {"knownIssues", value.knownIssues},
        {"minimumMacOSVersion", value.minimumMacOSVersion},
        {"procedureSchemaVersion", value.procedureSchemaVersion},
        {"skillSchemaVersion", value.skillSchemaVersion},
    };
}

void from_json(const nlohmann::json& in, ReleaseRecord& value) {
    value.id = JsonFields::required<std::string>(in, "id");
    value.version = JsonFields::required<std::string>(in, "version");
    value.buildNumber = JsonFields::required<std::int64_t>(in, "buildNumber");
    value.channel = JsonFields::required<std::string>(in, "channel");
    value.releasedAt = JsonFields::required<std::string>(in, "releasedAt");
    value.gitCommit = JsonFields::required<std::string>(in, "gitCommit");
    value.changes = JsonFields::required<std::vector<std::string>>(in, "changes");
    value.fixes = JsonFields::required<std::vector<std::string>>(in, "fixes");
    value.knownIssues = JsonFields::required<std::vector<std::string>>(in, "knownIssues");
    value.minimumMacOSVersion = JsonFields::required<std::string>(in, "minimumMacOSVersion");
    value.procedureSchemaVersion = JsonFields::required<std::int64_t>(in, "procedureSchemaVersion");
    value.skillSchemaVersion = JsonFields::required<std::int64_t>(in, "skillSchemaVersion");
}

}  // namespace kestrune
