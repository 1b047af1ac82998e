/*
 * Answers whether a signed file turns a skill off. The file's bytes go through SignedBody::verify
 * before ReleaseFlags sees them, so no entry is read from a body whose tag does not match. Every
 * failure on the way ends in false, which leaves the skill on.
 */
#include "core/planning/policy/remote_config.h"

#include "core/planning/policy/release_flags.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kestrune {
namespace {

constexpr std::size_t tagBytes = 32;
constexpr std::size_t shortestKey = 16;

}  // namespace

std::optional<std::string> SignedBody::verify(std::string_view event, std::string_view secret) {
    // The shortest event accepted is 33 bytes, a tag and one byte of body. The size test must come
    // before the cuts below, since substr throws when it starts past the end.
    if (secret.size() < shortestKey || event.size() <= tagBytes) return std::nullopt;
    const auto tag = event.substr(0, tagBytes);
    const auto body = event.substr(tagBytes);
    // A plain comparison would stop at the first differing byte and let the time taken reveal
    // how much of a forged tag was right.
    if (!Crypto::equalSecrets(Crypto::hmacSha256(secret, body), tag)) return std::nullopt;
    if (!Text::isUtf8(body)) return std::nullopt;
    return std::string(body);
}

bool RemoteConfig::disabled(std::string_view skillID, std::string_view payload, std::string_view key,
                            std::string_view bundleID, std::string_view appVersion, std::int64_t adapterVersion) {
    const auto body = SignedBody::verify(payload, key);
    return body && ReleaseFlags::blocked(*body, skillID, adapterVersion, bundleID, appVersion);
}

bool RemoteConfig::isDisabled(std::string_view skillID, std::string_view key, const std::filesystem::path& dataFolder,
                              std::string_view bundleID, std::string_view appVersion, std::int64_t adapterVersion) {
    // verify would refuse such a key too; asking here saves reading the file.
    if (key.size() < shortestKey) return false;
    const auto payload = Files::read(dataFolder / "remote.json");
    return payload && disabled(skillID, *payload, key, bundleID, appVersion, adapterVersion);
}

}  // namespace kestrune
