#include "core/release/install_beacon.h"

#include <nlohmann/json.hpp>

#include "core/model/keychain.h"
#include "core/release/release_channel.h"
#include "core/release/release_identity.h"
#include "platform/base64.h"
#include "platform/crypto.h"
#include "platform/iso8601.h"
#include "platform/json_text.h"
#include "platform/kestrune_error.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "platform/user_defaults.h"
#include "platform/uuid.h"

namespace kestrune {
namespace {

constexpr const char* idKey = "kestruneInstallId";
constexpr const char* keyAccount = "kestruneInstallKey";

struct Material {
    std::string id;          // lower case
    std::string privateKey;  // 32 raw bytes
};

bool isUuid(std::string_view lowerId) {
    static const Regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    return pattern.matchesWhole(lowerId);
}

bool usableKey(const std::optional<std::string>& bytes) {
    return bytes && Crypto::ed25519PublicKey(*bytes).has_value();
}

std::optional<std::string> storedId(UserDefaults& defaults) {
    const auto value = defaults.value(idKey);
    if (!value || !value->is_string()) return std::nullopt;
    auto id = Text::lower(value->get<std::string>());
    if (!isUuid(id)) return std::nullopt;
    return id;
}

std::optional<std::string> storedKey(UserDefaults& defaults, KeychainItems& keychain) {
    if (const auto saved = Keychain::load(keychain, keyAccount)) {
        auto bytes = Base64::decode(*saved);
        return usableKey(bytes) ? bytes : std::nullopt;
    }
    // Earlier builds kept the raw key in the user defaults; move it to the Keychain once. The old
    // value is removed only after the Keychain holds the key, so a refused save loses nothing.
    auto legacy = defaults.data(keyAccount);
    if (!usableKey(legacy)) return std::nullopt;
    try {
        Keychain::save(keychain, keyAccount, Base64::encode(*legacy));
        defaults.remove(keyAccount);
    } catch (const KestruneError&) {
        // The key still signs this check-in; the move is tried again on the next one.
    }
    return legacy;
}

// The stored material, or new material once its key and then its id are stored. The key goes
// first: an id is never kept without the key that belongs to it, since such an id could not sign.
std::optional<Material> material(UserDefaults& defaults, KeychainItems& keychain) {
    auto id = storedId(defaults);
    auto key = storedKey(defaults, keychain);
    if (id && key) return Material{std::move(*id), std::move(*key)};

    Material made{Text::lower(Uuid::make()), Crypto::ed25519Generate().privateKey};
    try {
        Keychain::save(keychain, keyAccount, Base64::encode(made.privateKey));
    } catch (const KestruneError&) {
        return std::nullopt;
    }
    try {
        defaults.set(idKey, made.id);
    } catch (const KestruneError&) {
        // Without its id the new key must go too, or the old id would sign with a key not its own.
        Keychain::remove(keychain, keyAccount);
        return std::nullopt;
    }
    return made;
}

std::string textOrEmpty(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> InstallBeacon::body(UserDefaults& defaults, KeychainItems& keychain, const ReleaseIdentity& identity,
                                               std::chrono::system_clock::time_point now) {
    try {
        const auto at = stamp(now);
        const auto channel = ReleaseChannel::normalize(identity.channel);
        const auto held = material(defaults, keychain);
        if (!held) return std::nullopt;
        const auto text = canonical(held->id, identity.version, channel, at);
        const auto publicKey = Crypto::ed25519PublicKey(held->privateKey);
        if (!text || !publicKey) return std::nullopt;
        const nlohmann::json checkIn = {{"id", held->id},
                                        {"version", identity.version},
                                        {"channel", channel},
                                        {"at", at},
                                        {"publicKey", Base64::encode(*publicKey)},
                                        {"signature", Base64::encode(Crypto::ed25519Sign(held->privateKey, *text))}};
        return JsonText::dump(checkIn);
    } catch (const KestruneError&) {
        // A check-in is a courtesy to the service: any failure to build one only means none is sent.
        return std::nullopt;
    }
}

std::optional<InstallBeacon::CheckIn> InstallBeacon::verify(const nlohmann::json& posted) {
    if (!posted.is_object()) return std::nullopt;
    for (const char* key : {"id", "version", "channel", "at"}) {
        const auto found = posted.find(key);
        if (found == posted.end() || !found->is_string()) return std::nullopt;
    }
    const auto id = posted["id"].get<std::string>();
    const auto version = posted["version"].get<std::string>();
    const auto channel = posted["channel"].get<std::string>();
    const auto at = posted["at"].get<std::string>();
    const auto text = canonical(id, version, channel, at);
    if (!text) return std::nullopt;

    const auto publicKey = Base64::decode(textOrEmpty(posted, "publicKey"));
    const auto signature = Base64::decode(textOrEmpty(posted, "signature"));
    if (!publicKey || !signature || publicKey->size() != 32) return std::nullopt;
    if (!Crypto::ed25519Verify(*publicKey, *text, *signature)) return std::nullopt;
    return CheckIn{Text::lower(id), version, ReleaseChannel::normalize(channel), at, *publicKey};
}

std::optional<std::string> InstallBeacon::canonical(std::string_view id, std::string_view version, std::string_view channel,
                                                    std::string_view at) {
    static const Regex versionPattern("[0-9]+(\\.[0-9]+){1,3}");
    static const Regex stampPattern("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z");
    const auto lowerId = Text::lower(id);
    if (!isUuid(lowerId)) return std::nullopt;
    if (!versionPattern.matchesWhole(version)) return std::nullopt;
    const auto normalized = ReleaseChannel::normalize(channel);
    if (!stampPattern.matchesWhole(at)) return std::nullopt;
    return lowerId + "." + std::string(version) + "." + normalized + "." + std::string(at);
}

std::string InstallBeacon::stamp(std::chrono::system_clock::time_point at) {
    return Iso8601::format(at);
}

}  // namespace kestrune
