#include "core/planning/tool_loop/tool_loop.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <utility>
#include <vector>

#include "core/access/browser_bridge.h"
#include "core/access/browser_environment.h"
#include "core/client/cloud_client.h"
#include "core/model/privacy_firewall.h"
#include "core/model/tool_result.h"
#include "core/planning/tool_loop/browser_start.h"
#include "core/planning/tool_loop/task_note.h"
#include "core/planning/tool_loop/tool_dispatch.h"
#include "core/planning/tool_loop/tool_specs.h"
#include "core/runtime/checkpoints.h"
#include "core/runtime/fast_path.h"
#include "core/runtime/script_checks.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace kestrune {
namespace {

using namespace ModelPlanner;

// The service keeps the model going for 40 rounds of results; the reply to the last one is not read.
constexpr std::int64_t roundLimit = 40;
// A reply may ask for any number of calls, each a script or a read; a round carries out this many
// and answers the rest without running them.
constexpr std::size_t callsPerRound = 32;

constexpr std::string_view couldNotFinish = "Couldn't finish.";
constexpr std::string_view putBack = "Couldn't finish. The document is back where it was.";

Clock& clockOf(const LoopControls& controls) {
    return controls.services.sources.clock;
}

HostContext look(const LoopControls& controls) {
    return controls.observe ? controls.observe() : controls.entry;
}

// What an ending does besides answering: end the task on the service, put the checkpoint back
// (only when scripts ran), and hand the run to the settlement.
struct Closing {
    bool finishTask = false;
    bool restore = false;
    bool settle = false;
};

// Carries out an ending in its fixed order (finish, restore, answer, settle) and answers its turn.
// `answer` learns whether the checkpoint was put back.
Turn close(LoopRun& run, const LoopControls& controls, Closing closing, const std::function<Turn(bool restored)>& answer) {
    if (closing.finishTask) {
        try {
            controls.cloud.finish(run.taskID, controls.cancel);
        } catch (const KestruneError&) {
            // The service drops tasks it no longer hears from; the run's outcome stands either way.
        }
    }
    bool restored = false;
    if (closing.restore && run.state.trail.steps > 0)
        restored = Runtime::restore(run.state.trail, controls.services.tools.hosts).starts_with("status: ok");
    auto turn = answer(restored);
    if (!closing.settle) return turn;
    run.record.pace.modelCalls = run.record.modelCalls;
    run.record.replans = run.state.excuses;
    return settle(turn, run.record, controls.services.learning, controls.services.sources, controls.services.dataFolder);
}

Turn couldNotFinishTurn(bool restored) {
    return Turn::failure(std::string(restored ? putBack : couldNotFinish));
}

// The run's closing turn from the model's summary: an answer, or a success that can be undone.
Turn closeWithSummary(LoopRun& run, const LoopControls& controls, std::string summary) {
    return close(run, controls, {true, false, true}, [&](bool) { return finish(summary, run.state.trail); });
}

// An error block for the model, made without running anything.
CloudResult refusal(std::string_view name, std::string_view sentence) {
    return {std::string(name), Runtime::report(false, "", sentence), std::nullopt};
}

// The answers the loop gives itself, without the gate, a checkpoint, a question or a tool.
std::optional<CloudResult> shortAnswer(const CloudCall& call, LoopRun& run, const LoopControls& controls) {
    if (call.name == "search_docs") {
        if (run.record.familiar) return CloudResult{call.name, "The procedure is already known. One script makes the change.", std::nullopt};
        if (run.pathKnown || run.lookedUp)
            return CloudResult{call.name,
                               "The path is already in the request. One script sets it, or call done if the application cannot. "
                               "Do not look anything else up.",
                               std::nullopt};
        const auto topic = Text::trim(argument(call.arguments, "topic"));
        controls.progress(topic.empty() ? "Finding the command" : "Finding " + topic);
        run.lookedUp = true;
        return std::nullopt;
    }
    if (call.name == "execute_script") {
        if (run.noDictionary) return refusal(call.name, "This application has no script. Press or type the control.");
        if (run.readOnly) return refusal(call.name, "That property is read-only. Press or type the control that sets it.");
    }
    return std::nullopt;
}

// After a script: the front application as it is now. A reading that still shows the same
// application is taken once more, since the switch may not have shown yet.
HostContext frontAfterScript(const HostContext& ranWith, const LoopControls& controls) {
    auto reading = look(controls);
    if (reading.bundleID == ranWith.bundleID) reading = look(controls);
    return reading;
}

// The result text as it may reach the model. Everything a page action answers carries the page's
// own text, which anyone can write to, so an instruction planted there must never reach the model
// as one; what the other tools read can hold passwords and keys, which stay on this Mac.
std::string filtered(const ToolSpec& tool, std::string text, bool localOnly) {
    if (tool.staysLocal && localOnly) return "That stays on this Mac.";
    switch (tool.mask) {
    case ToolMask::pageText:
        return PrivacyFirewall::document(text).text;
    case ToolMask::secrets:
        return PrivacyFirewall::secrets(text).text;
    case ToolMask::none:
        break;
    }
    return text;
}

// The page image a screenshot took, when it may leave the Mac; otherwise a sentence on why not.
std::optional<std::string> pageImage(std::string& text, LoopRun& run, const LoopControls& controls) {
    const auto image = controls.services.tools.bridge.takeImage();
    if (image && !image->empty() && PrivacyFirewall::maySendPixels(controls.localOnly, text)) {
        ++run.record.pace.screenshots;
        controls.progress("Looking at this window. Only this page image will be sent.");
        return Base64::encode(*image);
    }
    if (controls.localOnly)
        text += "\nScreen images stay on this Mac.";
    else if (image)
        text += "\nThe controls are enough. The image stays on this Mac.";
    return std::nullopt;
}

// The run as the preparation leaves it, before the first reply is handled.
LoopRun begin(std::string_view prompt, const HostContext& entry, const Preparation& preparation) {
    LoopRun run;
    run.record.prompt = std::string(prompt);
    run.record.operation = preparation.operation;
    run.record.intent = preparation.intent;
    run.record.context = preparation.context;
    run.record.started = preparation.started;
    run.record.familiar = preparation.learned;
    run.record.modelCalls = 1;
    run.record.pace.intentMs = preparation.intentMs;
    run.record.pace.captureMs = preparation.captureMs;
    run.record.pace.modelMs = preparation.modelMs;
    run.record.pace.actMs = 0;
    run.record.pace.screenshots = 0;
    run.record.pace.resumes = 0;
    run.state.trail.bundleID = entry.bundleID;
    run.pathKnown = preparation.slicePresent;
    run.noDictionary = preparation.noDictionary;
    run.readOnly = preparation.readOnly;
    return run;
}

}  // namespace

