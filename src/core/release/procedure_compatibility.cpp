/*
 * Converts a procedure's compatibility record to and from a JSON object with eight keys, which
 * writer and reader must keep in step. The reader fills the caller's record in place and throws at
 * the first bad key, so after a failure the record may mix old and new values.
 */
#include "core/release/procedure_compatibility.h"

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"

namespace kestrune {

void to_json(nlohmann::json& out, const ProcedureCompatibility& value) {
    out = {
        {"procedureID", value.procedureID},
        {"bundleID", value.bundleID},
        {"testedAppVersions", value.testedAppVersions},
        {"lastVerifiedAppVersion", value.lastVerifiedAppVersion},
        {"adapterVersion", value.adapterVersion},
        {"lastVerifiedAdapterVersion", value.lastVerifiedAdapterVersion},
        {"state", value.state},
        {"successes", value.successes},
    };
}

// The rules the struct states for its values, such as no duplicate versions and one of four
// states, are not checked here; whoever changes the record has to keep them.
void from_json(const nlohmann::json& in, ProcedureCompatibility& value) {
    value.procedureID = JsonFields::required<std::string>(in, "procedureID");
    value.bundleID = JsonFields::required<std::string>(in, "bundleID");
    value.testedAppVersions = JsonFields::required<std::vector<std::string>>(in, "testedAppVersions");
    value.lastVerifiedAppVersion = JsonFields::required<std::string>(in, "lastVerifiedAppVersion");
    value.adapterVersion = JsonFields::required<std::int64_t>(in, "adapterVersion");
    value.lastVerifiedAdapterVersion = JsonFields::required<std::int64_t>(in, "lastVerifiedAdapterVersion");
    value.state = JsonFields::required<std::string>(in, "state");
    value.successes = JsonFields::required<std::int64_t>(in, "successes");
}

}  // namespace kestrune
