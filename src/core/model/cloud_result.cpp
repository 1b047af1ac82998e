/*
 * Converts one tool result to and from a JSON object whose image is optional in both directions.
 */
#include "core/model/cloud_result.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

void to_json(nlohmann::json& out, const CloudResult& value) {
    out = {{"name", value.name}, {"result", value.result}};
    // Must follow the assignment above, which replaces whatever the object held before.
    JsonFields::setOptional(out, "image", value.image);
}

void from_json(const nlohmann::json& in, CloudResult& value) {
    value = CloudResult{
        .name = JsonFields::required<std::string>(in, "name"),
        .result = JsonFields::required<std::string>(in, "result"),
        .image = JsonFields::optional<std::string>(in, "image"),
    };
}

}  // namespace kestrune
