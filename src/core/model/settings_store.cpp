#include "core/model/settings_store.h"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/model/chat_engine.h"
#include "platform/text.h"
#include "platform/user_defaults.h"
#include "platform/uuid.h"

namespace kestrune {
namespace {

std::optional<std::string> storedText(UserDefaults& defaults, const std::string& key) {
    const auto value = defaults.value(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

const char* modelKey(ModelVendor vendor) {
    return vendor == ModelVendor::chatGPT ? "chatgptModel" : "model";
}

}  // namespace

SettingsStore::SettingsStore(UserDefaults& defaults) : defaults_(defaults) {}

bool SettingsStore::flag(const std::string& key, bool fallback) const {
    const auto value = defaults_.value(key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

void SettingsStore::setFlag(const std::string& key, bool value) {
    defaults_.set(key, value);
}

ModelVendor SettingsStore::vendor() const {
    const auto raw = storedText(defaults_, "vendor");
    return raw ? modelVendorFromRaw(*raw).value_or(ModelVendor::gemini) : ModelVendor::gemini;
}

void SettingsStore::setVendor(ModelVendor vendor) {
    defaults_.set("vendor", std::string(rawValue(vendor)));
}

std::string SettingsStore::model() const {
    // The stored model is not tied to a vendor: after only the vendor changes it still answers.
    const ModelVendor current = vendor();
    auto stored = storedText(defaults_, modelKey(current));
    if (stored && !stored->empty()) return std::move(*stored);
    return std::string(defaultModel(current));
}

void SettingsStore::setModel(std::string_view model) {
    defaults_.set(modelKey(vendor()), std::string(model));
}

bool SettingsStore::preferChatGPT() const { return flag("preferChatGPT", false); }
void SettingsStore::setPreferChatGPT(bool value) { setFlag("preferChatGPT", value); }

std::string SettingsStore::chatgptHostID() {
    auto stored = storedText(defaults_, "chatgptHostID");
    if (stored) {
        for (const std::string_view form : {"urn:uuid:", "urn:ietf:params:oauth:jwk-thumbprint:", "did:key:"})
            if (stored->starts_with(form)) return std::move(*stored);
    }
    std::string made = "urn:uuid:" + Text::lower(Uuid::make());
    defaults_.set("chatgptHostID", made);
    return made;
}

PermissionMode SettingsStore::permission() const {
    const auto raw = storedText(defaults_, "permission");
    return raw ? permissionModeFromRaw(*raw).value_or(PermissionMode::agent) : PermissionMode::agent;
}

void SettingsStore::setPermission(PermissionMode mode) {
    defaults_.set("permission", std::string(rawValue(mode)));
}

bool SettingsStore::automaticCheckpoints() const { return flag("automaticCheckpoints", true); }
void SettingsStore::setAutomaticCheckpoints(bool value) { setFlag("automaticCheckpoints", value); }
bool SettingsStore::launchAtLogin() const { return flag("launchAtLogin", false); }
void SettingsStore::setLaunchAtLogin(bool value) { setFlag("launchAtLogin", value); }
bool SettingsStore::showInDock() const { return flag("showInDock", false); }
void SettingsStore::setShowInDock(bool value) { setFlag("showInDock", value); }
bool SettingsStore::alwaysOnTop() const { return flag("alwaysOnTop", true); }
void SettingsStore::setAlwaysOnTop(bool value) { setFlag("alwaysOnTop", value); }
bool SettingsStore::sharePatterns() const { return flag("sharePatterns", false); }
void SettingsStore::setSharePatterns(bool value) { setFlag("sharePatterns", value); }
bool SettingsStore::localOnly() const { return flag("localOnly", false); }
void SettingsStore::setLocalOnly(bool value) { setFlag("localOnly", value); }
bool SettingsStore::developerMode() const { return flag("developerMode", false); }
void SettingsStore::setDeveloperMode(bool value) { setFlag("developerMode", value); }
bool SettingsStore::shareDiagnostics() const { return flag("shareDiagnostics", false); }
void SettingsStore::setShareDiagnostics(bool value) { setFlag("shareDiagnostics", value); }
bool SettingsStore::keepTaskHistory() const { return flag("keepTaskHistory", true); }
void SettingsStore::setKeepTaskHistory(bool value) { setFlag("keepTaskHistory", value); }

std::int64_t SettingsStore::seenBuild() const {
    const auto value = defaults_.value("seenBuild");
    if (!value) return 0;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            const auto number = value->get<std::uint64_t>();
            return std::in_range<std::int64_t>(number) ? static_cast<std::int64_t>(number) : 0;
        }
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        // A whole number written as a double still names a build; anything out of range does not.
        const double number = std::trunc(value->get<double>());
        return number >= -9.2e18 && number <= 9.2e18 ? static_cast<std::int64_t>(number) : 0;
    }
    return 0;
}

void SettingsStore::setSeenBuild(std::int64_t build) { defaults_.set("seenBuild", build); }

std::string SettingsStore::seenRelease() const {
    return storedText(defaults_, "kestruneSeenRelease").value_or("");
}

void SettingsStore::setSeenRelease(std::string_view release) {
    defaults_.set("kestruneSeenRelease", std::string(release));
}

double SettingsStore::updateSnoozeUntil() const {
    const auto value = defaults_.value("updateSnoozeUntil");
    return value && value->is_number() ? value->get<double>() : 0;
}

void SettingsStore::setUpdateSnoozeUntil(double seconds) { defaults_.set("updateSnoozeUntil", seconds); }

std::string SettingsStore::engineTitle() const {
    const auto engine = ChatEngine::match(vendor(), model());
    return engine ? engine->title : "Gemini 3.5 Flash";
}

void SettingsStore::select(std::string_view engine) {
    for (const auto& row : ChatEngine::all()) {
        if (row.title != engine) continue;
        setVendor(row.vendor);
        if (row.vendor == ModelVendor::chatGPT) {
            // The ChatGPT engine keeps its own model setting; choosing it only flips the preference.
            setPreferChatGPT(true);
        } else {
            setPreferChatGPT(false);
            setModel(row.model);
        }
        return;
    }
}

}  // namespace kestrune
