#include "core/planning/tool_loop/task_note.h"

#include <utility>

#include "core/access/dictionary_slices.h"
#include "core/access/page.h"
#include "core/access/request_topics.h"
#include "core/access/script_dictionary.h"
#include "core/client/cloud_client.h"
#include "core/model/privacy_firewall.h"
#include "core/planning/tool_loop/learning.h"
#include "core/planning/tool_loop/work_memory.h"
#include "core/runtime/application_reads.h"
#include "core/runtime/fast_path.h"
#include "core/runtime/layout_sketch.h"
#include "platform/application_hosts.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// A front document is looked up only when the context lacks one; a dead application must not hold
// the request up for long.
constexpr double documentLookupSeconds = 2;
// Enough controls for the model to find its way in a window, without spending the round on them.
constexpr std::size_t longestControls = 3500;

constexpr std::string_view readOnlySentence = "That property is read-only. Press or type the control that sets it. Do not script it.";
constexpr std::string_view notSurveyedSentence =
    "This application is not in a saved list. Inspect it and do the work from the capability map.";
constexpr std::string_view closingSentence =
    "Do the whole change in this reply, then call done. Continue only if a result is an error or the front application changes.";

void section(std::string& note, std::string_view text) {
    note += "\n\n";
    note += text;
}

}  // namespace

ModelPlanner::Preparation ModelPlanner::prepare(std::string_view prompt, const HostContext& context, std::string_view page,
                                                const RunSettings& settings, const Progress& progress,
                                                const PreparationServices& services, const CancelFlag& cancel) {
    const auto& hosts = services.hosts;
    auto& learning = services.learning;
    auto& clock = services.clock;
    const std::string_view bundleID = context.bundleID;
    const bool browser = context.kind == HostKind::browser;
    // Neither a browser nor Finder has a front document to look up or lay out.
    const bool documentless = browser || context.kind == HostKind::finder;

    Preparation run;
    run.started = clock.now();
    run.intent = IntentCompiler::compile(prompt);
    run.intentMs = FastPath::milliseconds(run.started, clock);
    const auto captureStarted = clock.now();

    run.context = context;
    if (!run.context.documentPath && !documentless)
        run.context.documentPath = Runtime::documentFile(bundleID, documentLookupSeconds, hosts);
    auto note = Runtime::inspectApp(run.context);

    // A browser page is driven through the extension, never through a dictionary.
    const auto route = browser ? SoftwareBrief::WriteRoute::writable
                               : SoftwareBrief::writeRoute(bundleID, prompt, hosts.workspace, hosts.processes);
    run.noDictionary = !browser && !SoftwareBrief::dictionary(bundleID, hosts.workspace, hosts.processes);
    const auto slice = route == SoftwareBrief::WriteRoute::writable && !browser
                           ? SoftwareBrief::path(bundleID, prompt, hosts.workspace, hosts.processes)
                           : std::string();
    run.slicePresent = !slice.empty();
    run.readOnly = route == SoftwareBrief::WriteRoute::readOnly;
    const auto capabilities = !browser && !run.noDictionary
                                  ? SoftwareBrief::capabilities(bundleID, prompt, hosts.workspace, hosts.processes)
                                  : std::string();

    if (!capabilities.empty()) section(note, capabilities);
    if (run.readOnly) section(note, readOnlySentence);
    if (!slice.empty()) section(note, "Dictionary for this request:\n" + slice);
    if (run.noDictionary) {
        progress("Reading the page");
        section(note, "Controls for this request:\n" + Text::cut(Page::describe(bundleID, hosts), longestControls));
    }

    run.operation = WorkMemory::operation(prompt);
    run.learned = learning.familiar(bundleID, run.operation, std::nullopt);
    if (run.learned) {
        // A route that worked before is the whole plan: no layout, map, hint or closing rules that
        // would send the model exploring again.
        section(note, "Learned procedure: " + run.operation + " through " + *run.learned +
                          ". One action. Adapt it to this request. Do not rediscover the application. Read the result.");
        run.strong = false;
    } else {
        if (FastPath::wantsLayout(false, !run.noDictionary, run.noDictionary, prompt) && !documentless) {
            progress("Reading the layout");
            const auto sketch = Runtime::layoutSketch(bundleID, hosts);
            if (!sketch.empty()) section(note, "Layout, short text in the margin, not the document's text:\n" + sketch);
        }
        // With a dictionary slice or the window's controls the model already knows where to act.
        const bool guided = !slice.empty() || run.noDictionary;
        if (!guided) {
            section(note, CapabilityMap::describe(run.context, hosts));
            if (!learning.knows(bundleID)) section(note, notSurveyedSentence);
        }
        auto hint = learning.brief(bundleID, run.operation, std::nullopt);
        if (!hint) hint = WorkMemory::recall(bundleID, run.operation, services.dataFolder);
        if (hint) section(note, *hint);
        section(note, closingSentence);
        run.strong = !guided && Runtime::longDocument(prompt);
    }

    // The request itself leaves only through the task text, which masks it; here only what its
    // filter held back matters.
    const auto requestHeld = PrivacyFirewall::secrets(prompt).note;
    const auto filteredNote = PrivacyFirewall::context(note);
    const auto filteredPage = page.empty() ? std::string() : PrivacyFirewall::document(page).text;
    run.captureMs = FastPath::milliseconds(captureStarted, clock);

    progress("Working locally");
    if (!requestHeld.held.empty() || !filteredNote.note.held.empty()) progress("Credentials stay on this Mac");

    const auto modelStarted = clock.now();
    const auto outward = PrivacyFirewall::outward(filteredNote.text, filteredPage, settings.localOnly);
    const auto task = IntentCompiler::task(learning, prompt, run.context, std::nullopt);
    run.reply = services.cloud.start(task, run.context, outward.note, outward.page, settings.model, settings.vendor, run.strong,
                                     settings.localOnly, settings.chatgptToken, cancel);
    run.modelMs = FastPath::milliseconds(modelStarted, clock);
    return run;
}

}  // namespace kestrune
