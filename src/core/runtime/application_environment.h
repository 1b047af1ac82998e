#pragma once

#include "core/access/kestrune_environment.h"
#include "core/model/host_context.h"

#include <string>
#include <utility>

namespace kestrune {

// The page environment of a native application window, made for one request. Such windows are
// driven by scripts, so the only page action it takes is a look at the front application.
struct ApplicationEnvironment final : KestruneEnvironment {
    explicit ApplicationEnvironment(HostContext context) : context(std::move(context)) {}

    // Observe answers the text picture of the front application (Runtime::inspectApp), not a
    // status block; every other action is refused in a tool-result block.
    std::string perform(const EnvironmentAction& action) override;

    HostContext context;  // the front application at request time
};

}  // namespace kestrune
