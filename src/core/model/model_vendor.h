#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// The maker of a language model, written and read as its raw value text.
enum class ModelVendor { onDevice, openAI, anthropic, gemini, grok, chatGPT };

// Every vendor, in table order.
inline constexpr std::array<ModelVendor, 6> allModelVendors{ModelVendor::onDevice, ModelVendor::openAI,
                                                            ModelVendor::anthropic, ModelVendor::gemini,
                                                            ModelVendor::grok,     ModelVendor::chatGPT};

// "onDevice", "openAI", "anthropic", "gemini", "grok", "chatgpt" (all lower case for chatGPT).
std::string_view rawValue(ModelVendor vendor);
// Exact, case-sensitive match of a raw value ("openai" is none); any other text gives none.
std::optional<ModelVendor> modelVendorFromRaw(std::string_view raw);
std::string_view title(ModelVendor vendor);
// The vendor's model when none is chosen; the empty text for onDevice.
std::string_view defaultModel(ModelVendor vendor);

// JSON form: the raw value text. Reading an unknown text throws KestruneError.
void to_json(nlohmann::json& out, ModelVendor vendor);
void from_json(const nlohmann::json& in, ModelVendor& vendor);

}  // namespace kestrune
