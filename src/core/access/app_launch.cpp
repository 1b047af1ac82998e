#include "core/access/app_launch.h"

#include <thread>

#include "core/access/osa.h"
#include "platform/workspace.h"

namespace kestrune {

void AppLaunch::sleep(std::chrono::milliseconds span) {
    std::this_thread::sleep_for(span);
}

AppLaunch::Outcome AppLaunch::ensureRunning(std::string_view bundleID, const std::filesystem::path& path, int checks, const Pause& pause,
                                            Workspace& workspace) {
    if (OSA::isRunning(bundleID, workspace)) return Outcome::running;
    if (!workspace.exists(path)) return Outcome::notInstalled;
    // The workspace returns without waiting for the application to come up, so the checks below
    // are what tells a slow start from one that never happens.
    workspace.openApplication(path);
    for (int check = 0; check < checks; ++check) {
        if (OSA::isRunning(bundleID, workspace)) return Outcome::running;
        pause(std::chrono::milliseconds(200));
    }
    return Outcome::didNotOpen;
}

}  // namespace kestrune
