/*
 * Turns a dictionary of build details into one identity value and renders it as text for people.
 * The values fixed at build time are first put into a JSON object and then read by the same code
 * that reads an installed build's dictionary, so both follow the same defaults. The constructor
 * normalises the channel, and the two text methods build on that.
 */
#include "core/release/release_identity.h"

#include "core/release/release_channel.h"
#include "platform/decimal.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace kestrune {

namespace {

std::string textOr(const nlohmann::json& info, const char* key, std::string fallback) {
    const auto found = info.find(key);
    if (found == info.end() || !found->is_string()) return fallback;
    return found->get<std::string>();
}

}  // namespace

ReleaseIdentity::ReleaseIdentity(std::string version, std::int64_t buildNumber, std::string commit,
                                 std::string_view channel, std::string buildDate)
    : version(std::move(version)),
      buildNumber(buildNumber),
      commit(std::move(commit)),
      channel(ReleaseChannel::normalize(channel)),
      buildDate(std::move(buildDate)) {}

ReleaseIdentity ReleaseIdentity::current() {
    // The values fixed when the build was configured (empty when not given) stand in for the
    // application bundle's information dictionary.
    auto info = nlohmann::json::object();
    const std::pair<const char*, std::string_view> given[] = {
        {"CFBundleShortVersionString", KESTRUNE_VERSION},
        {"CFBundleVersion", KESTRUNE_BUILD_NUMBER},
        {"KestruneCommit", KESTRUNE_COMMIT},
        {"KestruneChannel", KESTRUNE_CHANNEL},
        {"KestruneBuildDate", KESTRUNE_BUILD_DATE},
    };
    // An empty value must stay out of the object: textOr would accept it as text, and an unset
    // version would then read "" instead of "0.1.0".
    for (const auto& [key, value] : given)
        if (!value.empty()) info[key] = std::string(value);
    return fromInfo(info);
}

ReleaseIdentity ReleaseIdentity::fromInfo(const nlohmann::json& info) {
    // Calls itself once at most, since the empty object passes this test and then takes every
    // default.
    if (!info.is_object()) return fromInfo(nlohmann::json::object());
    // The constructor only views the channel text; that temporary string lives until this whole
    // return expression is done.
    return ReleaseIdentity(textOr(info, "CFBundleShortVersionString", "0.1.0"),
                           Decimal::parse(textOr(info, "CFBundleVersion", "")).value_or(0),
                           textOr(info, "KestruneCommit", ""),
                           textOr(info, "KestruneChannel", "internal"),
                           textOr(info, "KestruneBuildDate", ""));
}

std::string ReleaseIdentity::about() const {
    // Works on a copy, so the stored channel keeps its lower-case form for comparisons.
    auto shown = channel;
    // The channel is always one of three ASCII names, so upper-casing its first byte suffices.
    if (!shown.empty() && shown.front() >= 'a' && shown.front() <= 'z') shown.front() = static_cast<char>(shown.front() - 'a' + 'A');
    return "Kestrune " + version + "\nBuild " + std::to_string(buildNumber) + "\n" + shown;
}

std::string ReleaseIdentity::diagnostics() const {
    const std::string separator = " \u00B7 ";
    return "Kestrune " + version + " (" + std::to_string(buildNumber) + ")" + separator + channel + separator + commit +
           separator + buildDate;
}

}  // namespace kestrune
