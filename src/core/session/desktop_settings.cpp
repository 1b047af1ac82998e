/*
 * Gathers every setting from the one map it is given, so the same map gives the caller one
 * consistent set of values.
 */
#include "core/session/desktop_settings.h"

#include "core/client/chatgpt_oauth.h"
#include "core/release/release_gate.h"
#include "platform/data_paths.h"
#include "platform/environment.h"
#include "platform/user_locale.h"

namespace kestrune {

// Designated initializers must follow the struct's declaration order; a field left out here
// silently keeps its default.
DesktopSettings DesktopSettings::from(const std::map<std::string, std::string>& environment) {
    return DesktopSettings{
        .localOpen = ReleaseGate::allowsLocalOpen(environment),
        .remoteKey = Environment::value(environment, "KESTRUNE_REMOTE_KEY"),
        .extensionOrigin = Environment::value(environment, "KESTRUNE_EXTENSION_ORIGIN"),
        .signInOrigin = ChatGPTOAuth::issuer(environment),
        .dataFolder = DataPaths::assistantFolder(environment),
        .locale = UserLocale::numeric(environment),
    };
}

}  // namespace kestrune
