#include "core/session/live_session.h"

#include "core/session/kestrune_session.h"
#include "core/session/live_session_adapters.h"
#include "core/session/live_session_cloud.h"
#include "core/access/browser_bridge.h"
#include "core/access/browser_environment.h"
#include "core/adapters/finder/finder_metadata.h"
#include "core/client/chatgpt_session.h"
#include "core/client/chatgpt_transport.h"
#include "core/learning/live_learning.h"
#include "core/planning/tool_loop/tool_loop.h"
#include "core/planning/tool_loop/tool_run.h"
#include "core/release/release_trace.h"
#include "core/runtime/checkpoints.h"
#include "platform/accessibility_host.h"
#include "platform/application_hosts.h"
#include "platform/clock.h"
#include "platform/font_styler.h"
#include "platform/http_client.h"
#include "platform/installed_applications.h"
#include "platform/keychain_items.h"
#include "platform/main_executor.h"
#include "platform/notifier.h"
#include "platform/operating_system.h"
#include "platform/permission_host.h"
#include "platform/process_runner.h"
#include "platform/script_host.h"
#include "platform/user_locale.h"
#include "platform/workspace.h"

#include <utility>

namespace kestrune {

// Every member is made once, in the order written, and each refers only to members above it, so
// the reverse order of destruction ends every user before what it uses: the session before the
// adapters and the road, the bridge's worker before the clock, the main-thread stand-in after
// everything that sends it work.
struct LiveSession::Services {
    Services(SettingsStore& settings, CloudClient& cloud, const DesktopSettings& desktop, std::unique_ptr<GlyphsTransport> link,
             std::optional<std::filesystem::path> stash)
        : hosts{scripts, workspace, permissions, processes, mainThread, accessibility, desktop.dataFolder},
          learning(hosts, clock, {}, {}, LocalCalendar::current(), desktop.dataFolder),
          bridge(BrowserBridge::port, desktop.extensionOrigin, clock),
          loop{tools, learning, sources, NotificationCentre::shared(), desktop.dataFolder},
          keychain(FileKeychainItems::standardFolder(desktop.dataFolder)),
          road(cloud, ChatGPTTransport::live(chatgptHttp, desktop.signInOrigin), ChatGPTStore::keychain(keychain), loop),
          glyphs(std::move(link)),
          adapters(hosts, fonts, glyphs.get(), stash ? std::move(*stash) : Runtime::undoStash(desktop.dataFolder),
                   FinderAdapter::spotlightMetadata),
          session({settings, road, adapters.registry(), learning, hosts, sources, migrations}, desktop) {}

    // What reaches other applications.
    SystemProcessRunner processes;
    SystemScriptHost scripts{processes};
    SystemWorkspace workspace{processes};
    SystemPermissionHost permissions;
    SystemAccessibilityHost accessibility;
    MainExecutor mainThread;
    ApplicationHosts hosts;
    SystemFontStyler fonts;

    // What the records read, and what learned from finished tasks.
    SystemClock clock;
    SystemInstalledApplications applications;
    SystemOperatingSystem system;
    ReleaseTrace::Sources sources{applications, system, clock};
    LiveLearning learning;
    Product::MigrationAttempts migrations;

    // The browser page and the road to the model.
    BrowserBridge bridge;
    BrowserEnvironment browser{bridge};
    ModelPlanner::ToolServices tools{hosts, browser, bridge};
    ModelPlanner::LoopServices loop;
    CurlHttpClient chatgptHttp;
    FileKeychainItems keychain;
    LiveSessionCloud road;

    std::unique_ptr<GlyphsTransport> glyphs;
    LiveSessionAdapters adapters;
    KestruneSession session;
};

LiveSession::LiveSession(SettingsStore& settings, CloudClient& cloud, const DesktopSettings& desktop,
                         std::unique_ptr<GlyphsTransport> glyphs, std::optional<std::filesystem::path> stash)
    : services_(std::make_unique<Services>(settings, cloud, desktop, std::move(glyphs), std::move(stash))) {
    // Every sentence that writes a count, on any thread, uses the locale the program started with.
    UserLocale::use(desktop.locale);
}

LiveSession::~LiveSession() = default;
LiveSession::LiveSession(LiveSession&& other) noexcept = default;
LiveSession& LiveSession::operator=(LiveSession&& other) noexcept = default;

KestruneSession& LiveSession::session() {
    return services_->session;
}

LiveLearning& LiveSession::learning() {
    return services_->learning;
}

BrowserBridge& LiveSession::bridge() {
    return services_->bridge;
}

}  // namespace kestrune
