#pragma once

#include "platform/application_hosts.h"
#include "platform/data_paths.h"
#include "platform/main_executor.h"

#include "fakes/fake_accessibility_host.h"
#include "fakes/fake_permission_host.h"
#include "fakes/fake_process_runner.h"
#include "fakes/fake_script_host.h"
#include "fakes/fake_workspace.h"

namespace kestrune {

// The tests' recording application stand-ins, made afresh for each input (they keep all they
// saw), on the process's one main thread: starting a thread under the sanitizers costs more than
// most inputs do.
struct FuzzHosts {
    static MainExecutor& mainThread() {
        static auto* made = new MainExecutor;
        return *made;
    }

    FakeScriptHost scripts;
    FakeWorkspace workspace;
    FakePermissionHost permissions;
    FakeProcessRunner processes;
    FakeAccessibilityHost accessibility;
    ApplicationHosts hosts{scripts, workspace, permissions, processes, mainThread(), accessibility, DataPaths::assistantFolder()};
};

}  // namespace kestrune
