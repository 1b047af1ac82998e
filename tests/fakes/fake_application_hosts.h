#pragma once

#include "platform/application_hosts.h"
#include "platform/main_executor.h"

#include "fakes/fake_accessibility_host.h"
#include "fakes/fake_permission_host.h"
#include "fakes/fake_process_runner.h"
#include "fakes/fake_script_host.h"
#include "fakes/fake_workspace.h"
#include "fakes/temp_folder.h"

namespace kestrune {

// Every application stand-in as a fake, with a real main-thread executor, and the value that
// hands them to the code under test, with a data folder of its own. The test scripts each fake and
// reads what it recorded.
struct FakeApplicationHosts {
    FakeScriptHost scripts;
    FakeWorkspace workspace;
    FakePermissionHost permissions;
    FakeProcessRunner processes;
    FakeAccessibilityHost accessibility;
    MainExecutor mainThread;
    TempFolder data;
    ApplicationHosts hosts{scripts, workspace, permissions, processes, mainThread, accessibility, data.root()};
};

}  // namespace kestrune
