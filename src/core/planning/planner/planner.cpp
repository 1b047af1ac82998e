/*
 * Turns a typed request into one skill intent or a sentence for the user. The trimmed prompt is
 * normalized, a vague request is turned away, and a text share request is answered before any
 * application is worked out. After that the keyword table names the application, which must equal
 * the attached one before its family function runs. Writing has no family function, so its intent
 * is built here. Keyword tests read the normalized text, while extractors that must keep case read
 * the trimmed original.
 */
#include "core/planning/planner/planner.h"

#include "core/model/text_share.h"
#include "core/planning/planner/essay_draft.h"
#include "core/planning/planner/planner_internal.h"
#include "platform/text.h"

#include <functional>
#include <vector>

namespace kestrune {
namespace {

// One row of the target table: the first row whose test holds names the application.
struct TargetRow {
    std::function<bool(std::string_view)> test;
    HostKind target;
};

// The lambda keeps the view, not a copy of the keyword, and the rows live as long as the program.
// Pass string literals, since a view of a temporary string would dangle.
TargetRow word(std::string_view keyword, HostKind target) {
    return {[keyword](std::string_view text) { return Planner::has(text, keyword); }, target};
}

// Both keywords must occur, in either order and at any distance, which lets a word too common to
// decide alone, such as "image", still count.
TargetRow both(std::string_view first, std::string_view second, HostKind target) {
    return {[first, second](std::string_view text) { return Planner::has(text, first) && Planner::has(text, second); },
            target};
}

const std::vector<TargetRow>& targetRows() {
    using enum HostKind;
    // Row order decides when a request holds several keywords, so a new row must go above the
    // broader ones it should beat. "place the images from this folder" meets the placingImages row
    // before "folder" and "images", and so goes to InDesign instead of Finder. The table is built
    // once, on the first call.
    static const std::vector<TargetRow> rows = {
        word("essay", writing), word("in this style", writing), word("line break", writing),
        word("linebreak", writing), word("glyph", glyphs), word("baseline", glyphs), word("sidebearing", glyphs),
        word("anchor", glyphs), word("footer", keynote), word("keynote", keynote), word("layer", indesign),
        both("rename", "style", indesign), word("caption", indesign), word("paragraph style", indesign),
        word("missing link", indesign), word("italic", indesign), word("person", indesign),
        word("helvetica", indesign), word("arial", indesign), word("indesign", indesign),
        word("parentheses", indesign), word("parenthesis", indesign), word("bold", indesign),
        word("price", indesign), word(".00", indesign), word("whole dollar", indesign),
        word("character style", indesign), word("date", indesign), word("replace", indesign),
        word("occurrence", indesign), word("smaller than", indesign), word("inconsistent", indesign),
        word("same width", indesign), both("missing", "image", indesign), both("image", "width", indesign),
        {Planner::placingImages, indesign}, word("pdf", finder), word("artist", finder), word("resize", finder),
        word("folder", finder), word("files", finder), word("images", finder), word("finder", finder),
        word("px", finder),
    };
    return rows;
}

}  // namespace

PlanResult Planner::plan(std::string_view prompt, HostKind host, std::string_view appName) {
    const std::string original = Text::trim(prompt);
    if (original.empty()) return failure("Type what you want changed.");
    // The original stays beside the normalized text because lower-casing would spoil names, paths
    // and quoted phrases.
    const std::string text = normalize(original);
    if (isVague(text)) {
        return failure("That could mean several different edits. Name the change. For example: make every person's name italic.");
    }
    // Runs ahead of the keyword table because two applications can serve this request, while the
    // table gives just one.
    if (const auto share = TextShare::parse(text)) {
        if (host == HostKind::writing) return intent("writing.styleShare", share->arguments(), "Measuring the text…");
        if (host == HostKind::indesign) return intent("indesign.styleShare", share->arguments(), "Measuring the text…");
        return failure("This works in InDesign, Pages, or TextEdit. Kestrune is attached to " + std::string(appName) + ".");
    }
    const auto target = targetApp(text);
    if (!target) return unrecognized(host, appName);
    // Past this check host and target are equal, so a family function is reached only for the
    // application that is attached.
    if (*target != host) {
        return failure("This command works in " + std::string(displayName(*target)) + ". Kestrune is attached to " +
                       std::string(appName) + ".");
    }
    switch (host) {
    case HostKind::glyphs: return glyphs(text, original);
    case HostKind::indesign: return indesign(text, original);
    case HostKind::finder: return finder(text, original);
    case HostKind::keynote: return keynote(text, original);
    case HostKind::writing:
        // A request without a topic still gives an intent, with an empty topic argument. The topic
        // is read from the original so that its capitals survive.
        return intent("writing.compose", {{"topic", EssayDraft::topic(original).value_or("")}},
                      "Reading the type in this document…");
    case HostKind::photoshop:
    case HostKind::browser:
    case HostKind::other: break;
    }
    return unrecognized(host, appName);
}

// Full tool names are compared before the prefixes they share: "writing.styleNames" would
// otherwise take the general "writing" phrase. A tool that fits no test, such as
// "keynote.moveFooter", gets the phrase with the application's name.
std::string Planner::thinkingLine(std::string_view tool, const HostContext& context) {
    if (tool.starts_with("glyphs")) {
        if (!context.glyphCount) return "Inspecting Glyphs…";
        return "Inspecting " + Text::formatCount(*context.glyphCount) + " glyphs…";
    }
    if (tool == "indesign.styleShare" || tool == "writing.styleShare") return "Measuring the text…";
    if (tool == "writing.styleNames") return "Finding the names…";
    if (tool == "writing.edit") return "Applying the change…";
    if (tool == "photoshop.edit" || tool == "perform") return "Writing the edit…";
    if (tool == "indesign.fill" || tool == "writing.fill" || tool == "writing.write") return "Deciding what to write…";
    if (tool.starts_with("indesign")) return "Inspecting the document…";
    if (tool.starts_with("finder")) return "Inspecting the selection…";
    if (tool.starts_with("writing")) return "Reading the type in this document…";
    return "Inspecting " + context.appName + "…";
}

std::string Planner::normalize(std::string_view text) {
    static const Regex whiteSpace(R"(\s+)");
    std::string out = Text::lower(text);
    for (const std::string_view dash : {"\u2212", "\u2013", "\u2014"}) out = Text::replaceAll(out, dash, "-");
    out = Text::replaceAll(out, "\u2192", " to ");
    out = Text::replaceAll(out, "\u2019", "'");
    // White space is collapsed last because the arrow brings its own spaces: "−1 → 0" first
    // becomes "-1", two spaces, "to", two spaces, "0", and ends as "-1 to 0". Single spaces also
    // let keywords such as "paragraph style" match across a line break.
    return whiteSpace.replaceAll(out, " ");
}

// One word from the second list is enough to make the request concrete: "tidy the captions" passes
// on to the table, while "clean up this document" is stopped.
bool Planner::isVague(std::string_view text) {
    return hasAny(text, {"clean up", "cleanup", "tidy"}) &&
           !hasAny(text, {"italic", "bold", "caption", "replace", "font", "style", "baseline", "rename", "pt", "date"});
}

std::optional<HostKind> Planner::targetApp(std::string_view text) {
    for (const auto& row : targetRows())
        if (row.test(text)) return row.target;
    return std::nullopt;
}

}  // namespace kestrune
