/*
 * Compares an installed build with the published policy and decides whether the resulting notice
 * is shown. The notice is worked out first from the channel, then from the build numbers; its
 * status and required flag then drive the prompt. Postponing yields a time that the caller hands
 * back as snoozeUntil.
 */
#include "core/release/update_policy_logic.h"

#include "core/release/release_channel.h"
#include "core/release/release_identity.h"
#include "platform/text.h"
#include "platform/url.h"

namespace kestrune {

UpdateNotice UpdatePolicyLogic::notice(const ReleaseIdentity& identity, const std::optional<UpdatePolicy>& policy) {
    if (!policy || policy->buildNumber < 1 || policy->version.empty()) return UpdateNotice::unpublished();

    // Only the channel decides here; the pause switch and the staged share belong to the signed
    // manifest that the desktop side checks by itself.
    const auto viewer = ReleaseChannel::normalize(identity.channel);
    const auto offer = ReleaseChannel::normalize(policy->channel);
    // An internal installation sees every channel, a beta one sees beta and stable, and a stable
    // one sees only stable.
    if ((offer == "internal" && viewer != "internal") || (offer == "beta" && viewer == "stable"))
        return {"current", identity.version, identity.buildNumber, "", "", false, identity.channel};

    if (identity.buildNumber >= policy->buildNumber)
        return {"current", policy->version, policy->buildNumber, policy->notes, policy->url, false, policy->channel};

    // A minimum below 1 sets no floor. Build 50 facing policy build 57 with a minimum of 52 is
    // required to update; build 53 is only recommended to, unless the policy itself says required.
    const bool required = policy->required || (policy->minimumBuild >= 1 && identity.buildNumber < policy->minimumBuild);
    return {required ? "required" : "recommended", policy->version, policy->buildNumber, policy->notes, policy->url, required,
            policy->channel};
}

bool UpdatePolicyLogic::shouldPrompt(const UpdateNotice& notice, double snoozeUntil, std::chrono::system_clock::time_point now) {
    // Tested before the snooze time, so postponing cannot hide a required update.
    if (notice.status == "required" || notice.required) return true;
    if (notice.status != "recommended") return false;
    return std::chrono::duration<double>(now.time_since_epoch()).count() >= snoozeUntil;
}

double UpdatePolicyLogic::snooze(std::chrono::system_clock::time_point from) {
    return std::chrono::duration<double>(from.time_since_epoch()).count() + snoozeInterval;
}

bool UpdatePolicyLogic::allowedURL(std::string_view url) {
    const auto parts = Url::parse(url);
    if (!parts || parts->scheme.empty() || parts->host.empty()) return false;
    // Scheme and host are lowered before comparing, so "HTTPS" is accepted like "https".
    const auto scheme = Text::lower(parts->scheme);
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    const auto host = Text::lower(parts->host);
    return host == "127.0.0.1" || host == "localhost";
}

}  // namespace kestrune
