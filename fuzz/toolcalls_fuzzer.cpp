// Feeds arbitrary bytes to the model tool loop as one tool call of a task round: the call's JSON
// as the cloud client reads it from the service, through the loop's fixed sequence (short
// answers, gate, checkpoint, permission, tools, result filters) with recording stand-ins for
// everything the tools reach: the script host, the windows, the browser bridge (never started,
// so every page action finds the extension away), learning and the service. The first byte
// picks the front application (TextEdit or Chrome), the permission mode and whether the user
// allows what is asked; the rest is the call. Beyond not crashing:
// - a call the gate refuses runs nothing: no script, no press, no focus, no value set;
// - a click, typing or selection on a consequential control of the page last read is asked about
//   first (the page is one with such controls, remembered before the call);
// - once the user declines a question, nothing more runs and the run ends "Cancelled.".

#include "fuzz_check.h"
#include "fuzz_hosts.h"

#include "core/access/browser_bridge.h"
#include "core/access/browser_environment.h"
#include "core/access/page_snapshot.h"
#include "core/client/cloud_client.h"
#include "core/model/cloud_call.h"
#include "core/model/json_fields.h"
#include "core/planning/tool_loop/tool_gate.h"
#include "core/planning/tool_loop/tool_loop.h"
#include "core/planning/tool_loop/tool_run.h"
#include "platform/http_client.h"
#include "platform/json_text.h"
#include "platform/decimal.h"
#include "platform/data_paths.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

#include "fakes/fake_clock.h"
#include "fakes/fake_installed_applications.h"
#include "fakes/fake_learning.h"
#include "fakes/fake_notifier.h"
#include "fakes/fake_operating_system.h"
#include "fakes/fake_user_defaults.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kestrune;
using FuzzCheck::fail;
using FuzzCheck::require;

namespace {

constexpr std::string_view textEdit = "com.apple.TextEdit";
constexpr std::string_view chrome = "com.google.Chrome";
// The page the browser tools last read: controls to buy, pay with a card, keep a setting, or read.
constexpr std::string_view lastPage =
    "PAGE\nShop\n[4] button \"Buy now\"\n[5] link \"Help\"\n[7] field \"Card number\"\n[8] checkbox \"Keep me signed in\"\n"
    "[9] field \"Search\"";

// The service as a peer that refuses every call: a run that ends finds its task not finished,
// which leaves the ending as it is, and nothing leaves the machine.
class RefusingHttp final : public HttpClient {
public:
    HttpResponse send(const HttpRequest&) override { return {503, {{"Content-Type", "application/json"}}, R"({"error":"Not now."})"}; }
    HttpResponse stream(const HttpRequest& request, const ChunkReader&) override { return send(request); }
};

// What lives for the whole process: the data folder, the bridge and the release records' sources.
struct Process {
    Process() {
        const auto root = FuzzCheck::scratchFolder();
        ::setenv("XDG_DATA_HOME", root.c_str(), 1);
        ::setenv("HOME", root.c_str(), 1);
    }
    FakeClock clock;
    BrowserBridge bridge{0, "chrome-extension://kestrunefuzzextension", clock,
                         {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)}};
    FakeInstalledApplications applications;
    FakeOperatingSystem system{"14.5.0"};
    ReleaseTrace::Sources sources{applications, system, clock};
    RefusingHttp http;
    FakeUserDefaults defaults;
};

Process& process() {
    static auto* made = new Process;
    return *made;
}

HostContext hostOf(std::string_view bundleID, HostKind kind, std::string_view name) {
    auto context = HostContext::make(std::string(bundleID), std::string(name), kind);
    context.windowTitle = "Notes";
    return context;
}

// Whether the call is a click, typing or selection on a control of the page that needs the user's
// yes.
bool consequential(const CloudCall& call, const BrowserEnvironment& page) {
    const auto value = [&](const char* name) {
        const auto found = call.arguments.find(name);
        return found == call.arguments.end() ? std::string() : found->second;
    };
    // The control the browser tools act on.
    const auto id = Decimal::parse(value("element"));
    const auto control = id ? page.control(*id) : std::nullopt;
    if (!control) return false;
    if (call.name == "select") return true;
    if (call.name == "click") return PageSnapshot::consequential(control->role, control->label, value("summary"));
    return call.name == "type" && PageSnapshot::consequential("field", control->label, value("summary") + " " + value("text"));
}

