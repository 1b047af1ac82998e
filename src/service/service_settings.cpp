/*
 * Turns one map of environment variables into the settings value the service runs on, reading each
 * variable from that map through helpers and keeping no state between calls.
 */
#include "service/service_settings.h"

#include "core/release/release_gate.h"
#include "platform/data_paths.h"
#include "platform/environment.h"
#include "service/listen_settings.h"

namespace kestrune {
ServiceSettings ServiceSettings::from(const std::map<std::string, std::string>& environment) {
    ServiceSettings settings;
    settings.port = ListenSettings::port(environment);
    settings.address = ListenSettings::address(environment);
    settings.adminKey = Environment::value(environment, "KESTRUNE_ADMIN");
    settings.localOpen = ReleaseGate::allowsLocalOpen(environment);
    // The braces fill Provider in member order, key before baseUrl; both are strings, so swapping
    // them would still compile and put the key where the address belongs.
    settings.gemini = {Environment::value(environment, "GEMINI_API_KEY"),
                       Environment::address(environment, "KESTRUNE_GEMINI_URL", KESTRUNE_GEMINI_BASE_URL)};
    settings.openAI = {Environment::value(environment, "OPENAI_API_KEY"),
                       Environment::address(environment, "KESTRUNE_OPENAI_URL", KESTRUNE_OPENAI_BASE_URL)};
    settings.anthropic = {Environment::value(environment, "ANTHROPIC_API_KEY"),
                          Environment::address(environment, "KESTRUNE_ANTHROPIC_URL", KESTRUNE_ANTHROPIC_BASE_URL)};
    // The empty string holds the key's place: an address alone in the braces would become the key.
    settings.chatGPT = {"", Environment::address(environment, "KESTRUNE_CHATGPT_URL", KESTRUNE_CHATGPT_BASE_URL)};
    settings.folder = DataPaths::serviceFolder(environment);
    return settings;
}

}  // namespace kestrune
