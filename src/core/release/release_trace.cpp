/*
 * Turns what was seen of an application, or of a procedure run, into one logged event. Both entry
 * points first take a snapshot of the application, then update the compatibility records, then
 * fill an event from that same snapshot and append it to the log. For a sighting, the comparison
 * with the stored snapshot decides whether there is an event at all; an execution is logged
 * whatever its result.
 */
#include "core/release/release_trace.h"

#include "core/model/host_context.h"
#include "core/release/compatibility_store.h"
#include "core/release/release_identity.h"
#include "core/release/release_log.h"
#include "platform/clock.h"
#include "platform/iso8601.h"

namespace kestrune {
namespace {

// The running build's own version goes into the snapshot, and eventFor copies it from there into
// the event.
HostSnapshot snapshotNow(std::string_view bundleID, std::string_view appName, const ReleaseTrace::Sources& sources) {
    return CompatibilityStore::snapshot(sources.applications, sources.system, bundleID, appName, ReleaseIdentity::current().version);
}

// The fields every traced event takes from the application's snapshot.
ReleaseEvent eventFor(std::string name, const HostSnapshot& snapshot, const ReleaseTrace::Sources& sources) {
    ReleaseEvent event;
    event.event = std::move(name);
    event.timestamp = Iso8601::format(sources.clock.now());
    event.appID = snapshot.bundleID;
    event.appVersion = snapshot.version;
    event.adapterVersion = snapshot.adapterVersion;
    event.kestruneVersion = snapshot.kestruneVersion;
    return event;
}

}  // namespace

void ReleaseTrace::host(const HostContext& context, const std::filesystem::path& directory, const Sources& sources) {
    const auto snapshot = snapshotNow(context.bundleID, context.appName, sources);
    // Without a version there is nothing to compare later; such applications are not tracked.
    if (snapshot.version.empty()) return;
    // The observation compares with what was stored before, so it is made once per call and its
    // result kept for all the decisions below.
    const auto observation = CompatibilityStore::observe(snapshot, directory);
    using Kind = CompatibilityStore::Observation::Kind;
    // An unchanged application adds no line, which keeps repeated sightings from filling the log.
    if (observation.kind == Kind::same) return;
    auto event = eventFor(observation.kind == Kind::first ? "application_detected" : "application_changed", snapshot, sources);
    if (observation.kind == Kind::first) {
        event.result = context.appName;
    } else {
        // Takes the version from the observation so that it agrees with the text beside it: a move
        // from 1.4 to 1.5 gives "1.4 → 1.5" and the version 1.5.
        event.appVersion = observation.current;
        event.result = observation.previous + " → " + observation.current;
    }
    ReleaseLog::append(event, directory);
}

void ReleaseTrace::execution(const std::filesystem::path& directory, std::string_view procedureID, std::string_view intentID,
                             std::string_view bundleID, std::string_view appName, std::string_view result, std::int64_t durationMs,
                             bool modelCalled, const Sources& sources) {
    const auto snapshot = snapshotNow(bundleID, appName, sources);
    // Compared exactly: "Passed" or "cancelled" is neither, so it adds no compatibility record but
    // is still logged under its own text.
    const bool passed = result == "passed", failed = result == "failed";
    if (!procedureID.empty() && (passed || failed))
        CompatibilityStore::record(procedureID, bundleID, snapshot.version, snapshot.adapterVersion, passed, directory);
    auto event = eventFor("procedure_execution", snapshot, sources);
    event.procedureID = procedureID;
    event.intentID = intentID;
    // ReleaseLog's label looks for "verified", so a pass has to be stored under that word and not
    // as "passed".
    event.result = passed ? "verified" : std::string(result);
    event.durationMs = durationMs;
    event.modelCalled = modelCalled;
    // Only a failed run gets an error class, and with it the "Error" row in the developer text.
    event.errorClass = failed ? "execution" : "";
    ReleaseLog::append(event, directory);
}

}  // namespace kestrune
