/*
 * Follows what is known about procedures and applications across two files in the assistant's
 * folder. Runs and notes update the procedure records in compatibility.json, while sightings
 * update the snapshots in hosts.json; a sighting that differs from the stored one sends that
 * application's procedures back to NEEDS_VALIDATION. The release trace tests drive the same store
 * one level up, where each sighting or run may also append an event to the release log. Both files
 * are read, changed and rewritten as a whole, which is why threads, processes and failing reads
 * get tests of their own.
 */
#include "core/release/compatibility_store.h"

#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/host_context.h"
#include "core/release/adapter_version.h"
#include "core/release/release_identity.h"
#include "core/release/release_log.h"
#include "core/release/release_trace.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_installed_applications.h"
#include "fakes/fake_operating_system.h"
#include "fakes/file_faults.h"
#include "fakes/forked_processes.h"
#include "fakes/temp_data_home.h"
#include "platform/files.h"
#include "platform/iso8601.h"
#include "platform/json_text.h"

namespace kestrune {
namespace {

namespace Store = CompatibilityStore;
using Kind = Store::Observation::Kind;

// Holds the temporary home and the helpers that plant or read the store's files directly, so a
// test can check what is on disk without going through the store.
class CompatibilityStoreTest : public testing::Test {
protected:
    // The folder does not exist until something is written, and some tests use its absence as
    // proof that a call wrote nothing.
    std::filesystem::path folder() const { return home_.assistantFolder(); }

    // Lays down compatibility.json with one procedure in `state` that has passed three times.
    void seed(std::string_view state) {
        Files::ensureFolder(folder());
        // In order: procedure, bundle, versions passed on, last verified version, current adapter,
        // last verified adapter, state and successes. The count of three makes a pass visible as
        // 4, while other actions must leave 3.
        const nlohmann::json records = std::vector<ProcedureCompatibility>{
            {"p1", "com.apple.finder", {"14.4"}, "14.4", 1, 1, std::string(state), 3}};
        Files::writeAtomically(folder() / "compatibility.json", JsonText::dump(records));
    }

    // A missing file reads as no snapshots. Text that does not parse makes value() throw, so a
    // damaged file fails the test instead of passing for an empty one.
    std::vector<HostSnapshot> hosts() const {
        const auto text = Files::read(folder() / "hosts.json");
        return text ? JsonText::parse(*text).value().get<std::vector<HostSnapshot>>() : std::vector<HostSnapshot>{};
    }

    // The defaults let a test vary one field at a time, which matters because a change of version,
    // build or adapter counts as a change and one of macOS does not.
    static HostSnapshot snap(std::string version, std::string build = "100", std::int64_t adapter = 1, std::string macos = "14.5.0") {
        return HostSnapshot{"com.apple.finder", "Finder", std::move(version), std::move(build), std::move(macos), "1.4.2", adapter};
    }

