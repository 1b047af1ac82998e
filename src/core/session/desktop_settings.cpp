#include "core/session/desktop_settings.h"

#include "core/client/chatgpt_oauth.h"
#include "core/release/release_gate.h"
#include "platform/environment.h"

namespace kestrune {

DesktopSettings DesktopSettings::from(const std::map<std::string, std::string>& environment) {
    return DesktopSettings{
        .localOpen = ReleaseGate::allowsLocalOpen(environment),
        .remoteKey = Environment::value(environment, "KESTRUNE_REMOTE_KEY"),
        .extensionOrigin = Environment::value(environment, "KESTRUNE_EXTENSION_ORIGIN"),
        .signInOrigin = ChatGPTOAuth::issuer(environment),
    };
}

}  // namespace kestrune
