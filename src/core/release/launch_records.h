#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The records of the launch programme that travel between the service, its files and the desktop
// side. Each JSON form has exactly the field names as keys; writing emits every field, and reading
// requires every key with its JSON type (text as a string, integers as integral numbers, Booleans
// as true or false) and ignores keys it does not know. Time fields carry ISO-8601 UTC text
// ("yyyy-MM-ddTHH:mm:ssZ") and are never parsed here.
namespace kestrune {

// One person on the waitlist.
struct WaitlistEntry {
    std::string email;     // as the launch store checked and normalised it
    std::string joinedAt;
    std::string source;    // where the sign-up came from; "site" unless the request named another
    bool operator==(const WaitlistEntry&) const = default;
};

// One installation that has checked in.
struct InstallRecord {
    std::string id;        // a UUID in lower case
    std::string version;   // as last reported
    std::string channel;   // as last reported, normalised
    std::string firstSeen;
    std::string lastSeen;
    bool operator==(const InstallRecord&) const = default;
};

// The one published update.
struct UpdatePolicy {
    std::string version;
    std::int64_t buildNumber = 0;  // installations with a lower build number are behind
    std::string channel;           // normalised by make(); a decoded policy keeps its file's text
    std::string url;
    std::string notes;
    bool required = false;         // every installation behind it must update
    std::int64_t minimumBuild = 0; // installations below it must update; 0 or less: no minimum
    std::string publishedAt;
    bool operator==(const UpdatePolicy&) const = default;

    // The policy with the channel normalised and every other value unchanged.
    static UpdatePolicy make(std::string version, std::int64_t buildNumber, std::string_view channel, std::string url,
                             std::string notes, bool required, std::int64_t minimumBuild, std::string publishedAt);
};

// What one installation is told by an update check.
struct UpdateNotice {
    std::string status;            // "current", "recommended", "required" or "unpublished"
    std::string version;
    std::int64_t buildNumber = 0;
    std::string notes;             // empty unless an update is offered or the build is current with the policy
    std::string url;               // empty in the same cases as the notes
    bool required = false;
    std::string channel;
    bool operator==(const UpdateNotice&) const = default;

    // Status "unpublished", every text empty, build 0, not required.
    static const UpdateNotice& unpublished();
};

// KestruneError from each reader on a missing key or a value of another type.
void to_json(nlohmann::json& out, const WaitlistEntry& value);
void from_json(const nlohmann::json& in, WaitlistEntry& value);
void to_json(nlohmann::json& out, const InstallRecord& value);
void from_json(const nlohmann::json& in, InstallRecord& value);
void to_json(nlohmann::json& out, const UpdatePolicy& value);
void from_json(const nlohmann::json& in, UpdatePolicy& value);
void to_json(nlohmann::json& out, const UpdateNotice& value);
void from_json(const nlohmann::json& in, UpdateNotice& value);

}  // namespace kestrune