    TempDataHome home_;
};

// Covers four actions from each known state and from no record. A pass leads to VERIFIED from
// anywhere, and a failure to INCOMPATIBLE except from VERIFIED, which one failed run does not
// overturn. An application change leaves INCOMPATIBLE alone, so only a pass lifts that state.
TEST_F(CompatibilityStoreTest, StateMachine) {
    enum class Action { passed, failed, note, appChanged };
    // An empty `stored` means that no file is laid down, and an empty `state` means that no record
    // may exist afterwards.
    struct Case { std::optional<std::string_view> stored; Action action; std::optional<std::string_view> state; std::int64_t successes; };
    const Case cases[] = {
        {std::nullopt, Action::passed, "VERIFIED", 1},
        {std::nullopt, Action::failed, "INCOMPATIBLE", 0},
        {std::nullopt, Action::note, "VERIFIED", 0},
        {std::nullopt, Action::appChanged, std::nullopt, 0},  // no record is created
        {"LIKELY_COMPATIBLE", Action::passed, "VERIFIED", 4},
        {"LIKELY_COMPATIBLE", Action::failed, "INCOMPATIBLE", 3},
        {"LIKELY_COMPATIBLE", Action::note, "LIKELY_COMPATIBLE", 3},
        {"LIKELY_COMPATIBLE", Action::appChanged, "NEEDS_VALIDATION", 3},
        {"NEEDS_VALIDATION", Action::passed, "VERIFIED", 4},
        {"NEEDS_VALIDATION", Action::failed, "INCOMPATIBLE", 3},
        {"NEEDS_VALIDATION", Action::note, "NEEDS_VALIDATION", 3},
        {"NEEDS_VALIDATION", Action::appChanged, "NEEDS_VALIDATION", 3},
        {"VERIFIED", Action::passed, "VERIFIED", 4},
        {"VERIFIED", Action::failed, "VERIFIED", 3},
        {"VERIFIED", Action::note, "VERIFIED", 3},
        {"VERIFIED", Action::appChanged, "NEEDS_VALIDATION", 3},
        {"INCOMPATIBLE", Action::passed, "VERIFIED", 4},
        {"INCOMPATIBLE", Action::failed, "INCOMPATIBLE", 3},
        {"INCOMPATIBLE", Action::note, "INCOMPATIBLE", 3},
        {"INCOMPATIBLE", Action::appChanged, "INCOMPATIBLE", 3},
        {"SOMETHING_ELSE", Action::failed, "INCOMPATIBLE", 3},  // an unknown stored state fails like any unverified one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored.value_or("none")) + " / " + std::to_string(static_cast<int>(c.action)));
        // Removes hosts.json along with the records. Otherwise a snapshot left by an earlier row
        // would turn the first sighting of an appChanged row into a change.
        std::filesystem::remove_all(folder());
        if (c.stored) seed(*c.stored);
        switch (c.action) {
        case Action::passed: Store::record("p1", "com.apple.finder", "14.5", 1, true, folder()); break;
        case Action::failed: Store::record("p1", "com.apple.finder", "14.5", 1, false, folder()); break;
        case Action::note: Store::note("p1", "com.apple.finder", "14.5", 1, folder()); break;
        case Action::appChanged:
            // The first sighting only gives the next one something to compare with; the move from
            // 14.4 to 14.5 is what marks the procedure.
            Store::observe(snap("14.4"), folder());
            EXPECT_EQ(Store::observe(snap("14.5"), folder()).kind, Kind::changed);
            break;
        }
        EXPECT_EQ(Store::state("p1", folder()), c.state);
        const auto records = Store::load(folder());
        EXPECT_EQ(records.size(), c.state ? 1u : 0u);
        // The row without a record has no element to look at, so indexing must wait for this
        // check.
        if (!records.empty()) {
            EXPECT_EQ(records[0].successes, c.successes);
        }
    }
}

TEST_F(CompatibilityStoreTest, RecordKeepsVersionsAndAdapters) {
    // A first, failed run.
    Store::record("p1", "com.apple.finder", "14.5", 3, false, folder());
    // After a failed first run the list of versions and the last verified version stay empty, but
    // both adapter fields start at the adapter of that run.
    EXPECT_EQ(Store::load(folder()), (std::vector<ProcedureCompatibility>{{"p1", "com.apple.finder", {}, "", 3, 3, "INCOMPATIBLE", 0}}));
    // Passed runs: versions listed once, never the empty text; the last verified fields follow the pass.
    Store::record("p1", "com.apple.Finder2", "14.5", 4, true, folder());
    Store::record("p1", "com.apple.finder", "14.6", 4, true, folder());
    // 14.5 passes a second time: it is not listed again, yet it becomes the last verified version
    // and moves the verified adapter to 5.
    Store::record("p1", "com.apple.finder", "14.5", 5, true, folder());
    // An unknown version still counts as a pass and overwrites the last verified version with the
    // empty text; only the list leaves it out.
    Store::record("p1", "com.apple.finder", "", 5, true, folder());
    Store::record("p1", "com.apple.finder", "15.0", 6, false, folder());  // a failure moves only bundle and adapter
    // Four passes and one failure give 4 successes. The failure with adapter 6 leaves the verified
    // adapter at 5 and the state at VERIFIED, and 15.0 appears nowhere. The bundle is back from
    // Finder2 to the one named last.
    EXPECT_EQ(Store::load(folder()),
              (std::vector<ProcedureCompatibility>{{"p1", "com.apple.finder", {"14.5", "14.6"}, "", 6, 5, "VERIFIED", 4}}));
    // Records keep their creation order.
    Store::note("p2", "com.glyphs.glyphsApp", "", 2, folder());
    // p0 sorts before p1 and p2 by name but is created last, so finding it at index 2 rules out
    // sorting by identifier.
    Store::record("p0", "com.apple.mail", "16.0", 1, true, folder());
    const auto records = Store::load(folder());
    ASSERT_EQ(records.size(), 3u);
    // A note alone creates a VERIFIED record with no successes, so that state does not by itself
    // mean that a run has passed.
    EXPECT_EQ(records[1], (ProcedureCompatibility{"p2", "com.glyphs.glyphsApp", {}, "", 2, 2, "VERIFIED", 0}));
    EXPECT_EQ(records[2].procedureID, "p0");
}

// Marking selects records by bundle identifier and changes the state only. INCOMPATIBLE is kept
// because the application having changed does not show that the procedure works again.
TEST_F(CompatibilityStoreTest, MarkingLeavesIncompatibleAndOtherApplicationsAlone) {
    Store::markNeedsValidation("com.apple.finder", folder());
    EXPECT_EQ(Files::read(folder() / "compatibility.json"), "[]");  // written even with nothing to change
    Store::record("ok", "com.apple.finder", "14.5", 1, true, folder());
    Store::record("bad", "com.apple.finder", "14.5", 1, false, folder());
    Store::record("other", "com.apple.mail", "16.0", 1, true, folder());
    Store::markNeedsValidation("com.apple.finder", folder());
    EXPECT_EQ(Store::state("ok", folder()), "NEEDS_VALIDATION");
    EXPECT_EQ(Store::state("bad", folder()), "INCOMPATIBLE");
    EXPECT_EQ(Store::state("other", folder()), "VERIFIED");
    // The earlier pass stays counted, so the history survives until the procedure is validated
    // again.
    EXPECT_EQ(Store::load(folder())[0].successes, 1);
}

TEST_F(CompatibilityStoreTest, OnlyTheFirstOfDuplicateIdsIsReadAndChanged) {
    Files::ensureFolder(folder());
    // The two records share an identifier but differ in bundle and state, which makes it visible
    // which of them a call has touched.
    const nlohmann::json records = std::vector<ProcedureCompatibility>{{"p1", "a", {}, "", 1, 1, "NEEDS_VALIDATION", 0},
                                                                       {"p1", "b", {}, "", 1, 1, "VERIFIED", 0}};
    Files::writeAtomically(folder() / "compatibility.json", JsonText::dump(records));
    EXPECT_EQ(Store::state("p1", folder()), "NEEDS_VALIDATION");
    EXPECT_EQ(Store::state("p9", folder()), std::nullopt);
    // The failure turns the first record from NEEDS_VALIDATION to INCOMPATIBLE. The second stays
    // in the list as it was, so saving does not merge or drop duplicates.
    Store::record("p1", "a", "1", 1, false, folder());
    const auto after = Store::load(folder());
    EXPECT_EQ(after[0].state, "INCOMPATIBLE");
    EXPECT_EQ(after[1].state, "VERIFIED");
}

TEST_F(CompatibilityStoreTest, NoteOfAKnownProcedureWritesNothing) {
    Files::ensureFolder(folder());
    // Spaced out as no encoder writes it, so that any rewrite would show.
    const std::string text = R"([ {"procedureID":"p1","bundleID":"a","testedAppVersions":[],"lastVerifiedAppVersion":"",)"
                             R"("adapterVersion":1,"lastVerifiedAdapterVersion":1,"state":"INCOMPATIBLE","successes":0} ])";
    Files::writeAtomically(folder() / "compatibility.json", text);
    // Version 2.0 differs from anything in the record, and still the note neither adds it nor
    // changes the state: a note matters only for a procedure not yet known.
    Store::note("p1", "a", "2.0", 1, folder());
    EXPECT_EQ(Files::read(folder() / "compatibility.json"), text);
}

TEST_F(CompatibilityStoreTest, UnreadableFilesReadAsEmptyAndAreKeptAside) {
    Files::ensureFolder(folder());
    // Valid JSON, but the record lacks its other fields. That makes the whole list undecodable, so
    // even p1, whose identifier is present, has no state.
    Files::writeAtomically(folder() / "compatibility.json", R"([{"procedureID":"p1"}])");
    EXPECT_TRUE(Store::load(folder()).empty());
    EXPECT_EQ(Store::state("p1", folder()), std::nullopt);
    // Saving starts a new list that holds p2 alone, so the old text has to be moved aside before
    // it is replaced.
    Store::record("p2", "a", "1", 1, true, folder());
    EXPECT_EQ(Store::load(folder()).size(), 1u);
    // The final dot in the prefix excludes compatibility.json itself, and comparing the content
    // excludes any other file that starts the same way.
    bool keptAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
        keptAside |= entry.path().filename().string().starts_with("compatibility.json.") &&
                     Files::read(entry.path()) == R"([{"procedureID":"p1"}])";
    EXPECT_TRUE(keptAside);
}

TEST_F(CompatibilityStoreTest, ObserveComparesVersionBuildAndAdapter) {
    struct Step { HostSnapshot snapshot; Store::Observation observation; };
    // The steps build on each other, since each snapshot is compared with the one stored by the
    // step before. Reordering them changes the expected results: the build step reports 14.5 twice
    // only because 14.5 is already stored.
    const Step steps[] = {
        {snap("14.4"), {Kind::first, "", ""}},
        {snap("14.4", "100", 1, "14.6.0"), {Kind::same, "", ""}},
        {snap("14.5"), {Kind::changed, "14.4", "14.5"}},
        {snap("14.5", "101"), {Kind::changed, "14.5", "14.5"}},  // a change of build alone
        {snap("14.5", "101", 2), {Kind::changed, "adapter 1", "adapter 2"}},
        {snap("14.5", "101", 2), {Kind::same, "", ""}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.snapshot.version + " " + step.snapshot.build);
        EXPECT_EQ(Store::observe(step.snapshot, folder()), step.observation);
        EXPECT_EQ(hosts(), std::vector<HostSnapshot>{step.snapshot});  // the stored record follows every sighting
    }
    // Another bundle identifier gets its own entry after the first one, and the Finder's snapshot
    // stays as the last step left it.
    auto mail = snap("16.0");
    mail.bundleID = "com.apple.mail";
    Store::observe(mail, folder());
    EXPECT_EQ(hosts(), (std::vector<HostSnapshot>{snap("14.5", "101", 2), mail}));
}

TEST_F(CompatibilityStoreTest, SnapshotReadsTheInstalledApplicationAndTheSystem) {
    FakeInstalledApplications applications;
    FakeOperatingSystem system("14.5.0");
    applications.install("com.glyphs.glyphsApp", "3.2", "3250");
    EXPECT_EQ(Store::snapshot(applications, system, "com.glyphs.glyphsApp", "Glyphs 3", "1.4.2"),
              (HostSnapshot{"com.glyphs.glyphsApp", "Glyphs 3", "3.2", "3250", "14.5.0", "1.4.2", 1}));
    // An application that is not installed still gets a snapshot, with empty version and build;
    // the name comes from the caller and the macOS version from the system.
    EXPECT_EQ(Store::snapshot(applications, system, "org.example.missing", "Missing", "1.4.2"),
              (HostSnapshot{"org.example.missing", "Missing", "", "", "14.5.0", "1.4.2", 1}));
    EXPECT_EQ(AdapterVersion::current("com.adobe.InDesign"), 1);
    // Fixes the size of the adapter table, so adding or removing an entry means changing this
    // number too.
    EXPECT_EQ(AdapterVersion::versions().size(), 5u);
    // Taking a snapshot only reads; nothing is stored until it is handed to observe.
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

// Mixes runs, notes and sightings on the same two files. Each of them rewrites a whole list, so an
// update made between another thread's read and write would be lost without locking.
TEST_F(CompatibilityStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int threads = 8, perThread = 10;
    std::vector<std::thread> workers;
    // The thread number is captured by value because the loop goes on changing `t` while the
    // workers run; a shared `t` could give two workers the same identifiers.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                Store::record("shared", "com.apple.finder", "14.5", 1, true, folder());
                // Every turn of every thread notes a different procedure, 8 × 10 = 80 in all, and
                // the shared one makes 81 records.
                Store::note("p" + std::to_string(t) + "." + std::to_string(i), "com.apple.finder", "14.5", 1, folder());
                auto host = snap("1");
                host.bundleID = "app." + std::to_string(t) + "." + std::to_string(i);
                Store::observe(host, folder());
                host.version = "2";  // a change marks procedures while other threads write them
                Store::observe(host, folder());
            }
        });
    for (auto& worker : workers) worker.join();
    const auto records = Store::load(folder());
    ASSERT_EQ(records.size(), static_cast<std::size_t>(threads * perThread + 1));
    // The shared procedure comes first because each thread records it before its first note, so no
    // other record can be created earlier. Its 80 passes must all be counted.
    EXPECT_EQ(records[0].successes, threads * perThread);
    // Each application is sighted twice, but the second sighting replaces the snapshot, which
    // leaves 80 entries and not 160.
    EXPECT_EQ(hosts().size(), static_cast<std::size_t>(threads * perThread));
}

