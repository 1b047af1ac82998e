/*
 * Prepares a browser run before its first model round: it points the bridge at the front browser,
 * starts it, waits for the extension if needed and reads the page once. The result is empty when
 * there is no page to read, carries a turn when the user declines, and otherwise holds the report.
 */
#include "core/planning/tool_loop/browser_start.h"

#include "core/access/browser_bridge.h"
#include "core/access/environment_action.h"
#include "core/access/kestrune_environment.h"
#include "core/access/page_snapshot.h"
#include "core/model/host_context.h"
#include "platform/notifier.h"

namespace kestrune {

ModelPlanner::PageStart ModelPlanner::initialPage(const HostContext& context, const Handoff& handoff, const Progress& progress,
                                                  BrowserBridge& bridge, KestruneEnvironment& browser, Notifier& notifier) {
    if (context.kind != HostKind::browser) return {};
    // Later browser steps of the run rely on the bridge knowing the front browser.
    bridge.setBundleID(context.bundleID);
    bridge.start();
    // Checked after the bridge has started, so an unsupported browser leaves it running but causes
    // no notification or wait.
    if (!PageSnapshot::supportsBrowser(context.bundleID)) return {};
    if (!bridge.isLive()) {
        notifier.post(browserNeeded);
        progress("Waiting for Chrome");
        if (!handoff("Load the Kestrune extension in Chrome, then continue.")) return {"", Turn::answer("Cancelled.", "")};
    }
    progress("Reading the page…");
    // Liveness is not tested again after the handoff, so a page that still cannot be read shows up
    // in this report.
    auto report = browser.perform(EnvironmentAction::Observe{});
    if (const auto title = PageSnapshot::title(report)) progress("Found " + *title);
    return {std::move(report), std::nullopt};
}

}  // namespace kestrune
