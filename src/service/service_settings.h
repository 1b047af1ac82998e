#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace kestrune {

// Everything the service takes from the process environment, read once where it starts and
// handed to the objects that need it.
struct ServiceSettings {
    // A model API: its key (empty: none, and the provider refuses its rounds) and its base
    // address without a trailing "/".
    struct Provider {
        std::string key = "";
        std::string baseUrl = "";
        bool operator==(const Provider&) const = default;
    };

    std::uint16_t port = 0;             // as ListenSettings::port
    std::string address = "127.0.0.1";  // as ListenSettings::address
    std::string adminKey = "";          // KESTRUNE_ADMIN: what the X-Admin header must hold; empty: no administrator
    bool localOpen = false;             // KESTRUNE_DEV_OPEN is exactly "1": the password-less local account opens
    // The keys GEMINI_API_KEY, OPENAI_API_KEY and ANTHROPIC_API_KEY; the base addresses
    // KESTRUNE_GEMINI_URL, KESTRUNE_OPENAI_URL, KESTRUNE_ANTHROPIC_URL and KESTRUNE_CHATGPT_URL when
    // set and not empty (a test or a relay standing in for the API), else the build's. The
    // ChatGPT provider has no key: each round brings the user's token.
    Provider gemini = {}, openAI = {}, anthropic = {}, chatGPT = {};
    // The service's data folder (DataPaths::serviceFolder), from XDG_DATA_HOME and HOME.
    std::filesystem::path folder = {};

    bool operator==(const ServiceSettings&) const = default;

    // The settings of a snapshot of the environment; a variable that is not set reads as empty.
    static ServiceSettings from(const std::map<std::string, std::string>& environment);
};

}  // namespace kestrune