// Taking a failed read for an empty file would destroy good data: the marking would save "[]", and
// the note would save p2 alone. So the change is given up and the file is left where it is.
TEST_F(CompatibilityStoreTest, FilesThatCannotBeReadNowAreKeptAndTheChangeDropped) {
    seed(Store::verified);
    Store::observe(snap("14.4"), folder());
    const auto compatibility = Files::read(folder() / "compatibility.json");
    const auto hostsText = Files::read(folder() / "hosts.json");
    // Pairs a change with the file whose reading is made to fail while it runs.
    struct Case { const char* file; std::function<void()> change; };
    const Case cases[] = {
        {"compatibility.json", [&] { Store::record("p1", "com.apple.finder", "14.4", 1, false, folder()); }},
        {"compatibility.json", [&] { Store::note("p2", "com.apple.finder", "14.4", 1, folder()); }},
        {"compatibility.json", [&] { Store::markNeedsValidation("com.apple.finder", folder()); }},
        {"hosts.json", [&] { Store::observe(snap("14.5"), folder()); }},
    };
    for (const auto& c : cases)
        for (const auto& failure : passingFailures(c.file)) {
            SCOPED_TRACE(std::string(c.file) + ", " + failure.label);
            failure.under(c.change);
            // Also checked when hosts.json is the file that fails: without the earlier snapshot no
            // change can be established, so p1 must not be marked.
            EXPECT_EQ(Files::read(folder() / "compatibility.json"), compatibility);
            EXPECT_EQ(Files::read(folder() / "hosts.json"), hostsText);
            // A file that cannot be read for the moment is not damaged, so no copy may be set
            // aside as if it were.
            for (const auto& entry : std::filesystem::directory_iterator(folder()))
                EXPECT_EQ(entry.path().filename().string().find(".unreadable-"), std::string::npos) << entry.path();
        }
}

