#pragma once

#include <functional>
#include <string_view>

// The desktop application's side of one run of the model tool loop: the callbacks through which
// the run asks the user and shows its progress. Each blocks until the application answers.
namespace kestrune::ModelPlanner {

// Shows the question and answers whether the user allows the change.
using Permit = std::function<bool(std::string_view question)>;
// Asks the user to do something in the application and answers whether to go on.
using Handoff = std::function<bool(std::string_view request)>;
// Shows one progress line.
using Progress = std::function<void(std::string_view line)>;

}  // namespace kestrune::ModelPlanner
