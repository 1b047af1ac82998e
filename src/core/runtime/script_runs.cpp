#include "core/runtime/script_runs.h"

#include "core/runtime/checkpoints.h"
#include "core/runtime/script_checks.h"

#include "core/access/osa.h"
#include "core/access/photoshop_script.h"
#include "core/model/tool_result.h"

#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {
namespace {

// The model's scripts may walk a long document; a minute is the most a tool call waits.
constexpr double scriptTimeout = 60;

}  // namespace

std::string Runtime::run(std::string_view script, Trail& trail, const ApplicationHosts& hosts) {
    if (const auto sentence = refusal(script, Use::change)) return report(false, "", *sentence);
    // The first change of a run without a checkpoint chooses how it will be put back; a strategy
    // the checkpoint already set stays.
    if (trail.strategy.empty()) {
        const auto marker = trail.bundleID == PhotoshopScript::bundleID ? photoshopMarker(hosts) : std::nullopt;
        trail.strategy = marker ? "history" : "undo";
        trail.marker = marker.value_or(-1);
    }
    std::string result;
    try {
        result = Text::trim(OSA::run(script, scriptTimeout, hosts));
    } catch (const KestruneError& error) {
        return report(false, "", error.what());
    }
    const auto trimmed = Text::trim(script);
    trail.script = trail.script.empty() ? trimmed : trail.script + "\n\n" + trimmed;
    ++trail.steps;
    return report(true, result, "");
}

std::string Runtime::read(std::string_view script, const ApplicationHosts& hosts) {
    if (const auto sentence = refusal(script, Use::read)) return report(false, "", *sentence);
    try {
        return report(true, Text::trim(OSA::run(script, scriptTimeout, hosts)), "");
    } catch (const KestruneError& error) {
        return report(false, "", error.what());
    }
}

}  // namespace kestrune