TEST_F(CompatibilityStoreTest, TwoProcessesLoseNothing) {
    ASSERT_TRUE(inProcesses(2, [&](int process) {
        for (int i = 0; i < 30; ++i) {
            // The process number keeps the identifiers of the two processes apart, so each note
            // and each sighting must leave an entry of its own.
            const auto id = std::to_string(process) + "." + std::to_string(i);
            Store::record("shared", "com.apple.finder", "14.5", 1, true, folder());
            Store::note("p" + id, "com.apple.finder", "14.5", 1, folder());
            auto host = snap("1");
            host.bundleID = "app." + id;
            Store::observe(host, folder());
        }
    }));
    const auto records = Store::load(folder());
    // Two processes with 30 notes each give 60 records, and the shared procedure adds one. It
    // stands first because both processes record it before they note anything.
    ASSERT_EQ(records.size(), 61u);
    EXPECT_EQ(records[0].successes, 60);
    EXPECT_EQ(hosts().size(), 60u);
}

// Adds the fake application list, system and clock that a trace reads from, and keeps the store
// helpers so that tests can check the records behind the logged events.
class ReleaseTraceTest : public CompatibilityStoreTest {
protected:
    // The fixed clock makes the timestamp in a logged event predictable, so whole events can be
    // compared.
    ReleaseTraceTest() { clock.set(std::chrono::sys_seconds{Iso8601::parse("2024-03-11T08:41:00Z").value()}); }

