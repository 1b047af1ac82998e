/*
 * Sorts the front application into a host kind and writes the gathered context as JSON. One table
 * ties each kind to its raw and display texts, and writing, reading and naming a kind all go
 * through it. make() keeps a kind it is given or has kindOf() derive one from the two application
 * texts, and contextObject() later writes that kind by its raw text.
 */
#include "core/model/host_context.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/model/json_fields.h"
#include "platform/text.h"

namespace kestrune {

namespace {

struct KindRow {
    HostKind kind;
    std::string_view raw;
    std::string_view display;
};

// A kind without a row would be written and shown as the last row, so `other` stays last. The
// array size must equal the number of rows: a spare row would be zero-filled, and the empty text
// would then read as `glyphs`.
constexpr std::array<KindRow, 8> kindRows{{
    {HostKind::glyphs, "glyphs", "Glyphs"},
    {HostKind::indesign, "indesign", "InDesign"},
    {HostKind::photoshop, "photoshop", "Photoshop"},
    {HostKind::finder, "finder", "Finder"},
    {HostKind::writing, "writing", "Pages or TextEdit"},
    {HostKind::browser, "browser", "the browser"},
    {HostKind::keynote, "keynote", "Keynote"},
    {HostKind::other, "other", "this application"},
}};

const KindRow& rowOf(HostKind kind) {
    for (const auto& row : kindRows) {
        if (row.kind == kind) return row;
    }
    return kindRows.back();
}

// Kept in lower case because kindOf() looks for them inside lower-cased texts: "Safari Technology
// Preview" becomes "safari technology preview", which holds "safari" and gives `browser`.
constexpr std::array<std::string_view, 12> browserWords{
    "safari", "chrome", "firefox", "arc", "edgemac", "edge", "brave", "opera", "vivaldi", "orion", "chromium", "thebrowser"};

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

}  // namespace

std::string_view rawValue(HostKind kind) {
    return rowOf(kind).raw;
}

std::optional<HostKind> hostKindFromRaw(std::string_view raw) {
    for (const auto& row : kindRows) {
        if (row.raw == raw) return row.kind;
    }
    return std::nullopt;
}

std::string_view displayName(HostKind kind) {
    return rowOf(kind).display;
}

void to_json(nlohmann::json& out, HostKind kind) {
    out = rawValue(kind);
}

void from_json(const nlohmann::json& in, HostKind& kind) {
    kind = JsonFields::rawValue(in, hostKindFromRaw);
}

HostContext HostContext::make(std::string bundleID, std::string appName, std::optional<HostKind> kind) {
    HostContext context;
    // The kind is settled before the moves below, since kindOf() has to read both texts while they
    // still hold their contents.
    context.kind = kind ? *kind : kindOf(bundleID, appName);
    context.bundleID = std::move(bundleID);
    context.appName = std::move(appName);
    return context;
}

// The first rule that holds wins, so the order of the tests is part of the result.
// "com.apple.iWork.Pages" is lower-cased, passes the earlier rules and gives `writing` because it
// contains "pages".
HostKind HostContext::kindOf(std::string_view bundleID, std::string_view appName) {
    const std::string bundle = Text::lower(bundleID);
    const std::string name = Text::lower(appName);
    // The name is matched by prefix for Glyphs and exactly for Finder and Pages: those words
    // also occur inside the names of unrelated applications.
    if (contains(bundle, "glyphs") || name.starts_with("glyphs")) return HostKind::glyphs;
    if (contains(bundle, "indesign") || contains(name, "indesign")) return HostKind::indesign;
    if (contains(bundle, "photoshop") || contains(name, "photoshop")) return HostKind::photoshop;
    if (bundle == "com.apple.finder" || name == "finder") return HostKind::finder;
    if (contains(bundle, "keynote") || contains(name, "keynote")) return HostKind::keynote;
    if (contains(bundle, "textedit") || contains(name, "textedit")) return HostKind::writing;
    if (contains(bundle, "pages") || name == "pages") return HostKind::writing;
    for (const auto word : browserWords) {
        if (contains(bundle, word) || contains(name, word)) return HostKind::browser;
    }
    return HostKind::other;
}

nlohmann::json HostContext::contextObject() const {
    // nlohmann makes these braces an object only while every entry is a text followed by one
    // value. The setOptional() calls below rely on that, as adding a text key to an array throws.
    nlohmann::json out = {
        {"bundleID", bundleID},
        {"appName", appName},
        {"kind", rawValue(kind)},
        {"finderPaths", finderPaths},
        {"selectedGlyphs", selectedGlyphs},
        {"bridgeAvailable", bridgeAvailable},
    };
    JsonFields::setOptional(out, "windowTitle", windowTitle);
    JsonFields::setOptional(out, "focus", focus);
    JsonFields::setOptional(out, "selectedText", selectedText);
    JsonFields::setOptional(out, "finderDirectory", finderDirectory);
    JsonFields::setOptional(out, "glyphsFamily", glyphsFamily);
    JsonFields::setOptional(out, "glyphsMaster", glyphsMaster);
    JsonFields::setOptional(out, "glyphCount", glyphCount);
    JsonFields::setOptional(out, "session", session);
    JsonFields::setOptional(out, "linked", linked);
    JsonFields::setOptional(out, "documentPath", documentPath);
    JsonFields::setOptional(out, "selectionSummary", selectionSummary);
    return out;
}

}  // namespace kestrune