ModelPlanner::CallOutcome ModelPlanner::handle(const CloudCall& call, LoopRun& run, const LoopControls& controls) {
    if (isCancelled(controls.cancel)) throw Cancelled();
    if (auto answered = shortAnswer(call, run, controls)) return {std::move(answered), std::nullopt};

    const auto& name = call.name;
    const auto& arguments = call.arguments;
    const auto& hosts = controls.services.tools.hosts;
    // The call runs against the application in front now; a switch later in the round moves it.
    const HostContext context = run.record.context;

    const ToolSpec* tool = ToolSpec::find(name);
    if (const auto refused = validate(name, arguments, context.kind, context.appName)) {
        const auto& sentence = std::get<PlanResult::Failure>(refused->value).message;
        if (tool) return {refusal(name, sentence), std::nullopt};
        return {std::nullopt, close(run, controls, {true, false, true}, [&](bool) { return Turn::failure(sentence); })};
    }
    // Only a tool of the tables gets past the gate.
    assert(tool && "validate refuses every name without a row");

    const bool unarmed = run.state.trail.strategy.empty();
    arm(run.state.trail, name, arguments, controls.checkpoints, context.documentPath, hosts);
    if (unarmed && !run.state.trail.strategy.empty()) controls.progress("Checkpoint");

    if (auto declined = authorize(name, arguments, context, run.record.prompt, controls.mode, run.grants, controls.permit,
                                  controls.services.tools.browser, hosts))
        return {std::nullopt, close(run, controls, {true, true, false}, [&](bool) { return *declined; })};

    run.record.tools.push_back(name);
    const auto acting = clockOf(controls).now();
    const Observe reading = [&controls] { return look(controls); };
    auto outcome = step(name, arguments, context, run.state, reading, controls.handoff, controls.progress, controls.services.tools);
    run.record.pace.actMs = std::max<std::int64_t>(run.record.pace.actMs, 0) + FastPath::milliseconds(acting, clockOf(controls));

    // The mark keeps what the model last did about a change: a new script clears it, a successful
    // look after a change sets it, and nothing else touches it.
    if (name == "execute_script" && !outcome.failed) {
        run.state.verified = run.record.verified = false;
    } else if (tool->verifies && !outcome.failed && run.state.trail.steps > 0) {
        run.state.verified = run.record.verified = true;
    }

    if (outcome.turn) return {std::nullopt, close(run, controls, {true, false, true}, [&](bool) { return *outcome.turn; })};

    auto text = std::move(outcome.text);
    if (name == "execute_script") {
        const auto front = frontAfterScript(context, controls);
        if (!front.bundleID.empty() && front.bundleID != context.bundleID) {
            run.record.context = front;
            if (run.state.trail.steps == 0) run.state.trail.bundleID = front.bundleID;
            controls.progress("In " + front.appName);
            text += "\nThe front application is now " + front.appName + ". Continue the request there, not in " + context.appName + ".";
            run.pathKnown = run.lookedUp = false;
            run.frontChanged = true;
        } else if (!outcome.failed && Runtime::mutates(argument(arguments, "code"))) {
            const auto summary = argument(arguments, "summary");
            // A learned route is one script that is known to work; a script that reports what it
            // set has shown its result too.
            if (run.record.familiar || text.find("output:") != std::string::npos) return {std::nullopt, closeWithSummary(run, controls, summary)};
            text += "\nThe script returned no value. Read the property you set. If it changed, call done. If it did not, set it in one script.";
        }
    }

    text = filtered(*tool, std::move(text), controls.localOnly);
    std::optional<std::string> image;
    if (name == "screenshot") image = pageImage(text, run, controls);
    return {CloudResult{name, std::move(text), std::move(image)}, std::nullopt};
}

