#include "core/model/undo_record.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "platform/base64.h"

namespace kestrune {

void to_json(nlohmann::json& out, const UndoRecord& value) {
    out = {
        {"id", value.id},
        {"summary", value.summary},
        {"adapter", value.adapter},
        {"action", value.action},
        {"payload", Base64::encode(value.payload)},
    };
}

void from_json(const nlohmann::json& in, UndoRecord& value) {
    // Built whole before it is stored, so a failure never leaves a partly read record behind.
    value = UndoRecord{
        .id = JsonFields::required<std::string>(in, "id"),
        .summary = JsonFields::required<std::string>(in, "summary"),
        .adapter = JsonFields::required<std::string>(in, "adapter"),
        .action = JsonFields::required<std::string>(in, "action"),
        .payload = JsonFields::requiredBytes(in, "payload"),
    };
}

}  // namespace kestrune
