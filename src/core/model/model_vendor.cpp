/*
 * Keeps what is known of each vendor in one table, searched by vendor for its texts and by raw
 * text when reading JSON. Both directions use the same rows, so a written vendor reads back as
 * itself.
 */
#include "core/model/model_vendor.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

namespace {

struct VendorRow {
    ModelVendor vendor;
    std::string_view raw;
    std::string_view title;
    std::string_view defaultModel;
};

// Changing a raw text makes JSON written with the old one fail to read. A new vendor needs a row
// here and an entry in allModelVendors.
constexpr std::array<VendorRow, 6> vendorRows{{
    {ModelVendor::onDevice, "onDevice", "On-device planner", ""},
    {ModelVendor::openAI, "openAI", "OpenAI", "gpt-4.1-mini"},
    {ModelVendor::anthropic, "anthropic", "Anthropic", "claude-sonnet-5"},
    {ModelVendor::gemini, "gemini", "Gemini", "gemini-3.5-flash"},
    {ModelVendor::grok, "grok", "Grok", "grok-4.7"},
    {ModelVendor::chatGPT, "chatgpt", "ChatGPT", "gpt-6.1-sol"},
}};

const VendorRow& rowOf(ModelVendor vendor) {
    for (const auto& row : vendorRows) {
        if (row.vendor == vendor) return row;
    }
    // A vendor without a row is treated as the first one, `onDevice`, whose default model is
    // empty, so the order of the rows matters.
    return vendorRows.front();
}

}  // namespace

std::string_view rawValue(ModelVendor vendor) {
    return rowOf(vendor).raw;
}

std::optional<ModelVendor> modelVendorFromRaw(std::string_view raw) {
    for (const auto& row : vendorRows) {
        if (row.raw == raw) return row.vendor;
    }
    return std::nullopt;
}

std::string_view title(ModelVendor vendor) {
    return rowOf(vendor).title;
}

std::string_view defaultModel(ModelVendor vendor) {
    return rowOf(vendor).defaultModel;
}

void to_json(nlohmann::json& out, ModelVendor vendor) {
    out = rawValue(vendor);
}

void from_json(const nlohmann::json& in, ModelVendor& vendor) {
    vendor = JsonFields::rawValue(in, modelVendorFromRaw);
}

}  // namespace kestrune
