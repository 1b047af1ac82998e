/*
 * Holds the fixed table of selectable models and answers lookups by walking it from the top. Row
 * order is therefore behaviour: a vendor's first row is its fallback, so moving rows can change
 * which model is picked.
 */
#include "core/model/chat_engine.h"

namespace kestrune {

bool ChatEngine::runsOnCloud() const {
    return vendor == ModelVendor::openAI || vendor == ModelVendor::anthropic || vendor == ModelVendor::gemini;
}

const std::vector<ChatEngine>& ChatEngine::all() {
    static const std::vector<ChatEngine> engines{
        {"ChatGPT", ModelVendor::chatGPT, "gpt-6.1-sol", std::nullopt},
        {"Gemini 3.5 Flash", ModelVendor::gemini, "gemini-3.5-flash", 1048576},
        {"GPT-4o", ModelVendor::openAI, "gpt-4o", 128000},
        {"GPT-4.1", ModelVendor::openAI, "gpt-4.1", 1047576},
        {"GPT-4.1 mini", ModelVendor::openAI, "gpt-4.1-mini", 1047576},
        {"o3", ModelVendor::openAI, "o3", 200000},
        {"o3-mini", ModelVendor::openAI, "o3-mini", 200000},
        {"o4-mini", ModelVendor::openAI, "o4-mini", 200000},
        {"Claude Opus 5", ModelVendor::anthropic, "claude-opus-5", 1000000},
        {"Claude Sonnet 5", ModelVendor::anthropic, "claude-sonnet-5", 1000000},
        {"Claude Sonnet 4.5", ModelVendor::anthropic, "claude-sonnet-4-5", 200000},
        {"Claude Haiku 4.5", ModelVendor::anthropic, "claude-haiku-4-5", 200000},
        {"Grok 4.7", ModelVendor::grok, "grok-4.7", std::nullopt},
    };
    return engines;
}

std::set<std::string> ChatEngine::enabledTitles(bool chatGPTConnected) {
    std::set<std::string> titles;
    for (const auto& engine : all()) {
        if (engine.runsOnCloud()) titles.insert(engine.title);
    }
    // The break keeps this to one title even if the table gains more rows of that vendor. The grok
    // row belongs to neither group, so match can find it although its title is not returned here.
    if (chatGPTConnected) {
        for (const auto& engine : all()) {
            if (engine.vendor == ModelVendor::chatGPT) {
                titles.insert(engine.title);
                break;
            }
        }
    }
    return titles;
}

std::optional<ChatEngine> ChatEngine::match(ModelVendor vendor, std::string_view model) {
    for (const auto& engine : all()) {
        if (engine.vendor == vendor && engine.model == model) return engine;
    }
    // This needs its own pass after the exact one: in a single loop, openAI with "o3" would stop
    // at GPT-4o. Here only an unlisted model, such as openAI with "gpt-9", gets that row.
    for (const auto& engine : all()) {
        if (engine.vendor == vendor) return engine;
    }
    return std::nullopt;
}

}  // namespace kestrune
