/*
 * Converts one event to and from a JSON object with twelve keys. Absent details are written as
 * empty text, zero or false rather than left out, because the reader demands every key. Adding a
 * field to both functions therefore makes lines written before the change unreadable, unless the
 * reader treats the new key as optional.
 */
#include "core/release/release_event.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

void to_json(nlohmann::json& out, const ReleaseEvent& value) {
    out = {
        {"event", value.event},
        {"timestamp", value.timestamp},
        {"procedureID", value.procedureID},
        {"intentID", value.intentID},
        {"appID", value.appID},
        {"appVersion", value.appVersion},
        {"adapterVersion", value.adapterVersion},
        {"kestruneVersion", value.kestruneVersion},
        {"result", value.result},
        {"durationMs", value.durationMs},
        {"modelCalled", value.modelCalled},
        {"errorClass", value.errorClass},
    };
}

// Reading stops with a throw at the first missing or mistyped key, leaving earlier fields already
// replaced. Event names and results are taken as any text.
void from_json(const nlohmann::json& in, ReleaseEvent& value) {
    value.event = JsonFields::required<std::string>(in, "event");
    value.timestamp = JsonFields::required<std::string>(in, "timestamp");
    value.procedureID = JsonFields::required<std::string>(in, "procedureID");
    value.intentID = JsonFields::required<std::string>(in, "intentID");
    value.appID = JsonFields::required<std::string>(in, "appID");
    value.appVersion = JsonFields::required<std::string>(in, "appVersion");
    value.adapterVersion = JsonFields::required<std::int64_t>(in, "adapterVersion");
    value.kestruneVersion = JsonFields::required<std::string>(in, "kestruneVersion");
    value.result = JsonFields::required<std::string>(in, "result");
    value.durationMs = JsonFields::required<std::int64_t>(in, "durationMs");
    value.modelCalled = JsonFields::required<bool>(in, "modelCalled");
    value.errorClass = JsonFields::required<std::string>(in, "errorClass");
}

}  // namespace kestrune
