#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/release/release_identity.h"

namespace kestrune {

// A newer build offered to this installation by a signed update manifest.
struct UpdateOffer {
    std::string version;
    std::int64_t buildNumber = 0;
    std::string channel;  // normalised
    std::string url;      // begins with "https://"
    bool operator==(const UpdateOffer&) const = default;
};

// The desktop side's own update decision from a signed manifest: one line of four space-separated
// fields (version, build number, channel, "https://" address) signed with the publisher's Ed25519
// key. Pure: nothing is fetched, read or written.
namespace UpdateClient {

// The manifest cannot be trusted or read; the message is a finished sentence for the user.
struct Refused {
    std::string message;
    bool operator==(const Refused&) const = default;
};
// There is no manifest.
struct Unpublished {
    bool operator==(const Unpublished&) const = default;
};
// The manifest is good but offers nothing newer to this installation.
struct Current {
    bool operator==(const Current&) const = default;
};
using Result = std::variant<UpdateOffer, Refused, Unpublished, Current>;

// Checks, in this order: a manifest at all, a signature and a 32-byte key, the signature over the
// manifest's exact bytes, the four fields, the channel admission (pause switch and the stable
// share for `bucket`), and whether the manifest's build number is above the running one. Never throws.
Result decide(const ReleaseIdentity& identity, std::optional<std::string_view> manifest, std::optional<std::string_view> signature,
              std::optional<std::string_view> publicKey, bool paused, int bucket, int stablePercent);
// Whether the path names the user's data: it contains, with exact case, "Application Support",
// "Preferences", "procedures.json", "procedures.v1.json", "accounts.json", "activity.jsonl" or
// "events.jsonl".
bool replacesUserData(std::string_view path);

}  // namespace UpdateClient
}  // namespace kestrune
