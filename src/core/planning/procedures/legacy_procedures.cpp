/*
 * Sorts remembered procedures into usable records and held ones, keeping the input's order within
 * each list. skillSteps accepts a record's steps as a whole or not at all, so no procedure is
 * stored with some of its steps missing. Statistics, stage and parameters are not carried over.
 */
#include "core/planning/procedures/legacy_procedures.h"

#include "core/planning/policy/skill_registry.h"

namespace kestrune {

Product::ProcedureFile LegacyProcedures::file(const std::vector<Procedure>& records) {
    Product::ProcedureFile file;
    for (const auto& record : records) {
        auto steps = skillSteps(record.steps);
        // A record without steps yields an empty list rather than none, so it needs its own test
        // to be held.
        if (steps && !steps->empty()) {
            file.procedures.push_back(Product::Procedure{
                .schemaVersion = Product::schemaVersion,
                .id = record.id,
                .bundleID = record.bundleID,
                .application = record.appName,
                .steps = std::move(*steps),
            });
        } else {
            file.held.push_back(Product::HeldRecord{
                .id = record.id,
                .bundleID = record.bundleID,
                .application = record.appName,
                .steps = record.steps,
            });
        }
    }
    return file;
}

std::optional<std::vector<Product::ProcedureStep>> LegacyProcedures::skillSteps(const std::vector<std::string>& steps) {
    std::vector<Product::ProcedureStep> accepted;
    accepted.reserve(steps.size());
    for (const auto& step : steps) {
        // One unknown step rejects the whole list, and the steps gathered so far are dropped.
        if (!SkillRegistry::contains(step)) return std::nullopt;
        accepted.emplace_back(step);
    }
    return accepted;
}

}  // namespace kestrune
