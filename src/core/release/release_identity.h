#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// The identity of one build: the running build's, or the one an installed build reports.
struct ReleaseIdentity {
    std::string version;          // the marketing version, such as 1.4.2
    std::int64_t buildNumber = 0; // builds are ordered by it
    std::string commit;           // the source revision; may be empty
    std::string channel;          // always one of "stable", "beta", "internal"
    std::string buildDate;        // as the build system wrote it; may be empty

    // Stores the arguments unchanged except the channel, which is normalised.
    ReleaseIdentity(std::string version, std::int64_t buildNumber, std::string commit, std::string_view channel,
                    std::string buildDate);

    // The running build, from the values fixed when the build was configured; never throws.
    static ReleaseIdentity current();
    // A build from its information dictionary (the keys "CFBundleShortVersionString",
    // "CFBundleVersion", "KestruneCommit", "KestruneChannel", "KestruneBuildDate"). A value that is
    // missing or not text takes its default, and so does a dictionary that is not an object; a
    // build number that is not a whole signed decimal within 64 bits gives 0. Never throws.
    static ReleaseIdentity fromInfo(const nlohmann::json& info);

    // "Kestrune 1.4.2", "Build 57" and "Beta" on three lines.
    std::string about() const;
    // "Kestrune 1.4.2 (57) · beta · <commit> · <build date>", separators kept around empty fields.
    std::string diagnostics() const;

    bool operator==(const ReleaseIdentity&) const = default;
};

}  // namespace kestrune