Turn ModelPlanner::proceed(CloudReply reply, LoopRun& run, const LoopControls& controls) {
    auto& pace = run.record.pace;
    run.taskID = reply.id;
    while (true) {
        if (isCancelled(controls.cancel)) throw Cancelled();
        if (reply.failure) {
            const auto failure = *reply.failure;
            const bool exhausted = failure == couldNotFinish;
            return close(run, controls, {false, exhausted, true},
                         [&](bool restored) { return exhausted ? couldNotFinishTurn(restored) : Turn::failure(failure); });
        }
        if (reply.calls.empty()) {
            const auto text = Text::trim(reply.text.value_or(""));
            if (run.state.trail.steps > 0) return close(run, controls, {false, false, true}, [&](bool) { return finish(text, run.state.trail); });
            if (text.empty()) return Turn::failure(std::string(couldNotFinish));
            return Turn::answer(headline(text), "");
        }

        std::vector<CloudResult> results;
        run.frontChanged = false;
        for (const auto& call : reply.calls) {
            if (results.size() >= callsPerRound) {
                results.push_back(refusal(call.name, "Too many steps at once. Send fewer calls in one round."));
                continue;
            }
            auto outcome = handle(call, run, controls);
            if (outcome.ending) return std::move(*outcome.ending);
            results.push_back(std::move(*outcome.result));
        }

        const auto sent = clockOf(controls).now();
        const auto context = run.frontChanged ? std::optional<HostContext>(run.record.context) : std::nullopt;
        reply = controls.cloud.resume(run.taskID, results, context, controls.cancel);
        pace.modelMs = std::max<std::int64_t>(pace.modelMs, 0) + FastPath::milliseconds(sent, clockOf(controls));
        ++run.record.modelCalls;
        ++pace.resumes;
        run.taskID = reply.id;
        if (pace.resumes >= roundLimit)
            return close(run, controls, {true, true, true}, couldNotFinishTurn);
    }
}

Turn ModelPlanner::collaborate(const Collaboration& request, CloudClient& cloud, const Observe& observe, const Permit& permit,
                               const Handoff& handoff, const Progress& progress, const CancelFlag& cancel, const LoopServices& services) {
    const auto& context = request.context;
    const LoopControls controls{cloud,   request.mode, request.checkpoints, request.localOnly, context, observe, permit,
                                handoff, progress,     cancel,              services};
    auto page = initialPage(context, handoff, progress, services.tools.bridge, services.tools.browser, services.notifier);
    if (page.turn) return std::move(*page.turn);

    const RunSettings settings{request.model, request.vendor, request.localOnly, request.chatgptToken};
    auto preparation = prepare(request.prompt, context, page.page, settings, progress,
                               {services.tools.hosts, services.learning, cloud, services.sources.clock, services.dataFolder}, cancel);
    auto run = begin(request.prompt, context, preparation);
    return proceed(std::move(preparation.reply), run, controls);
}

}  // namespace kestrune
