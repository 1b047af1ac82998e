#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/model/host_context.h"
#include "core/model/intent.h"
#include "core/planning/procedures/product.h"

// Chooses the road of one request: a stored procedure, the deterministic planner or the model tool
// loop. Reads the store and the compatibility records afresh on every call and never throws: what
// cannot be read leads to the planner, or to the model when the planner has no answer.
namespace kestrune::ExecutionEngine {

struct Choice {
    enum class Road { registered, planner, model };
    Road road = Road::model;
    std::optional<Product::Procedure> procedure;    // the stored procedure to run, for `registered` only

    static Choice registered(Product::Procedure procedure) { return {Road::registered, std::move(procedure)}; }
    static Choice planner() { return {Road::planner, std::nullopt}; }
    static Choice model() { return {Road::model, std::nullopt}; }
    bool operator==(const Choice&) const = default;
};

// The model when the caller does not yet rate the task as known for the application; otherwise
// the road of the planner's answer for the request (decide).
Choice choose(std::string_view prompt, const HostContext& context, const std::filesystem::path& directory, bool known);
// The road of a request the planner has answered: one intent with a registered skill whose stored
// procedure for the context's application is not "INCOMPATIBLE" runs that procedure; any other
// intent, or several, go to the planner; a planner failure goes to the model.
Choice decide(const PlanResult& plan, const HostContext& context, const std::filesystem::path& directory);

}  // namespace kestrune::ExecutionEngine
