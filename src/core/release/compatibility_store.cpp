/*
 * Tracks when an application or its adapter changes and what that means for the procedures stored
 * for it. A snapshot goes to observe, which compares it with the stored one and, on a change,
 * downgrades that application's procedures through markNeedsValidation. Runs then move each
 * procedure on through record, while note enters one that has no record yet. Changes are made in
 * callbacks that edit the loaded array in place and return whether to save it.
 */
#include "core/release/compatibility_store.h"

#include <algorithm>

#include "core/release/adapter_version.h"
#include "core/release/release_files_internal.h"
#include "platform/installed_applications.h"
#include "platform/operating_system.h"

namespace kestrune {
namespace {

constexpr std::string_view hostsFile = "hosts.json";
constexpr std::string_view compatibilityFile = "compatibility.json";

// Linear search on a text field chosen by member pointer; the first match wins and end() means
// none. The iterator points into the caller's vector, so growing that vector invalidates it.
template <class T>
auto firstWith(std::vector<T>& records, std::string T::*field, std::string_view key) {
    return std::find_if(records.begin(), records.end(), [&](const T& record) { return record.*field == key; });
}

}  // namespace

HostSnapshot CompatibilityStore::snapshot(InstalledApplications& applications, OperatingSystem& system, std::string_view bundleID,
                                          std::string_view name, std::string_view kestruneVersion) {
    auto installed = applications.versionOf(bundleID);
    return HostSnapshot{std::string(bundleID),   std::string(name),        std::move(installed.version),
                        std::move(installed.build), system.version(), std::string(kestruneVersion),
                        AdapterVersion::current(bundleID)};
}

CompatibilityStore::Observation CompatibilityStore::observe(const HostSnapshot& snapshot, const std::filesystem::path& directory) {
    // Starts as `same`, and only the callback below moves it to `first` or `changed`.
    Observation observation;
    // Every read-change-write of either file holds its lock file, which excludes threads and
    // processes alike. The hosts' lock is taken before the compatibility file's when both are
    // needed (a change of application), never after it.
    ReleaseFiles::updateArray<HostSnapshot>(directory / hostsFile, [&](std::vector<HostSnapshot>& hosts) {
        const auto found = firstWith(hosts, &HostSnapshot::bundleID, snapshot.bundleID);
        if (found == hosts.end()) {
            observation.kind = Observation::Kind::first;
            hosts.push_back(snapshot);
            return true;
        }
        // The application is compared before the adapter, so when both moved, the application's
        // versions are reported. A change of build alone still counts: version 5.0 going from
        // build 10 to 11 yields `changed` with "5.0" as both previous and current.
        if (found->version != snapshot.version || found->build != snapshot.build)
            observation = {Observation::Kind::changed, found->version, snapshot.version};
        else if (found->adapterVersion != snapshot.adapterVersion)
            observation = {Observation::Kind::changed, "adapter " + std::to_string(found->adapterVersion),
                           "adapter " + std::to_string(snapshot.adapterVersion)};
        // Runs before the new snapshot is stored. If the process stops in between, hosts.json
        // still holds the old versions and the next observe finds the change again.
        if (observation.kind == Observation::Kind::changed) markNeedsValidation(snapshot.bundleID, directory);
        // The stored record follows the application also when nothing changed, so that its name and
        // the system's and the assistant's versions stay current.
        *found = snapshot;
        return true;
    });
    return observation;
}

void CompatibilityStore::markNeedsValidation(std::string_view bundleID, const std::filesystem::path& directory) {
    ReleaseFiles::updateArray<ProcedureCompatibility>(directory / compatibilityFile, [&](std::vector<ProcedureCompatibility>& procedures) {
        // An incompatible procedure keeps its state here; only a pass in record lifts it.
        for (auto& procedure : procedures)
            if (procedure.bundleID == bundleID && procedure.state != incompatible) procedure.state = needsValidation;
        return true;
    });
}

std::optional<std::string> CompatibilityStore::state(std::string_view procedureID, const std::filesystem::path& directory) {
    auto procedures = load(directory);
    const auto found = firstWith(procedures, &ProcedureCompatibility::procedureID, procedureID);
    if (found == procedures.end()) return std::nullopt;
    // Copies the text out, since the loaded records end with this call.
    return found->state;
}

void CompatibilityStore::record(std::string_view procedureID, std::string_view bundleID, std::string_view appVersion,
                                std::int64_t adapterVersion, bool passed, const std::filesystem::path& directory) {
    ReleaseFiles::updateArray<ProcedureCompatibility>(directory / compatibilityFile, [&](std::vector<ProcedureCompatibility>& procedures) {
        auto found = firstWith(procedures, &ProcedureCompatibility::procedureID, procedureID);
        if (found == procedures.end()) {
            ProcedureCompatibility fresh;
            fresh.procedureID = procedureID;
            fresh.lastVerifiedAdapterVersion = adapterVersion;
            fresh.state = likely;
            procedures.push_back(std::move(fresh));
            // push_back may have moved the records, so the iterator is taken afresh.
            found = procedures.end() - 1;
        }
        found->bundleID = bundleID;
        found->adapterVersion = adapterVersion;
        if (passed) {
            ++found->successes;
            auto& tested = found->testedAppVersions;
            // Each known version is listed once, while successes counts every pass: passes on 1.0,
            // 1.0 and 1.1 add 3 successes but list two versions. An empty version is not listed,
            // though the pass still counts.
            if (!appVersion.empty() && std::find(tested.begin(), tested.end(), appVersion) == tested.end()) tested.emplace_back(appVersion);
            found->lastVerifiedAppVersion = appVersion;
            found->lastVerifiedAdapterVersion = adapterVersion;
            found->state = verified;
        } else if (found->state != verified) {
            found->state = incompatible;
        }
        return true;
    });
}

void CompatibilityStore::note(std::string_view procedureID, std::string_view bundleID, std::string_view appVersion,
                              std::int64_t adapterVersion, const std::filesystem::path& directory) {
    ReleaseFiles::updateArray<ProcedureCompatibility>(directory / compatibilityFile, [&](std::vector<ProcedureCompatibility>& procedures) {
        // The check and the append happen under one lock, so two callers noting the same procedure
        // at once cannot both add it.
        if (firstWith(procedures, &ProcedureCompatibility::procedureID, procedureID) != procedures.end()) return false;
        std::vector<std::string> tested;
        if (!appVersion.empty()) tested.emplace_back(appVersion);
        procedures.push_back({std::string(procedureID), std::string(bundleID), std::move(tested), std::string(appVersion), adapterVersion,
                              adapterVersion, std::string(verified), 0});
        return true;
    });
}

std::vector<ProcedureCompatibility> CompatibilityStore::load(const std::filesystem::path& directory) {
    // Saves replace the file by renaming, so a reader needs no lock to see a whole file.
    return ReleaseFiles::readArray<ProcedureCompatibility>(directory / compatibilityFile);
}

}  // namespace kestrune
