#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A body authenticated by the HMAC-SHA256 tag in its first 32 bytes.
namespace SignedBody {

// The body after the tag, when the key holds at least 16 bytes, the body at least one, the tag
// matches under the key (compared in constant time) and the body is UTF-8; none otherwise.
std::optional<std::string> verify(std::string_view event, std::string_view secret);

}  // namespace SignedBody

// The remote switches: a signed "remote.json" in the assistant's folder, under the key in
// KESTRUNE_REMOTE_KEY, that turns single skills off. A switch that cannot be read or trusted turns
// nothing off, so a missing or damaged file never stops the assistant.
namespace RemoteConfig {

// Whether the file turns this skill off for this application and adapter version. The key and the
// file are read afresh at every question; any failure answers false. Never throws.
bool isDisabled(std::string_view skillID, std::string_view bundleID, std::string_view appVersion,
                std::int64_t adapterVersion);
// The same answer for signed bytes and a key that the caller supplies.
bool disabled(std::string_view skillID, std::string_view payload, std::string_view key, std::string_view bundleID,
              std::string_view appVersion, std::int64_t adapterVersion);

}  // namespace RemoteConfig
}  // namespace kestrune
