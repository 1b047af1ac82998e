/*
 * Builds the update records and converts all four launch records to and from JSON objects. Each
 * writer and its reader are a pair that must name the same keys, since a key the writer drops
 * makes its reader throw. The readers check presence and type but not meaning, so channels,
 * statuses and times pass through as found. Only the policy factory normalises a channel.
 */
#include "core/release/launch_records.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "core/release/release_channel.h"

namespace kestrune {

// The texts are taken by value so they can be moved into the policy. The channel is only viewed,
// because normalising makes a new string: "Beta" becomes "beta" and "nightly" becomes "internal".
UpdatePolicy UpdatePolicy::make(std::string version, std::int64_t buildNumber, std::string_view channel, std::string url,
                                std::string notes, bool required, std::int64_t minimumBuild, std::string publishedAt) {
    // The values are matched to members by position, so this list must follow the declaration
    // order in the struct.
    return {std::move(version), buildNumber, ReleaseChannel::normalize(channel), std::move(url), std::move(notes),
            required,           minimumBuild, std::move(publishedAt)};
}

// The notice is built on the first call and shared by every later one, so the returned reference
// stays valid until the program's static objects are destroyed.
const UpdateNotice& UpdateNotice::unpublished() {
    static const UpdateNotice notice{"unpublished", "", 0, "", "", false, ""};
    return notice;
}

void to_json(nlohmann::json& out, const WaitlistEntry& value) {
    out = {{"email", value.email}, {"joinedAt", value.joinedAt}, {"source", value.source}};
}

void from_json(const nlohmann::json& in, WaitlistEntry& value) {
    value.email = JsonFields::required<std::string>(in, "email");
    value.joinedAt = JsonFields::required<std::string>(in, "joinedAt");
    value.source = JsonFields::required<std::string>(in, "source");
}

void to_json(nlohmann::json& out, const InstallRecord& value) {
    out = {{"id", value.id},
           {"version", value.version},
           {"channel", value.channel},
           {"firstSeen", value.firstSeen},
           {"lastSeen", value.lastSeen}};
}

void from_json(const nlohmann::json& in, InstallRecord& value) {
    value.id = JsonFields::required<std::string>(in, "id");
    value.version = JsonFields::required<std::string>(in, "version");
    value.channel = JsonFields::required<std::string>(in, "channel");
    value.firstSeen = JsonFields::required<std::string>(in, "firstSeen");
    value.lastSeen = JsonFields::required<std::string>(in, "lastSeen");
}

void to_json(nlohmann::json& out, const UpdatePolicy& value) {
    out = {{"version", value.version},   {"buildNumber", value.buildNumber},   {"channel", value.channel},
           {"url", value.url},           {"notes", value.notes},               {"required", value.required},
           {"minimumBuild", value.minimumBuild}, {"publishedAt", value.publishedAt}};
}

// The channel is not normalised here, so code that compares a decoded policy's channel has to
// allow for other spellings.
void from_json(const nlohmann::json& in, UpdatePolicy& value) {
    value.version = JsonFields::required<std::string>(in, "version");
    value.buildNumber = JsonFields::required<std::int64_t>(in, "buildNumber");
    value.channel = JsonFields::required<std::string>(in, "channel");
    value.url = JsonFields::required<std::string>(in, "url");
    value.notes = JsonFields::required<std::string>(in, "notes");
    value.required = JsonFields::required<bool>(in, "required");
    value.minimumBuild = JsonFields::required<std::int64_t>(in, "minimumBuild");
    value.publishedAt = JsonFields::required<std::string>(in, "publishedAt");
}

void to_json(nlohmann::json& out, const UpdateNotice& value) {
    out = {{"status", value.status}, {"version", value.version}, {"buildNumber", value.buildNumber},
           {"notes", value.notes},   {"url", value.url},         {"required", value.required},
           {"channel", value.channel}};
}

// The status is accepted as any string; it is not checked against the four known values.
void from_json(const nlohmann::json& in, UpdateNotice& value) {
    value.status = JsonFields::required<std::string>(in, "status");
    value.version = JsonFields::required<std::string>(in, "version");
    value.buildNumber = JsonFields::required<std::int64_t>(in, "buildNumber");
    value.notes = JsonFields::required<std::string>(in, "notes");
    value.url = JsonFields::required<std::string>(in, "url");
    value.required = JsonFields::required<bool>(in, "required");
    value.channel = JsonFields::required<std::string>(in, "channel");
}

}  // namespace kestrune
