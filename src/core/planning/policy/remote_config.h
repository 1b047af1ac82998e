#pragma once

#include <cstdint>
#include <filesystem>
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

// The remote switches: a signed "remote.json" in the assistant's folder, under the key the program
// read from KESTRUNE_REMOTE_KEY where it started, that turns single skills off. A switch that cannot be read or trusted turns
// nothing off, so a missing or damaged file never stops the assistant.
namespace RemoteConfig {

// Whether the file in the data folder, signed under `key`, turns this skill off for this
// application and adapter version. The file is read afresh at every question; a key shorter than
// 16 bytes and any failure answer false. Never throws.
bool isDisabled(std::string_view skillID, std::string_view key, const std::filesystem::path& dataFolder,
                std::string_view bundleID, std::string_view appVersion, std::int64_t adapterVersion);
// The same answer for signed bytes and a key that the caller supplies.
bool disabled(std::string_view skillID, std::string_view payload, std::string_view key, std::string_view bundleID,
              std::string_view appVersion, std::int64_t adapterVersion);

}  // namespace RemoteConfig
}  // namespace kestrune