    // Fills in what the events of these tests share and leaves procedure, intent, duration, model
    // call and error class at their empty values for a test to set. The release version is asked
    // for at run time, so a new release does not break the comparison.
    ReleaseEvent expected(std::string event, std::string appVersion, std::string result) const {
        return ReleaseEvent{std::move(event), "2024-03-11T08:41:00Z", "", "", "com.glyphs.glyphsApp", std::move(appVersion), 1,
                            ReleaseIdentity::current().version, std::move(result), 0, false, ""};
    }

    FakeInstalledApplications applications;
    FakeOperatingSystem system{"14.5.0"};
    FakeClock clock;
    // Must be declared after the three fakes, because members are initialised in declaration
    // order. It refers to them and holds no copies: installs made later in a test are seen through
    // it.
    const ReleaseTrace::Sources sources{applications, system, clock};
    const HostContext glyphs = HostContext::make("com.glyphs.glyphsApp", "Glyphs 3");
};

TEST_F(ReleaseTraceTest, HostLogsFirstSightingsAndChangesOnly) {
    // Not installed: nothing is read, written or logged.
    ReleaseTrace::host(glyphs, folder(), sources);
    EXPECT_FALSE(std::filesystem::exists(folder()));

    applications.install("com.glyphs.glyphsApp", "3.2", "3250");
    ReleaseTrace::host(glyphs, folder(), sources);
    // Only macOS changes here, which the store reports as the same application. The snapshot is
    // rewritten all the same.
    system.setVersion("14.6.0");
    ReleaseTrace::host(glyphs, folder(), sources);  // same application: no event, fresher record
    EXPECT_EQ(hosts().at(0).macos, "14.6.0");
    EXPECT_EQ(ReleaseLog::load(folder()), std::vector<ReleaseEvent>{expected("application_detected", "3.2", "Glyphs 3")});

    // Gives the application a VERIFIED procedure, so that the coming change has something to mark.
    Store::record("kern", "com.glyphs.glyphsApp", "3.2", 1, true, folder());
    applications.install("com.glyphs.glyphsApp", "3.2", "3260");  // a new build of the same version
    ReleaseTrace::host(glyphs, folder(), sources);
    // The event names versions only, so a new build shows the same version on both sides of the
    // arrow.
    EXPECT_EQ(ReleaseLog::load(folder()).back(), expected("application_changed", "3.2", "3.2 → 3.2"));
    EXPECT_EQ(Store::state("kern", folder()), "NEEDS_VALIDATION");

    applications.install("com.glyphs.glyphsApp", "3.3", "3300");
    ReleaseTrace::host(glyphs, folder(), sources);
    EXPECT_EQ(ReleaseLog::load(folder()).back(), expected("application_changed", "3.3", "3.2 → 3.3"));
    // Four sightings after the installation leave three events: one detection and two changes,
    // with none for the sighting that differed in macOS alone.
    EXPECT_EQ(ReleaseLog::load(folder()).size(), 3u);
}

