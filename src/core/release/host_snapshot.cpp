/*
 * Converts a host record to and from a JSON object, both directions naming the same seven keys. A
 * key renamed in one function must be renamed in the other, or records written here no longer read
 * back.
 */
#include "core/release/host_snapshot.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

void to_json(nlohmann::json& out, const HostSnapshot& value) {
    out = {
        {"bundleID", value.bundleID},
        {"name", value.name},
        {"version", value.version},
        {"build", value.build},
        {"macos", value.macos},
        {"kestruneVersion", value.kestruneVersion},
        {"adapterVersion", value.adapterVersion},
    };
}

// Fields are filled one by one, so a throw part way leaves the earlier ones overwritten.
void from_json(const nlohmann::json& in, HostSnapshot& value) {
    value.bundleID = JsonFields::required<std::string>(in, "bundleID");
    value.name = JsonFields::required<std::string>(in, "name");
    value.version = JsonFields::required<std::string>(in, "version");
    value.build = JsonFields::required<std::string>(in, "build");
    value.macos = JsonFields::required<std::string>(in, "macos");
    value.kestruneVersion = JsonFields::required<std::string>(in, "kestruneVersion");
    value.adapterVersion = JsonFields::required<std::int64_t>(in, "adapterVersion");
}

}  // namespace kestrune
