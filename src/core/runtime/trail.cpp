/*
 * Converts a Trail to and from JSON; the writer emits every field, while the reader accepts
 * shorter objects by filling in defaults for all but one key.
 */
#include "core/runtime/trail.h"

#include "core/model/json_fields.h"

namespace kestrune {

void Runtime::to_json(nlohmann::json& out, const Trail& value) {
    out = {{"bundleID", value.bundleID}, {"marker", value.marker},     {"steps", value.steps},          {"script", value.script},
           {"strategy", value.strategy}, {"copyPath", value.copyPath}, {"sourcePath", value.sourcePath}};
}

void Runtime::from_json(const nlohmann::json& in, Trail& value) {
    // Filled apart from value and moved in at the end, so a throw on any field leaves the caller's
    // trail as it was.
    Trail read;
    read.bundleID = JsonFields::required<std::string>(in, "bundleID");
    // Must be read before the strategy, whose default depends on it: without either key, -1 gives
    // "undo", while a marker of 12 gives "history".
    read.marker = JsonFields::optional<std::int64_t>(in, "marker").value_or(-1);
    read.steps = JsonFields::optional<std::int64_t>(in, "steps").value_or(0);
    read.script = JsonFields::optional<std::string>(in, "script").value_or("");
    // Trails written before the strategy was recorded knew only the two kinds a marker tells apart.
    read.strategy = JsonFields::optional<std::string>(in, "strategy").value_or(read.marker < 0 ? "undo" : "history");
    read.copyPath = JsonFields::optional<std::string>(in, "copyPath").value_or("");
    read.sourcePath = JsonFields::optional<std::string>(in, "sourcePath").value_or("");
    value = std::move(read);
}

}  // namespace kestrune
