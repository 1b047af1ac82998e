#include "core/planning/policy/skill_registry.h"

#include "core/model/bundle_ids.h"

#include "platform/regex.h"
#include "platform/text.h"

#include <algorithm>
#include <array>

namespace kestrune {
namespace {

// Texts that only a script could need. The pattern already keeps most of their characters out,
// but words such as "osascript" fit it, and the list stays in force should the pattern ever widen.
constexpr std::array<std::string_view, 9> scriptFragments{
    "tell ", "do shell", "osascript", "end tell", "javascript", "eval(", "\n", ";", "`",
};

}  // namespace

const std::vector<ApplicationAdapter>& SkillRegistry::adapters() {
    static const std::vector<ApplicationAdapter> table{
        {"indesign",
         {"com.adobe.InDesign"},
         {"indesign.missingLinks", "indesign.unusedStyles", "indesign.captions", "indesign.italicizeNames",
          "indesign.bold", "indesign.parentheses", "indesign.smallText", "indesign.imageWidth", "indesign.prices",
          "indesign.inconsistent", "indesign.dates", "indesign.captionCredit", "indesign.applyStyle",
          "indesign.replaceText", "indesign.replaceFont", "indesign.styleShare", "indesign.fill",
          "indesign.imagesToLayer", "indesign.textToLayer", "indesign.renameStyle", "indesign.placeImages"}},
        // The layout program is its own adapter with one skill of the same name, on the same application.
        {"indesign.program", {"com.adobe.InDesign"}, {"indesign.program"}},
        {"finder",
         {"com.apple.finder"},
         {"finder.rename", "finder.collectPDFs", "finder.combinePDFs", "finder.imagesToPDF", "finder.resize",
          "finder.organize"}},
        {"glyphs",
         {std::string(glyphsBundleID)},
         {"glyphs.baseline", "glyphs.missingAnchors", "glyphs.sidebearings", "glyphs.inconsistentSidebearings",
          "glyphs.rename"}},
        {"photoshop", {"com.adobe.Photoshop"}, {"photoshop.edit"}},
        {"writing",
         {"com.apple.iWork.Pages", "com.apple.TextEdit"},
         {"writing.compose", "writing.fill", "writing.write", "writing.styleShare", "writing.styleNames",
          "writing.edit"}},
        {"keynote", {"com.apple.iWork.Keynote"}, {"keynote.moveFooter"}},
    };
    return table;
}

const ApplicationAdapter* SkillRegistry::adapter(std::string_view adapterID) {
    const auto& table = adapters();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const ApplicationAdapter& row) { return row.adapterID == adapterID; });
    return found == table.end() ? nullptr : &*found;
}

std::optional<std::string> SkillRegistry::accepted(std::string_view rawSkillID) {
    static const Regex shape(R"(^[a-z][a-z0-9]*\.[A-Za-z][A-Za-z0-9]*$)");
    auto skillID = Text::trim(rawSkillID);
    if (!shape.matchesWhole(skillID)) return std::nullopt;
    const auto lowered = Text::lower(skillID);
    for (const auto fragment : scriptFragments)
        if (lowered.find(fragment) != std::string::npos) return std::nullopt;
    if (skillID.find_first_of("\"'") != std::string::npos) return std::nullopt;
    for (const auto& row : adapters())
        if (std::find(row.skillIDs.begin(), row.skillIDs.end(), skillID) != row.skillIDs.end()) return skillID;
    return std::nullopt;
}

bool SkillRegistry::contains(std::string_view rawSkillID) { return accepted(rawSkillID).has_value(); }

}  // namespace kestrune
