#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {
class KeychainItems;
class UserDefaults;
struct ReleaseIdentity;
}

// The signed check-in with which an installation tells the service that it exists: its random id,
// version, channel and time, signed with an Ed25519 key the installation made for itself. Both
// sides build the signed text with canonical(), so signer and verifier agree byte for byte.
//
// The installation's id lives in the user defaults under "kestruneInstallId" and its private key
// in the Keychain item of account "kestruneInstallKey" (Base64 of the 32 raw bytes).
namespace kestrune::InstallBeacon {

// A verified check-in; built by verify().
struct CheckIn {
    std::string id;         // lower case
    std::string version;    // as sent
    std::string channel;    // normalised
    std::string at;         // "yyyy-MM-ddTHH:mm:ssZ" as sent
    std::string publicKey;  // the 32 raw bytes that verified the signature, so the service can pin them
    bool operator==(const CheckIn&) const = default;
};

// The check-in's compact JSON with sorted keys ("at", "channel", "id", "publicKey", "signature",
// "version"), signed with the installation's key; creates and stores the id and key on first use.
// None when the identity's version is malformed or the material cannot be kept; never throws.
// Callers build one check-in at a time: the stored material is read and written without a lock.
std::optional<std::string> body(UserDefaults& defaults, KeychainItems& keychain, const ReleaseIdentity& identity,
                                std::chrono::system_clock::time_point now);
// The check-in in a posted JSON object, or none when any field is missing, mistyped or malformed,
// the key or signature is not valid Base64 of the right length, or the signature does not verify.
// Never throws.
std::optional<CheckIn> verify(const nlohmann::json& posted);
// The lower-cased id, version, normalised channel and time stamp joined by full stops; none when
// the id is not a UUID, the version not two to four dot-separated numbers, or `at` not of stamp's form.
std::optional<std::string> canonical(std::string_view id, std::string_view version, std::string_view channel, std::string_view at);
// "yyyy-MM-ddTHH:mm:ssZ" in UTC, fractions of a second dropped.
std::string stamp(std::chrono::system_clock::time_point at);

}  // namespace kestrune::InstallBeacon
