#include "core/model/settings_store.h"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/model/chat_engine.h"
#include "platform/error_output.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"
#include "platform/user_defaults.h"
#include "platform/uuid.h"

namespace kestrune {
namespace {

const char* modelKey(ModelVendor vendor) {
    return vendor == ModelVendor::chatGPT ? "chatgptModel" : "model";
}

}  // namespace

SettingsStore::SettingsStore(UserDefaults& defaults) : defaults_(defaults) {}

std::optional<nlohmann::json> SettingsStore::value(const std::string& key) const {
    {
        const std::lock_guard guard(lock_);
        if (const auto found = held_.find(key); found != held_.end()) return found->second;
    }
    return defaults_.value(key);
}

void SettingsStore::store(const std::string& key, nlohmann::json value) {
    try {
        defaults_.set(key, value);
    } catch (const KestruneError& error) {
        // A setting must never fail its caller: the value still counts for this process, and the
        // line says why it will not outlive it.
        ErrorOutput::write(std::string(error.what()) + "\n");
        const std::lock_guard guard(lock_);
        held_.insert_or_assign(key, std::move(value));
        return;
    }
    const std::lock_guard guard(lock_);
    held_.erase(key);
}

std::optional<std::string> SettingsStore::text(const std::string& key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_string()) return std::nullopt;
    return stored->get<std::string>();
}

bool SettingsStore::flag(const std::string& key, bool fallback) const {
    const auto stored = value(key);
    return stored && stored->is_boolean() ? stored->get<bool>() : fallback;
}

void SettingsStore::setFlag(const std::string& key, bool value) {
    store(key, value);
}

ModelVendor SettingsStore::vendor() const {
    const auto raw = text("vendor");
    return raw ? modelVendorFromRaw(*raw).value_or(ModelVendor::gemini) : ModelVendor::gemini;
}

void SettingsStore::setVendor(ModelVendor vendor) {
    store("vendor", std::string(rawValue(vendor)));
}

std::string SettingsStore::model() const {
    // The stored model is not tied to a vendor: after only the vendor changes it still answers.
    const ModelVendor current = vendor();
    auto stored = text(modelKey(current));
    if (stored && !stored->empty()) return std::move(*stored);
    return std::string(defaultModel(current));
}

void SettingsStore::setModel(std::string_view model) {
    store(modelKey(vendor()), std::string(model));
}

bool SettingsStore::preferChatGPT() const { return flag("preferChatGPT", false); }
void SettingsStore::setPreferChatGPT(bool value) { setFlag("preferChatGPT", value); }

std::string SettingsStore::chatgptHostID() {
    auto stored = text("chatgptHostID");
    if (stored) {
        for (const std::string_view form : {"urn:uuid:", "urn:ietf:params:oauth:jwk-thumbprint:", "did:key:"})
            if (stored->starts_with(form)) return std::move(*stored);
    }
    std::string made = "urn:uuid:" + Text::lower(Uuid::make());
    store("chatgptHostID", made);
    return made;
}

PermissionMode SettingsStore::permission() const {
    const auto raw = text("permission");
    return raw ? permissionModeFromRaw(*raw).value_or(PermissionMode::agent) : PermissionMode::agent;
}

void SettingsStore::setPermission(PermissionMode mode) {
    store("permission", std::string(rawValue(mode)));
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
    const auto stored = value("seenBuild");
    if (!stored) return 0;
    if (stored->is_number_integer()) {
        if (stored->is_number_unsigned()) {
            const auto number = stored->get<std::uint64_t>();
            return std::in_range<std::int64_t>(number) ? static_cast<std::int64_t>(number) : 0;
        }
        return stored->get<std::int64_t>();
    }
    if (stored->is_number_float()) {
        // A whole number written as a double still names a build; anything out of range does not.
        const double number = std::trunc(stored->get<double>());
        return number >= -9.2e18 && number <= 9.2e18 ? static_cast<std::int64_t>(number) : 0;
    }
    return 0;
}

void SettingsStore::setSeenBuild(std::int64_t build) { store("seenBuild", build); }

std::string SettingsStore::seenRelease() const {
    return text("kestruneSeenRelease").value_or("");
}

void SettingsStore::setSeenRelease(std::string_view release) {
    store("kestruneSeenRelease", std::string(release));
}

double SettingsStore::updateSnoozeUntil() const {
    const auto stored = value("updateSnoozeUntil");
    return stored && stored->is_number() ? stored->get<double>() : 0;
}

void SettingsStore::setUpdateSnoozeUntil(double seconds) { store("updateSnoozeUntil", seconds); }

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