TEST_F(ReleaseTraceTest, ExecutionRecordsPassesAndFailuresAndLogsEveryRun) {
    applications.install("com.glyphs.glyphsApp", "3.2", "3250");
    // `result` is what the caller passes in and `loggedResult` what the log shows: "passed" is
    // logged as "verified", while other results keep their wording. Only "failed" carries an error
    // class here.
    struct Case { std::string_view procedureID, result, loggedResult, errorClass; std::optional<std::string_view> state; };
    const Case cases[] = {
        {"kern", "passed", "verified", "", "VERIFIED"},
        {"space", "failed", "failed", "execution", "INCOMPATIBLE"},
        {"mark", "skipped", "skipped", "", std::nullopt},  // other results record no compatibility
        {"", "passed", "verified", "", std::nullopt},       // nor does a run without a procedure
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.procedureID) + " " + std::string(c.result));
        // No version is passed in; the 3.2 in the event and in the record is looked up through the
        // sources by bundle identifier.
        ReleaseTrace::execution(folder(), c.procedureID, "kerning", "com.glyphs.glyphsApp", "Glyphs 3", c.result, 420, true, sources);
        auto event = expected("procedure_execution", "3.2", std::string(c.loggedResult));
        event.procedureID = c.procedureID;
        event.intentID = "kerning";
        event.durationMs = 420;
        event.modelCalled = true;
        event.errorClass = c.errorClass;
        // The newest event is last in the log, and comparing it after each run shows that the
        // skipped run and the one without a procedure are logged too.
        EXPECT_EQ(ReleaseLog::load(folder()).back(), event);
        if (!c.procedureID.empty()) {
            EXPECT_EQ(Store::state(c.procedureID, folder()), c.state);
        }
    }
    // Four runs leave two records, kern and space. The skipped run and the one without a procedure
    // reach the log but not the store.
    EXPECT_EQ(Store::load(folder()).size(), 2u);
    EXPECT_EQ(Store::load(folder())[0].testedAppVersions, std::vector<std::string>{"3.2"});
}

}  // namespace
}  // namespace kestrune
