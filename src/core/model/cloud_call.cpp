#include "core/model/cloud_call.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

void to_json(nlohmann::json& out, const CloudCall& value) {
    // An empty map must still be written as an object, never as null.
    out = {{"name", value.name}, {"arguments", nlohmann::json::object()}};
    for (const auto& [key, text] : value.arguments) out["arguments"][key] = text;
}

void from_json(const nlohmann::json& in, CloudCall& value) {
    value = CloudCall{
        .name = JsonFields::required<std::string>(in, "name"),
        .arguments = JsonFields::required<std::map<std::string, std::string>>(in, "arguments"),
    };
}

}  // namespace kestrune
