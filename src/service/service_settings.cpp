#include "service/service_settings.h"

#include "platform/environment.h"
#include "service/listen_settings.h"

namespace kestrune {
namespace {

std::string valueIn(const std::map<std::string, std::string>& environment, const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

}  // namespace

ServiceSettings ServiceSettings::from(const std::map<std::string, std::string>& environment) {
    ServiceSettings settings;
    settings.port = ListenSettings::port(environment);
    settings.address = ListenSettings::address(environment);
    settings.adminKey = valueIn(environment, "KESTRUNE_ADMIN");
    settings.gemini = {valueIn(environment, "GEMINI_API_KEY"),
                       Environment::address(environment, "KESTRUNE_GEMINI_URL", KESTRUNE_GEMINI_BASE_URL)};
    settings.openAI = {valueIn(environment, "OPENAI_API_KEY"),
                       Environment::address(environment, "KESTRUNE_OPENAI_URL", KESTRUNE_OPENAI_BASE_URL)};
    settings.anthropic = {valueIn(environment, "ANTHROPIC_API_KEY"),
                          Environment::address(environment, "KESTRUNE_ANTHROPIC_URL", KESTRUNE_ANTHROPIC_BASE_URL)};
    settings.chatGPT = {"", Environment::address(environment, "KESTRUNE_CHATGPT_URL", KESTRUNE_CHATGPT_BASE_URL)};
    return settings;
}

}  // namespace kestrune