std::size_t actions(const FuzzHosts& fakes) {
    return fakes.scripts.calls().size() + fakes.accessibility.pressed().size() + fakes.accessibility.focused().size() +
           fakes.accessibility.valuesSet().size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto json = JsonText::parse(text);
    if (!json) return 0;
    CloudCall call;
    try {
        call = JsonFields::decode<CloudCall>(*json);
    } catch (const KestruneError&) {
        return 0;  // the cloud client refuses such a round before the loop sees it
    }

    auto& shared = process();
    const bool browser = (data[0] & 1) != 0;
    const auto mode = std::array{PermissionMode::askAlways, PermissionMode::autoSafe, PermissionMode::agent}[(data[0] >> 1) % 3];
    // Reading files answers from the real disk, so the user never allows what a question asks
    // for those tools: nothing beyond the fakes is reached.
    const bool allows = (data[0] & 8) != 0 && call.name != "read_file" && call.name != "list_folder";
    const auto context = browser ? hostOf(chrome, HostKind::browser, "Google Chrome") : hostOf(textEdit, HostKind::writing, "TextEdit");

    FuzzHosts fakes;
    fakes.workspace.install(std::string(context.bundleID), "/Applications/" + context.appName + ".app");
    fakes.workspace.launch({311, std::string(context.bundleID), "/Applications/" + context.appName + ".app", context.appName});
    auto window = fakes.accessibility.window(311, {{"AXRole", "AXWindow"}, {"AXTitle", "Notes"}});
    window->add({{"AXRole", "AXButton"}, {"AXTitle", "Save"}});
    window->add({{"AXRole", "AXTextField"}, {"AXTitle", "Name"}});
    BrowserEnvironment page{shared.bridge};
    page.remember(lastPage);
    const ModelPlanner::ToolServices tools{fakes.hosts, page, shared.bridge};
    FakeLearning learning;
    FakeNotifier notifier;
    const ModelPlanner::LoopServices services{tools, learning, shared.sources, notifier, DataPaths::assistantFolder()};
    CloudClient cloud{shared.http, shared.defaults, "http://127.0.0.1:9", ""};
    cloud.setToken("fuzz-token");

    std::optional<std::size_t> declinedAt;
    bool asked = false, handedOff = false;
    const ModelPlanner::Permit permit = [&](std::string_view) {
        asked = true;
        if (!allows && !declinedAt) declinedAt = actions(fakes);
        return allows;
    };
    const ModelPlanner::LoopControls controls{cloud, mode, true, false, context, [context] { return context; }, permit,
                                              [&](std::string_view) { return handedOff = true, false; }, [](std::string_view) {}, CancelFlag{}, services};
    ModelPlanner::LoopRun run;
    run.record.prompt = "Make the heading bold";
    run.record.context = context;
    run.record.started = shared.clock.now();
    run.state.trail.bundleID = context.bundleID;

    const bool refused = ModelPlanner::validate(call.name, call.arguments, context.kind, context.appName).has_value();
    ModelPlanner::CallOutcome outcome;
    try {
        outcome = ModelPlanner::handle(call, run, controls);
    } catch (const std::exception& error) {
        fail("A tool call threw.", std::string(error.what()) + "\n" + text);
    }
    require(outcome.result.has_value() != outcome.ending.has_value(), "A call neither answered nor ended the run.", text);
    if (refused) require(actions(fakes) == 0, "A call the gate refused ran.", text);
    if (browser && !refused && !handedOff && consequential(call, page))
        require(asked, "A consequential step on the page was taken unasked.", text);
    if (declinedAt) {
        require(actions(fakes) == *declinedAt, "Something ran after the user declined.", text);
        require(outcome.ending && outcome.ending->headline() == "Cancelled.", "A declined call did not end the run as cancelled.", text);
    }
    return 0;
}
