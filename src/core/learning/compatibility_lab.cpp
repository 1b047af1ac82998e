/*
 * Finds out how far macOS applications can be scripted and observed, and looks up known ones by
 * bundle identifier. A report walks a fixed table and asks probes, passed in as functions, where
 * an application is, whether it has a scripting dictionary, whether it runs and what its window
 * gives. The two checks of a single bundle start from a path instead and take name and identifier
 * from its Info.plist. Later probes depend on earlier ones: an application that is not found is
 * asked nothing more, and a window is read only when the application runs. The tables are built
 * once and then shared unchanged.
 */
#include "core/learning/compatibility_lab.h"

#include "core/access/osa.h"
#include "core/access/page.h"
#include "core/access/script_dictionary.h"
#include "core/model/host_context.h"
#include "core/model/json_fields.h"
#include "platform/accessibility_host.h"
#include "platform/application_hosts.h"
#include "platform/file_name.h"
#include "platform/files.h"
#include "platform/property_list.h"
#include "platform/text.h"
#include "platform/workspace.h"

#include <nlohmann/json.hpp>

#include <system_error>

namespace kestrune {

namespace {

using JsonFields::required;

// These words are stored in the findings and encoded as they stand, so changing one changes the
// report's JSON.
constexpr std::string_view absent = "absent";          // not installed: its scripting and its window
constexpr std::string_view unknown = "Unknown";        // the family and stack of an inspected bundle
constexpr std::string_view notRunning = "not running";
constexpr std::string_view accessibilityOff = "accessibility off";

// canInspect compares with the word "dictionary", so the two must change together.
std::string scriptingOf(bool hasDictionary) {
    return hasDictionary ? "dictionary" : "none";
}

// What a bundle says of itself in Contents/Info.plist. A list that cannot be read or parsed, a
// binary one included, says nothing.
struct BundleInfo {
    // Empty when the list gives none; callers test for that before they ask a probe.
    std::string identifier;
    std::string name;
};

BundleInfo bundleInfo(const std::filesystem::path& url) {
    const auto bytes = Files::read(url / "Contents" / "Info.plist");
    // Without bytes nothing is parsed, so an unreadable file and an unparsable one end in the same
    // empty result.
    const auto strings = bytes ? PropertyList::strings(*bytes) : std::nullopt;
    if (!strings) return {};
    // Returns a pointer so that a missing key (null) differs from a key with an empty value, a
    // difference the choice of name below relies on. The pointer leads into `strings`, so the
    // value is copied before the function returns.
    const auto text = [&](const char* key) -> const std::string* {
        const auto found = strings->find(key);
        return found == strings->end() ? nullptr : &found->second;
    };
    BundleInfo info;
    if (const auto* identifier = text("CFBundleIdentifier")) info.identifier = *identifier;
    // The bundle name comes before the display name, even when it is empty.
    if (const auto* name = text("CFBundleName"))
        info.name = *name;
    else if (const auto* displayName = text("CFBundleDisplayName"))
        info.name = *displayName;
    return info;
}

// The bundle's identifier and a name that is never empty: without one of its own, the bundle is
// called by its file name ("Foo.app" is "Foo").
BundleInfo described(const std::filesystem::path& url) {
    auto info = bundleInfo(url);
    // An empty CFBundleName also ends here: it has already kept the display name from being used,
    // so the file name is taken.
    if (info.name.empty()) info.name = FileName::split(FileName::last(url)).base;
    return info;
}

bool existsAt(const std::filesystem::path& url) {
    // The overload with an error code does not throw for a path that cannot be examined; such a
    // path counts as not existing.
    std::error_code error;
    return std::filesystem::exists(url, error);
}

// The returned test keeps a reference to `hosts` and must not outlive it. Both callers use it up
// within their own call.
CompatibilityLab::BundleTest dictionaryOf(const ApplicationHosts& hosts) {
    return [&hosts](std::string_view bundleID) { return SoftwareBrief::hasDictionary(bundleID, hosts.workspace, hosts.processes); };
}

LabFinding surveyed(const LabSubject& subject, const CompatibilityLab::Locator& locate, const CompatibilityLab::BundleTest& dictionary,
                    const CompatibilityLab::BundleTest& running, const CompatibilityLab::WindowReader& window) {
    // The locator comes first because it supplies the identifier the other three probes need.
    const auto location = locate(subject);
    if (!location)
        return LabFinding{.name = subject.name, .family = subject.family, .stack = subject.stack, .installed = false,
                          .bundleID = {}, .scripting = std::string(absent), .running = false, .window = std::string(absent)};
    // This is the identifier under which the application was found, which need not be the first
    // one the subject lists.
    const auto& bundleID = location->bundleID;
    // Asked once and used twice, so the running flag and the window text of one finding cannot
    // contradict each other.
    const bool runs = running(bundleID);
    auto scripting = scriptingOf(dictionary(bundleID));
    return LabFinding{.name = subject.name, .family = subject.family, .stack = subject.stack, .installed = true,
                      .bundleID = bundleID, .scripting = std::move(scripting), .running = runs,
                      .window = runs ? window(bundleID) : std::string(notRunning)};
}

}  // namespace

// Either way in is enough: an application without a dictionary qualifies through a readable
// window, and one that is not running qualifies through its dictionary.
bool LabFinding::canInspect() const {
    return installed && (scripting == "dictionary" || window == "readable");
}

// The JSON library finds these converters by argument type, so they must stay in the namespace of
// their records. The keys are the stored format and have to match those from_json reads.
void to_json(nlohmann::json& out, const LabTask& value) {
    out = {{"application", value.application}, {"request", value.request}};
}

void from_json(const nlohmann::json& in, LabTask& value) {
    // The record is completed before it is assigned, so an exception while a field is read leaves
    // `value` as it was. The readers below work the same way.
    value = LabTask{.application = required<std::string>(in, "application"), .request = required<std::string>(in, "request")};
}

void to_json(nlohmann::json& out, const LabFinding& value) {
    // All eight fields are written even for an absent application, whose bundleID is an empty
    // string, because the reader requires each key. What canInspect answers is left out, since it
    // can be worked out from the rest.
    out = {{"name", value.name},           {"family", value.family},       {"stack", value.stack},
           {"installed", value.installed}, {"bundleID", value.bundleID},   {"scripting", value.scripting},
           {"running", value.running},     {"window", value.window}};
}

void from_json(const nlohmann::json& in, LabFinding& value) {
    value = LabFinding{
        .name = required<std::string>(in, "name"),
        .family = required<std::string>(in, "family"),
        .stack = required<std::string>(in, "stack"),
        .installed = required<bool>(in, "installed"),
        .bundleID = required<std::string>(in, "bundleID"),
        .scripting = required<std::string>(in, "scripting"),
        .running = required<bool>(in, "running"),
        .window = required<std::string>(in, "window"),
    };
}

void to_json(nlohmann::json& out, const LabReport& value) {
    // The two lists are encoded element by element through the converters above.
    out = {{"findings", value.findings}, {"tasks", value.tasks}};
}

void from_json(const nlohmann::json& in, LabReport& value) {
    value = LabReport{
        .findings = required<std::vector<LabFinding>>(in, "findings"),
        .tasks = required<std::vector<LabTask>>(in, "tasks"),
    };
}

void to_json(nlohmann::json& out, const ZeroKnowledgeResult& value) {
    // A field added to the record needs a key here and in the reader below, or it is lost on the
    // way through JSON.
    out = {{"application", value.application}, {"bundleID", value.bundleID}, {"knownAdapter", value.knownAdapter},
           {"canOpen", value.canOpen},         {"canFind", value.canFind},   {"canChange", value.canChange},
           {"canSave", value.canSave},         {"canExport", value.canExport}, {"canUndo", value.canUndo}};
}

void from_json(const nlohmann::json& in, ZeroKnowledgeResult& value) {
    value = ZeroKnowledgeResult{
        .application = required<std::string>(in, "application"),
        .bundleID = required<std::string>(in, "bundleID"),
        .knownAdapter = required<bool>(in, "knownAdapter"),
        .canOpen = required<bool>(in, "canOpen"),
        .canFind = required<bool>(in, "canFind"),
        .canChange = required<bool>(in, "canChange"),
        .canSave = required<bool>(in, "canSave"),
        .canExport = required<bool>(in, "canExport"),
        .canUndo = required<bool>(in, "canUndo"),
    };
}

// The columns are name, family, stack and identifiers. Identifiers are tried from left to right,
// so the preferred one goes first. The bench maps the stack words to a kind of rendering: a
// renamed stack would no longer match there and would fall back to the host kind. Findings come
// out in the order of this table.
const std::vector<LabSubject>& CompatibilityLab::matrix() {
    // A function-local static: built by the first caller, and any caller meanwhile waits for it.
    static const std::vector<LabSubject> subjects{
        {"Finder", "Files", "Cocoa", {"com.apple.finder"}},
        {"Keynote", "Apple", "Cocoa", {"com.apple.iWork.Keynote"}},
        {"Pages", "Apple", "Cocoa", {"com.apple.iWork.Pages"}},
        {"Preview", "Apple", "Cocoa", {"com.apple.Preview"}},
        {"Mail", "Apple", "Cocoa", {"com.apple.mail"}},
        {"Notes", "Apple", "Cocoa", {"com.apple.Notes"}},
        {"BBEdit", "Specialist", "Cocoa", {"com.barebones.bbedit"}},
        {"Xcode", "Development", "Cocoa", {"com.apple.dt.Xcode"}},

        {"Visual Studio Code", "Development", "Electron", {"com.microsoft.VSCode"}},
        {"Cursor", "Development", "Electron", {"com.todesktop.230313mzl4w4u92"}},
        {"Slack", "Communication", "Electron", {"com.tinyspeck.slackmacgap"}},
        {"Figma", "Design", "Electron", {"com.figma.Desktop"}},
        {"Notion", "Operations", "Electron", {"notion.id"}},
        {"Discord", "Communication", "Electron", {"com.hnc.Discord"}},

        {"Photoshop", "Adobe", "Adobe", {"com.adobe.Photoshop"}},
        {"Illustrator", "Adobe", "Adobe", {"com.adobe.illustrator"}},
        {"InDesign", "Adobe", "Adobe", {"com.adobe.InDesign"}},
        {"After Effects", "Adobe", "Adobe", {"com.adobe.AfterEffects"}},
        {"Premiere Pro", "Adobe", "Adobe", {"com.adobe.PremierePro"}},
        {"Acrobat Pro", "Adobe", "Adobe", {"com.adobe.Acrobat.Pro"}},

        {"Word", "Office", "Microsoft", {"com.microsoft.Word"}},
        {"Excel", "Office", "Microsoft", {"com.microsoft.Excel"}},
        {"PowerPoint", "Office", "Microsoft", {"com.microsoft.Powerpoint"}},
        {"Outlook", "Office", "Microsoft", {"com.microsoft.Outlook"}},
        {"Teams", "Office", "Microsoft", {"com.microsoft.teams2", "com.microsoft.teams"}},

        {"Safari", "Browser", "Browser", {"com.apple.Safari"}},
        {"Google Chrome", "Browser", "Browser", {"com.google.Chrome"}},
        {"Firefox", "Browser", "Browser", {"org.mozilla.firefox"}},
        {"Arc", "Browser", "Browser", {"company.thebrowser.Browser"}},
        {"Microsoft Edge", "Browser", "Browser", {"com.microsoft.edgemac"}},

        {"Blender", "3D", "Qt", {"org.blenderfoundation.blender"}},
        {"VLC", "Media", "Qt", {"org.videolan.vlc"}},
        {"HandBrake", "Media", "Qt", {"fr.handbrake.HandBrake"}},
        {"Audacity", "Audio", "Qt", {"org.audacityteam.audacity"}},
        {"QGIS", "Specialist", "Qt", {"org.qgis.qgis3"}},

        {"QuarkXPress", "Specialist", "Legacy", {"com.quark.QuarkXPress", "com.quark.quarkxpress"}},
        {"FileMaker Pro", "Specialist", "Legacy", {"com.filemaker.client.pro12", "com.claris.FileMakerPro"}},
        {"FontLab", "Specialist", "Legacy", {"com.fontlab.fontlab8", "com.fontlab.FontLab"}},
        {"Calibre", "Specialist", "Legacy", {"net.kovidgoyal.calibre"}},
        {"FileZilla", "Specialist", "Legacy", {"org.filezilla-project.filezilla"}},
        {"OmniGraffle", "Specialist", "Legacy", {"com.omnigroup.OmniGraffle7", "com.omnigroup.OmniGraffle6"}},
        {"EndNote", "Specialist", "Legacy", {"com.ThomsonResearchSoft.EndNote"}},
        {"SPSS", "Specialist", "Legacy", {"com.ibm.spss.statistics"}},

        {"Logic Pro", "Apple", "Scripting", {"com.apple.logic10"}},
        {"Sketch", "Design", "Scripting", {"com.bohemiancoding.sketch3"}},
        {"Cinema 4D", "3D", "Scripting", {"net.maxon.cinema4d"}},
        {"DaVinci Resolve", "Film", "Scripting", {"com.blackmagic-design.DaVinciResolve"}},

        {"Spotify", "Media", "Minimal", {"com.spotify.client"}},
        {"WhatsApp", "Communication", "Minimal", {"net.whatsapp.WhatsApp"}},
        {"Telegram", "Communication", "Minimal", {"ru.keepcoder.Telegram"}},
    };
    return subjects;
}

// The bench compares a user's request with these texts, ignoring letter case and the amount of
// white space, to tell prepared requests from the user's own. Rewording one changes which requests
// count as prepared.
const std::vector<LabTask>& CompatibilityLab::tasks() {
    static const std::vector<LabTask> prepared{
        {"Glyphs", "Find every glyph whose sidebearings differ by more than 20% from the median and show them to me."},
        {"Finder", "Rename these 1,800 files using artist, work title, year and dimensions."},
        {"InDesign", "Find every image below 300 DPI in this 220-page catalog and put them in a report."},
        {"Finder and Music", "Make a playlist from everything in this folder, remove duplicates and sort it chronologically."},
    };
    return prepared;
}

std::optional<LabSubject> CompatibilityLab::subjectOf(std::string_view bundleID) {
    if (bundleID.empty()) return std::nullopt;
    // Both sides are lower-cased, so "COM.APPLE.FINDER" finds Finder. The subject is returned as a
    // copy, and the first entry that lists the identifier wins.
    const auto wanted = Text::lower(bundleID);
    for (const auto& subject : matrix())
        for (const auto& listed : subject.bundleIDs)
            if (Text::lower(listed) == wanted) return subject;
    return std::nullopt;
}

LabReport CompatibilityLab::report(const ApplicationHosts& hosts) {
    // The probes capture `hosts` and the survey calls them before it returns, so the references
    // stay valid. Passing them as functions lets the survey run with other sources of answers.
    return LabReport{
        .findings = survey(
            matrix(), [&](const LabSubject& subject) { return locateInstalled(subject, hosts.workspace); }, dictionaryOf(hosts),
            [&](std::string_view bundleID) { return isRunning(bundleID, hosts.workspace); },
            [&](std::string_view bundleID) { return readWindow(bundleID, hosts); }),
        .tasks = tasks(),
    };
}

std::vector<LabFinding> CompatibilityLab::survey(const std::vector<LabSubject>& subjects, const Locator& locate,
                                                 const BundleTest& dictionary, const BundleTest& running, const WindowReader& window) {
    std::vector<LabFinding> findings;
    findings.reserve(subjects.size());
    // Subjects that are not installed get a finding too, so the result has one entry per subject,
    // in the same order.
    for (const auto& subject : subjects) findings.push_back(surveyed(subject, locate, dictionary, running, window));
    return findings;
}

// Describes a bundle the caller points at, whether or not the table lists it, which is why family
// and stack are "Unknown". A missing Foo.app still gives a finding: name Foo, not installed,
// scripting "none" and window "not running". The survey, by contrast, uses "absent" for both
// texts.
LabFinding CompatibilityLab::inspect(const std::filesystem::path& url, const BundleTest& dictionary, const BundleTest& running,
                                     const WindowReader& window) {
    const auto bundle = described(url);
    // Without an identifier there is nothing to ask the probes about.
    const bool identified = !bundle.identifier.empty();
    // The order of the operands matters: the probe is skipped for an empty identifier, and as the
    // window is read only when this is true, that probe is spared too.
    const bool runs = identified && running(bundle.identifier);
    auto scripting = scriptingOf(identified && dictionary(bundle.identifier));
    return LabFinding{.name = bundle.name, .family = std::string(unknown), .stack = std::string(unknown),
                      .installed = existsAt(url), .bundleID = bundle.identifier, .scripting = std::move(scripting),
                      .running = runs, .window = runs ? window(bundle.identifier) : std::string(notRunning)};
}

// Judges from the bundle and its dictionary what could be done with the application, without
// running any of its commands. Both tests may be empty functions, in which case the answers come
// from `hosts`.
ZeroKnowledgeResult CompatibilityLab::zeroKnowledge(const std::filesystem::path& url, const ApplicationHosts& hosts,
                                                    const BundleTest& dictionary, const CommandTest& exposes) {
    const auto bundle = described(url);
    const auto hasDictionary = dictionary ? dictionary : dictionaryOf(hosts);
    // A bundle without an identifier counts as not scriptable, and the test is not called for it.
    const bool scriptable = !bundle.identifier.empty() && hasDictionary(bundle.identifier);
    ZeroKnowledgeResult result{.application = bundle.name, .bundleID = bundle.identifier};
    result.knownAdapter = hasAdapter(bundle.identifier, bundle.name);
    // Opening is judged by the path alone, so it can be true for a bundle that is not scriptable.
    result.canOpen = existsAt(url);
    if (scriptable) {
        // Asks whether the dictionary offers a command of this name. It is called only for a
        // scriptable bundle, so the identifier is not empty here.
        const auto names = [&](std::string_view command) {
            return exposes ? exposes(bundle.identifier, command)
                           : SoftwareBrief::exposes(bundle.identifier, command, hosts.workspace, hosts.processes);
        };
        result.canSave = names("save");
        result.canExport = names("export");
        result.canUndo = names("undo");
    }
    // Finding and changing have no single command to look for, so having a dictionary decides
    // both, while save, export and undo are asked for by name.
    result.canFind = scriptable;
    result.canChange = scriptable;
    return result;
}

bool CompatibilityLab::knows(std::string_view bundleID) {
    // White space around the identifier is removed here because subjectOf compares it as given: "
    // com.apple.finder " is known to this function but finds no subject there.
    return subjectOf(Text::trim(bundleID)).has_value();
}

bool CompatibilityLab::hasAdapter(std::string_view bundleID, std::string_view appName) {
    // The kinds are listed without a default label, so a compiler that checks enum switches can
    // point here when a kind is added. The bench relies on the answer: a first request in an
    // application without an adapter is graded "P4" unless it is vague or spans applications.
    switch (HostContext::kindOf(bundleID, appName)) {
    case HostKind::glyphs:
    case HostKind::indesign:
    case HostKind::photoshop:
    case HostKind::finder:
    case HostKind::writing:
    case HostKind::keynote:
        return true;
    case HostKind::browser:
    case HostKind::other:
        return false;
    }
    // Reached only for a value that is none of the listed kinds.
    return false;
}

// The first identifier the workspace can place wins and is returned with the path, so later probes
// ask about the copy that was found. For Teams, com.microsoft.teams2 is tried before
// com.microsoft.teams.
std::optional<CompatibilityLab::Location> CompatibilityLab::locateInstalled(const LabSubject& subject, Workspace& workspace) {
    for (const auto& bundleID : subject.bundleIDs)
        if (auto url = workspace.location(bundleID)) return Location{bundleID, std::move(*url)};
    return std::nullopt;
}

bool CompatibilityLab::isRunning(std::string_view bundleID, Workspace& workspace) {
    return OSA::isRunning(bundleID, workspace);
}

std::string CompatibilityLab::readWindow(std::string_view bundleID, const ApplicationHosts& hosts) {
    // Checked first, so that a missing permission is reported as such and the page is not read
    // without it.
    if (!hosts.accessibility.trusted()) return std::string(accessibilityOff);
    const auto outline = Page::describe(bundleID, hosts);
    // The outcome is recognised by the wording of the outline, so a change to its "status: ok"
    // opening, or to the word looked for below, must be made here as well.
    if (outline.starts_with("status: ok")) return "readable";
    // Trust can be withdrawn between the check and the read; the page then says so.
    if (outline.find("Accessibility") != std::string::npos) return std::string(accessibilityOff);
    // Whatever else the outline says, any other failure included, is reported with this one
    // phrase.
    return "no window";
}

}  // namespace kestrune
