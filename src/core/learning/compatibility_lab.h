#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

struct ApplicationHosts;
class Workspace;

// One application the compatibility lab surveys. Never encoded.
struct LabSubject {
    std::string name;                               // the application's usual name, shown in findings
    std::string family;                             // the work it serves: "Files", "Apple", "Office", …
    std::string stack;                              // how it is built and reached: "Cocoa", "Electron", …
    std::vector<std::string> bundleIDs;             // in order of preference; the first installed one is surveyed
    bool operator==(const LabSubject&) const = default;
};

// A prepared request that the lab sets the assistant.
struct LabTask {
    std::string application;                        // the application or applications it is for
    std::string request;                            // exactly as a user would type it
    bool operator==(const LabTask&) const = default;
};

// How far the assistant reaches one application on this computer.
struct LabFinding {
    std::string name;                               // the subject's name, or the bundle's for an inspection
    std::string family;                             // "Unknown" for an inspection
    std::string stack;                              // "Unknown" for an inspection
    bool installed = false;
    std::string bundleID;                           // the identifier surveyed; empty when nothing was found
    std::string scripting;                          // "dictionary", "none", or "absent" when not installed
    bool running = false;
    std::string window;                             // "readable", "accessibility off", "no window", "not running", "absent"
    bool operator==(const LabFinding&) const = default;

    // Whether the assistant can look into the application: it is installed, and it has a
    // scripting dictionary or its window reads.
    bool canInspect() const;
};

// A survey of the whole matrix with the lab's tasks.
struct LabReport {
    std::vector<LabFinding> findings;               // in the order of the subjects
    std::vector<LabTask> tasks;
    bool operator==(const LabReport&) const = default;
};

// What an application the assistant knows nothing about allows, judged from its bundle and its
// scripting dictionary alone.
struct ZeroKnowledgeResult {
    std::string application;                        // the bundle's name, else its file name without extension
    std::string bundleID;                           // may be empty
    bool knownAdapter = false;                      // one of the assistant's adapters serves it
    bool canOpen = false;                           // something exists at the bundle's path
    bool canFind = false;                           // it has a scripting dictionary
    bool canChange = false;                         // the same test as canFind
    bool canSave = false;                           // the dictionary names "save"
    bool canExport = false;                         // the dictionary names "export"
    bool canUndo = false;                           // the dictionary names "undo"
    bool operator==(const ZeroKnowledgeResult&) const = default;
};

// JSON forms: one key per field, named as the field; reading requires every key with its type and
// throws KestruneError otherwise.
void to_json(nlohmann::json& out, const LabTask& value);
void from_json(const nlohmann::json& in, LabTask& value);
void to_json(nlohmann::json& out, const LabFinding& value);
void from_json(const nlohmann::json& in, LabFinding& value);
void to_json(nlohmann::json& out, const LabReport& value);
void from_json(const nlohmann::json& in, LabReport& value);
void to_json(nlohmann::json& out, const ZeroKnowledgeResult& value);
void from_json(const nlohmann::json& in, ZeroKnowledgeResult& value);

// How far the assistant can reach the applications of this computer: a fixed matrix of 50
// well-known applications and four prepared tasks, surveyed through probes. The lab never
// launches, activates or scripts an application, keeps no state but its two tables, may be called
// from any thread, and never throws for an application's sake.
namespace CompatibilityLab {

// Where a subject is installed: the identifier that resolved and the application bundle.
struct Location {
    std::string bundleID;
    std::filesystem::path url;
    bool operator==(const Location&) const = default;
};

// The probes a survey asks, so that it can run against fixed answers.
using Locator = std::function<std::optional<Location>(const LabSubject& subject)>;
using BundleTest = std::function<bool(std::string_view bundleID)>;                        // dictionary, running
using WindowReader = std::function<std::string(std::string_view bundleID)>;
using CommandTest = std::function<bool(std::string_view bundleID, std::string_view command)>;  // the dictionary names it

// The 50 subjects, grouped by stack: built once on first use and never changed.
const std::vector<LabSubject>& matrix();
// The four prepared tasks, in their fixed order.
const std::vector<LabTask>& tasks();
// The first subject in matrix order that lists the identifier, letter case ignored and nothing
// trimmed; none when no subject lists it (the empty identifier included).
std::optional<LabSubject> subjectOf(std::string_view bundleID);

// The survey of every subject through the applications' own probes (locateInstalled, isRunning,
// readWindow and the scripting dictionary), with the tasks.
LabReport report(const ApplicationHosts& hosts);
// One finding per subject, in order: a subject that `locate` does not find is "absent" and no other
// probe is asked for it; otherwise running, then dictionary, then (only when it runs) window.
std::vector<LabFinding> survey(const std::vector<LabSubject>& subjects, const Locator& locate, const BundleTest& dictionary,
                               const BundleTest& running, const WindowReader& window);
// The finding of an arbitrary application bundle. A bundle whose Info.plist is missing, unreadable,
// binary or malformed has no identifier, so no probe is asked; its name is then its file name.
LabFinding inspect(const std::filesystem::path& url, const BundleTest& dictionary, const BundleTest& running,
                   const WindowReader& window);
// What the bundle allows. An empty `dictionary` asks the application's scripting dictionary, an
// empty `exposes` asks whether that dictionary names the command; `exposes` is asked only of a
// scriptable application, for "save", "export" and "undo" in that order.
ZeroKnowledgeResult zeroKnowledge(const std::filesystem::path& url, const ApplicationHosts& hosts, const BundleTest& dictionary = {},
                                  const CommandTest& exposes = {});
// Whether the identifier, trimmed of white space and line breaks, is a subject's (letter case
// ignored); false for a blank one.
bool knows(std::string_view bundleID);
// Whether one of the assistant's own adapters serves the application, by its host kind.
bool hasAdapter(std::string_view bundleID, std::string_view appName);
// The first of the subject's identifiers, in order, that is installed, with where; none when none is.
std::optional<Location> locateInstalled(const LabSubject& subject, Workspace& workspace);
// Whether at least one process of the application runs.
bool isRunning(std::string_view bundleID, Workspace& workspace);
// "accessibility off" when this process is not trusted, else "readable" when the front window's
// outline reads, else "no window" (no window, or one without controls). Reads the window on the
// main thread, waiting for it when called elsewhere, so never call it from a thread the main
// thread is waiting for.
std::string readWindow(std::string_view bundleID, const ApplicationHosts& hosts);

}  // namespace CompatibilityLab

}  // namespace kestrune
