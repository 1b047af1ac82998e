#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/planning/procedures/procedure.h"
#include "core/planning/procedures/product.h"

// Turns the learning engine's remembered procedures into the procedures store's records.
namespace kestrune::LegacyProcedures {

// Each older record in order: a procedure when all its steps are registered skills (and it has at
// least one), otherwise a held record with its step texts unchanged.
Product::ProcedureFile file(const std::vector<Procedure>& records);
// The steps with their accepted, trimmed identifiers; none at the first text that is no registered
// skill. No texts give no steps.
std::optional<std::vector<Product::ProcedureStep>> skillSteps(const std::vector<std::string>& steps);

}  // namespace kestrune::LegacyProcedures
