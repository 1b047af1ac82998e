#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kestrune {

// Everything the desktop side takes from the process environment, read once where it starts and
// handed to the objects that need it; later changes of the environment have no effect.
struct DesktopSettings {
    bool localOpen = false;            // KESTRUNE_DEV_OPEN is exactly "1": the password-less local account opens
    std::string remoteKey = "";        // KESTRUNE_REMOTE_KEY: the key that signs the remote switches
    std::string extensionOrigin = "";  // KESTRUNE_EXTENSION_ORIGIN: the browser extension the bridge admits
    std::string signInOrigin = "";     // the ChatGPT sign-in service (ChatGPTOAuth::issuer)
    std::filesystem::path dataFolder{};  // the assistant's own files (DataPaths::assistantFolder)
    std::optional<std::string> locale{};  // the locale counts are written in (UserLocale::numeric)

    bool operator==(const DesktopSettings&) const = default;

    // The settings of a snapshot of the environment; a variable that is not set reads as empty.
    static DesktopSettings from(const std::map<std::string, std::string>& environment);
};

}  // namespace kestrune
