#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/model/host_context.h"
#include "core/planning/procedures/product.h"

// Finds the stored procedure ("procedures.v1.json") that serves an application and a skill. Reads
// the file afresh on every call and never throws: a missing or unreadable file, or one with a step
// that is no registered skill, finds nothing.
namespace kestrune::ProcedureMatcher {

// The first procedure, in file order, of exactly this bundle identifier (letter case counts) that
// has a step of exactly this skill anywhere among its steps; none when there is none.
std::optional<Product::Procedure> match(std::string_view bundleID, std::string_view skillID, const std::filesystem::path& directory);
// The procedure for the one skill the planner finds in the request for the context's application;
// none when the planner answers anything but one intent with a registered skill. The procedure's
// compatibility is not consulted.
std::optional<Product::Procedure> covers(std::string_view prompt, const HostContext& context, const std::filesystem::path& directory);

}  // namespace kestrune::ProcedureMatcher
