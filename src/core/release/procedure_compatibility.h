#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// How well one stored procedure is known to work: what "compatibility.json" keeps per procedure.
struct ProcedureCompatibility {
    std::string procedureID;                     // the key of the record
    std::string bundleID;                        // the application of the most recent recorded run
    std::vector<std::string> testedAppVersions;  // versions with a passed run, first pass first, no duplicates, never empty text
    std::string lastVerifiedAppVersion;          // at the most recent passed run
    std::int64_t adapterVersion = 0;             // at the most recent recorded run
    std::int64_t lastVerifiedAdapterVersion = 0; // at the most recent passed run
    std::string state;                           // "VERIFIED", "LIKELY_COMPATIBLE", "NEEDS_VALIDATION" or "INCOMPATIBLE"
    std::int64_t successes = 0;                  // passed runs recorded

    bool operator==(const ProcedureCompatibility&) const = default;
};

// Every key is written and required when reading (KestruneError otherwise).
void to_json(nlohmann::json& out, const ProcedureCompatibility& value);
void from_json(const nlohmann::json& in, ProcedureCompatibility& value);

}  // namespace kestrune
