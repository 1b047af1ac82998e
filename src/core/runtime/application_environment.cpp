/*
 * Answers a look at the front application from the context held since the request, and refuses
 * other page actions without running anything.
 */
#include "core/runtime/application_environment.h"

#include "core/access/environment_action.h"
#include "core/model/tool_result.h"
#include "core/runtime/application_reads.h"

#include <variant>

namespace kestrune {

std::string ApplicationEnvironment::perform(const EnvironmentAction& action) {
    if (std::holds_alternative<EnvironmentAction::Observe>(action.kind)) return Runtime::inspectApp(context);
    return Runtime::report(false, "", "This application takes a script, not a page click.");
}

}  // namespace kestrune
