#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrune {

// The family of the front application; it picks the adapter, the tool table and the prompt hints.
enum class HostKind { glyphs, indesign, photoshop, finder, writing, browser, keynote, other };

std::string_view rawValue(HostKind kind);
// Exact, case-sensitive match of a raw value; any other text gives none, never a default kind.
std::optional<HostKind> hostKindFromRaw(std::string_view raw);
// The family as the user reads it in a sentence ("Pages or TextEdit", "the browser").
std::string_view displayName(HostKind kind);

// JSON form: the raw value text. Reading an unknown text throws KestruneError.
void to_json(nlohmann::json& out, HostKind kind);
void from_json(const nlohmann::json& in, HostKind& kind);

// The front application as seen when a request starts. Nothing here is trimmed or checked: the
// readers of each field decide what an empty or odd value means to them.
//
// Build one with HostContext::make(bundleID, appName) when the kind should follow from the
// application (and then set the other fields), or with aggregate initialisation when the kind is
// already known; aggregate initialisation never derives the kind, a kind left out is `other`.
struct HostContext {
    std::string bundleID;
    std::string appName;
    HostKind kind = HostKind::other;
    std::optional<std::string> windowTitle;
    std::optional<std::string> focus;
    std::optional<std::string> selectedText;
    std::vector<std::string> finderPaths;
    std::optional<std::string> finderDirectory;
    std::optional<std::string> glyphsFamily;
    std::optional<std::string> glyphsMaster;
    std::optional<std::int64_t> glyphCount;
    std::vector<std::string> selectedGlyphs;
    bool bridgeAvailable = false;  // decided by the desktop application, only carried here
    std::optional<std::string> documentText;
    std::optional<std::string> session;  // earlier lines of the conversation about this document, oldest first
    std::optional<std::string> linked;
    std::optional<std::string> documentPath;
    std::optional<std::string> selectionSummary;

    bool operator==(const HostContext&) const = default;

    // A context with the given application and every other field empty or absent; without a
    // kind, the kind is kindOf(bundleID, appName). Never throws.
    static HostContext make(std::string bundleID, std::string appName, std::optional<HostKind> kind = std::nullopt);

    // The family of an application from its bundle identifier and name (both lower-cased first).
    // Any texts, the empty ones included, give a kind; `other` when no rule holds.
    static HostKind kindOf(std::string_view bundleID, std::string_view appName);

    // The context object that the client sends with a task: the field names as keys, the kind as
    // its raw value, the lists and the bridge flag always, each optional field only when present,
    // and never the document text, which stays on the Mac.
    nlohmann::json contextObject() const;
};

}  // namespace kestrune
