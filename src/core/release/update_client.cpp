/*
 * Decides from a manifest, its signature and a key whether this installation is offered an update.
 * Each check returns at once when it fails, so the fields are split and read only after the
 * signature has matched. The result says which case applied, and only an offer carries the new
 * build's details.
 */
#include "core/release/update_client.h"

#include <array>

#include "core/release/release_channel.h"
#include "platform/crypto.h"
#include "platform/decimal.h"
#include "platform/text.h"

namespace kestrune {

UpdateClient::Result UpdateClient::decide(const ReleaseIdentity& identity, std::optional<std::string_view> manifest,
                                          std::optional<std::string_view> signature, std::optional<std::string_view> publicKey,
                                          bool paused, int bucket, int stablePercent) {
    if (!manifest || manifest->empty()) return Unpublished{};
    if (!signature || !publicKey || publicKey->size() != 32) return Refused{"The update is not signed."};
    // The signature covers the manifest's bytes exactly as received, before any splitting.
    if (!Crypto::ed25519Verify(*publicKey, *manifest, *signature)) return Refused{"The update signature does not match."};

    // Only the space separates fields; a tab or a line break stays inside the field it stands in.
    const auto fields = Text::split(*manifest, " ");
    const auto buildNumber = fields.size() == 4 ? Decimal::parse(fields[1]) : std::nullopt;
    // Other than four fields leave buildNumber empty, so this test stops before fields[3] could be
    // read out of range.
    if (!buildNumber || !fields[3].starts_with("https://")) return Refused{"The update manifest is not usable."};

    if (!ReleaseChannel::admits(identity.channel, fields[2], stablePercent, bucket, paused)) return Current{};
    // Only a higher number is an offer: build 57 is offered 58, but not 57 again.
    if (identity.buildNumber < *buildNumber) return UpdateOffer{fields[0], *buildNumber, ReleaseChannel::normalize(fields[2]), fields[3]};
    return Current{};
}

bool UpdateClient::replacesUserData(std::string_view path) {
    constexpr std::array<std::string_view, 7> userData{"Application Support", "Preferences",    "procedures.json", "procedures.v1.json",
                                                       "accounts.json",       "activity.jsonl", "events.jsonl"};
    // Matches anywhere in the path, so a longer name such as "events.jsonl.bak" counts too.
    for (const auto text : userData)
        if (path.find(text) != std::string_view::npos) return true;
    return false;
}

}  // namespace kestrune
