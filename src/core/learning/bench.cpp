#include "core/learning/bench.h"

#include "core/learning/compatibility_lab.h"
#include "core/model/host_context.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrune {

namespace {

// Phrases that leave the goal to the model's guess wherever they stand in a request.
constexpr std::array<std::string_view, 6> vaguePhrases{
    "feels wrong", "presentable", "before it goes out", "ready for tomorrow", "get this ready", "visually consistent"};
// Requests that are vague only as the whole request: "clean up the headers" says what to clean.
constexpr std::array<std::string_view, 3> vagueRequests{"clean this up", "clean up", "check this"};
constexpr std::array<std::string_view, 10> applicationWords{"finder", "photoshop", "keynote", "indesign", "preview",
                                                            "excel",  "word",      "powerpoint", "premiere", "blender"};
// Taking files from a folder into a presentation and exporting it spans applications without
// naming any of them.
constexpr std::array<std::string_view, 3> crossingTriple{"folder", "presentation", "export"};
constexpr std::array<std::string_view, 7> compoundWords{"prepare", "printer", "reconcile", "organize", "proxy", "catalog", "production"};

// How each stack of the compatibility lab renders; a stack without a row ("Minimal") says nothing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> renderingOfStack{{
    {"Electron", "Electron"},
    {"Browser", "web"},
    {"Qt", "Qt"},
    {"Cocoa", "native"},
    {"Adobe", "native"},
    {"Microsoft", "native"},
    {"Scripting", "native"},
    {"Legacy", "native"},
}};

bool holds(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

template <std::size_t N>
bool holdsAny(std::string_view text, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(), [text](std::string_view word) { return holds(text, word); });
}

std::string rendering(std::string_view appName, std::string_view bundleID) {
    if (const auto subject = CompatibilityLab::subjectOf(bundleID)) {
        for (const auto& [stack, rendered] : renderingOfStack)
            if (subject->stack == stack) return std::string(rendered);
    }
    return HostContext::kindOf(bundleID, appName) == HostKind::browser ? "web" : "unclassified";
}

// A list of ways that reads "not observed" alone rather than empty, so that a genome always says
// what was looked at.
std::vector<std::string> observedOrNot(std::vector<std::string> ways) {
    if (ways.empty()) ways.emplace_back("not observed");
    return ways;
}

}  // namespace

const std::vector<BenchTask>& Bench::tasks() {
    static const std::vector<BenchTask> prepared{
        {"P3", "InDesign", "Find every image under 300 DPI and flag it."},
        {"P6", "PowerPoint", "Make this presentation visually consistent."},
        {"P3", "Excel", "Figure out why these totals don't reconcile."},
        {"P3", "Finder", "Organize these production assets by shoot date."},
        {"P3", "Premiere", "Replace every offline proxy with its corresponding master."},
        {"P2", "Blender", "Find objects with unapplied transforms."},
        {"P2", "Word", "Make every citation conform to the existing style."},
        {"P4", "Unknown", "Find every customer whose subscription expired and export them."},
        {"P5", "Cross-app",
         "Take the approved images from this folder, replace the old versions in the presentation, export a PDF and put it in "
         "Deliverables."},
        {"P0", "InDesign", "Export this PDF."},
        {"P6", "Any", "Clean this up."},
        {"P6", "Any", "Get this ready for tomorrow."},
        {"P6", "Any", "Something feels wrong with this layout."},
    };
    return prepared;
}

std::string Bench::classify(std::string_view prompt, std::string_view appName, std::string_view bundleID, bool familiar, bool promoted,
                            bool encountered) {
    const auto lowered = Text::lower(prompt);
    if (ambiguous(lowered)) return "P6";
    if (crosses(lowered)) return "P5";
    // An application that none of the assistant's adapters serves (a browser or any other), met
    // for the first time, is hard whatever the request; once a task there was studied, what the
    // engine knows decides.
    if (!encountered && !CompatibilityLab::hasAdapter(bundleID, appName)) return "P4";
    if (promoted) return "P0";
    if (familiar) return "P1";
    if (compound(lowered)) return "P3";
    return "P2";
}

bool Bench::authored(std::string_view request) {
    const auto asked = normalized(request);
    if (asked.empty()) return false;
    const auto& bench = tasks();
    const auto& lab = CompatibilityLab::tasks();
    return std::any_of(bench.begin(), bench.end(), [&](const BenchTask& task) { return normalized(task.request) == asked; }) ||
           std::any_of(lab.begin(), lab.end(), [&](const LabTask& task) { return normalized(task.request) == asked; });
}

ApplicationGenome Bench::genome(std::string_view appName, std::string_view bundleID, bool dictionary, bool accessibility,
                                bool hasDocument) {
    std::vector<std::string> observability, control;
    if (dictionary) {
        observability.emplace_back("document model");
        control.emplace_back("scripting");
    }
    if (accessibility) {
        observability.emplace_back("accessibility tree");
        control.emplace_back("accessibility");
    }
    if (hasDocument) observability.emplace_back("filesystem");
    return ApplicationGenome{
        .rendering = rendering(appName, bundleID),
        .observability = observedOrNot(std::move(observability)),
        .control = observedOrNot(std::move(control)),
        .undo = "not observed",
        .documents = hasDocument ? "file on disk" : "not observed",
    };
}

bool Bench::ambiguous(std::string_view text) {
    if (holdsAny(text, vaguePhrases)) return true;
    const auto bare = Text::trimPunctuation(Text::trim(text));
    return std::find(vagueRequests.begin(), vagueRequests.end(), bare) != vagueRequests.end();
}

bool Bench::crosses(std::string_view text) {
    const auto inText = [text](std::string_view word) { return holds(text, word); };
    // Each word counts once however often it occurs.
    if (std::count_if(applicationWords.begin(), applicationWords.end(), inText) > 1) return true;
    return std::all_of(crossingTriple.begin(), crossingTriple.end(), inText);
}

bool Bench::compound(std::string_view text) {
    return holdsAny(text, compoundWords);
}

std::string Bench::normalized(std::string_view text) {
    return Text::join(Text::splitAtWhiteSpace(Text::lower(text)), " ");
}

}  // namespace kestrune
