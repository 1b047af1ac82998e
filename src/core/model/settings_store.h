#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/model/model_vendor.h"
#include "core/model/permission_mode.h"

namespace kestrune {

class UserDefaults;

// The desktop side's typed settings over the user defaults. Every getter reads the defaults and
// every setter writes them at once, so two stores over one defaults object agree. A missing,
// mistyped or unrecognised stored value reads as the property's default. Settings never fail: a
// value whose write the defaults refuse is held by this store for the rest of the process (and
// read before the defaults), and one line saying why goes to standard error. No operation throws.
// A read followed by a write (a toggle, select()) is not atomic.
class SettingsStore {
public:
    explicit SettingsStore(UserDefaults& defaults);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The keyboard shortcut of the assistant: the place-of-interest sign and a slash.
    static constexpr std::string_view shortcut = "\u2318/";

    ModelVendor vendor() const;                       // "vendor"; gemini when missing or unknown
    void setVendor(ModelVendor vendor);
    // "chatgptModel" for the ChatGPT vendor, "model" for every other; the vendor's default model
    // when that key holds no text or the empty text.
    std::string model() const;
    void setModel(std::string_view model);            // under the key of the current vendor
    bool preferChatGPT() const;                       // false
    void setPreferChatGPT(bool value);
    // "chatgptHostID" when it is a "urn:uuid:", "urn:ietf:params:oauth:jwk-thumbprint:" or
    // "did:key:" identifier; otherwise a new "urn:uuid:" identifier, stored before it is answered.
    std::string chatgptHostID();
    PermissionMode permission() const;                // agent
    void setPermission(PermissionMode mode);
    bool automaticCheckpoints() const;                // true
    void setAutomaticCheckpoints(bool value);
    bool launchAtLogin() const;                       // false
    void setLaunchAtLogin(bool value);
    bool showInDock() const;                          // false
    void setShowInDock(bool value);
    bool alwaysOnTop() const;                         // true
    void setAlwaysOnTop(bool value);
    bool sharePatterns() const;                       // false
    void setSharePatterns(bool value);
    bool localOnly() const;                           // false
    void setLocalOnly(bool value);
    bool developerMode() const;                       // false
    void setDeveloperMode(bool value);
    bool shareDiagnostics() const;                    // false
    void setShareDiagnostics(bool value);
    std::int64_t seenBuild() const;                   // 0; the last build number the user has seen
    void setSeenBuild(std::int64_t build);
    std::string seenRelease() const;                  // "kestruneSeenRelease"; empty
    void setSeenRelease(std::string_view release);
    double updateSnoozeUntil() const;                 // 0; seconds since 1970
    void setUpdateSnoozeUntil(double seconds);
    bool keepTaskHistory() const;                     // true
    void setKeepTaskHistory(bool value);

    // The title of the engine that the vendor and model name; "Gemini 3.5 Flash" when none fits.
    std::string engineTitle() const;
    // Stores the vendor (and, except for ChatGPT, the model) of the engine with exactly this
    // title; an unknown title changes nothing.
    void select(std::string_view engine);

private:
    // The value this process holds for the key, else the stored one; none when neither is there.
    std::optional<nlohmann::json> value(const std::string& key) const;
    // Stores the value, or holds it when the defaults cannot be written.
    void store(const std::string& key, nlohmann::json value);
    std::optional<std::string> text(const std::string& key) const;
    bool flag(const std::string& key, bool fallback) const;
    void setFlag(const std::string& key, bool value);

    UserDefaults& defaults_;
    mutable std::mutex lock_;                    // guards held_
    std::map<std::string, nlohmann::json> held_;  // values set while the defaults refused to save them
};

}  // namespace kestrune
