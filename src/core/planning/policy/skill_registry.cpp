/*
 * Holds the table that ties each adapter to its applications, its skills and its plans' actions,
 * and answers the lookups over it. Some lookups work on the table alone, to accept a skill
 * identifier or find the row that owns a plan's action. Registered goes on from a row to the live
 * adapter that a session added under the row's identifier, so a row can exist without an adapter
 * behind it. Scans take the first row that fits.
 */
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
    // An action need not be spelled like its skill: the Finder's "move" stands for
    // "finder.collectPDFs". Skills listed without an action, such as "indesign.missingLinks", are
    // accepted as identifiers, but no plan's action leads to them.
    static const std::vector<ApplicationAdapter> table{
        {"indesign",
         {"com.adobe.InDesign"},
         {"indesign.missingLinks", "indesign.unusedStyles", "indesign.captions", "indesign.italicizeNames",
          "indesign.bold", "indesign.parentheses", "indesign.smallText", "indesign.imageWidth", "indesign.prices",
          "indesign.inconsistent", "indesign.dates", "indesign.captionCredit", "indesign.applyStyle",
          "indesign.replaceText", "indesign.replaceFont", "indesign.styleShare", "indesign.fill",
          "indesign.imagesToLayer", "indesign.textToLayer", "indesign.renameStyle", "indesign.placeImages"},
         "",
         {{"italicize", "indesign.italicizeNames"},
          {"font", "indesign.replaceFont"},
          {"captions", "indesign.captions"},
          {"bold", "indesign.bold"},
          {"parentheses", "indesign.parentheses"},
          {"prices", "indesign.prices"},
          {"imageWidth", "indesign.imageWidth"},
          {"dates", "indesign.dates"},
          {"applyStyle", "indesign.applyStyle"},
          {"replaceText", "indesign.replaceText"},
          {"styleShare", "indesign.styleShare"},
          {"fill", "indesign.fill"},
          {"imagesToLayer", "indesign.imagesToLayer"},
          {"textToLayer", "indesign.textToLayer"},
          {"renameStyle", "indesign.renameStyle"},
          // Image placement is planned like the other InDesign changes; without its row every such
          // plan would be refused as not registered.
          {"placeImages", "indesign.placeImages"}}},
        // The layout program is its own adapter with one skill of the same name, on the same
        // application; its plans and records carry the InDesign adapter's name.
        {"indesign.program", {"com.adobe.InDesign"}, {"indesign.program"}, "indesign", {{"program", "indesign.program"}}},
        {"finder",
         {"com.apple.finder"},
         {"finder.rename", "finder.collectPDFs", "finder.combinePDFs", "finder.imagesToPDF", "finder.resize",
          "finder.organize"},
         "",
         {{"rename", "finder.rename"},
          {"move", "finder.collectPDFs"},
          {"combine", "finder.combinePDFs"},
          {"images", "finder.imagesToPDF"},
          {"resize", "finder.resize"},
          {"organize", "finder.organize"}}},
        {"glyphs",
         {std::string(glyphsBundleID)},
         {"glyphs.baseline", "glyphs.missingAnchors", "glyphs.sidebearings", "glyphs.inconsistentSidebearings",
          "glyphs.rename"},
         "",
         {{"baseline", "glyphs.baseline"},
          {"anchors", "glyphs.missingAnchors"},
          {"sidebearings", "glyphs.sidebearings"},
          {"rename", "glyphs.rename"}}},
        {"photoshop", {"com.adobe.Photoshop"}, {"photoshop.edit"}, "", {{"edit", "photoshop.edit"}}},
        {"writing",
         {"com.apple.iWork.Pages", "com.apple.TextEdit"},
         {"writing.compose", "writing.fill", "writing.write", "writing.styleShare", "writing.styleNames",
          "writing.edit"},
         "",
         {{"compose", "writing.compose"}, {"styleShare", "writing.styleShare"}}},
        {"keynote", {"com.apple.iWork.Keynote"}, {"keynote.moveFooter"}, "", {{"footer", "keynote.moveFooter"}}},
    };
    return table;
}

const ApplicationAdapter* SkillRegistry::adapter(std::string_view adapterID) {
    const auto& table = adapters();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const ApplicationAdapter& row) { return row.adapterID == adapterID; });
    // The pointer leads into the constant table, which never grows or moves, so callers may keep
    // it without owning it.
    return found == table.end() ? nullptr : &*found;
}

std::optional<std::string> SkillRegistry::accepted(std::string_view rawSkillID) {
    // The adapter part must be lower case and the action part may hold capitals, as in
    // "finder.collectPDFs". Exactly one dot is allowed, so "finder" alone fails.
    static const Regex shape(R"(^[a-z][a-z0-9]*\.[A-Za-z][A-Za-z0-9]*$)");
    auto skillID = Text::trim(rawSkillID);
    if (!shape.matchesWhole(skillID)) return std::nullopt;
    // Lowered only for the fragment search, whose entries are in lower case. The lookup below uses
    // the identifier as written: "finder.RENAME" fits the shape but is in no row.
    const auto lowered = Text::lower(skillID);
    for (const auto fragment : scriptFragments)
        if (lowered.find(fragment) != std::string::npos) return std::nullopt;
    // The shape already rules quotes out; like the fragment list, this test holds even if the
    // pattern is widened.
    if (skillID.find_first_of("\"'") != std::string::npos) return std::nullopt;
    // Being listed in a row is the last condition, so a well-formed but unknown "finder.copy" is
    // not accepted. What comes back is the trimmed text.
    for (const auto& row : adapters())
        if (std::find(row.skillIDs.begin(), row.skillIDs.end(), skillID) != row.skillIDs.end()) return skillID;
    return std::nullopt;
}

bool SkillRegistry::contains(std::string_view rawSkillID) { return accepted(rawSkillID).has_value(); }

const PlanAction* ApplicationAdapter::actionRow(std::string_view action) const {
    const auto found = std::find_if(actions.begin(), actions.end(), [&](const PlanAction& row) { return row.action == action; });
    return found == actions.end() ? nullptr : &*found;
}

// Two rows plan as "indesign". For the action "program" the first of them has no such action, so
// the search goes on to the "indesign.program" row. The two must not list the same action, or the
// earlier row would take it from the later.
const ApplicationAdapter* SkillRegistry::owner(std::string_view planAdapter, std::string_view action) {
    const auto& table = adapters();
    const auto found = std::find_if(table.begin(), table.end(), [&](const ApplicationAdapter& row) {
        return row.plansAs() == planAdapter && row.actionRow(action);
    });
    return found == table.end() ? nullptr : &*found;
}

void SkillRegistry::Registered::add(SkillAdapter& adapter) {
    // Keeps the adapter's address but its own copy of the identifier. A plain insert would leave
    // the earlier adapter in place when the identifier is already taken.
    adapters_.insert_or_assign(std::string(adapter.id()), &adapter);
}

SkillAdapter* SkillRegistry::Registered::find(std::string_view adapterID) const {
    // The map's std::less<> lets a string_view be looked up without building a string.
    const auto found = adapters_.find(adapterID);
    return found == adapters_.end() ? nullptr : found->second;
}

SkillAdapter* SkillRegistry::Registered::forTool(std::string_view tool) const {
    // The whole name goes first because "indesign.program" also begins with "indesign" and would
    // otherwise reach the InDesign adapter. Rows with a dot in their name are skipped below, as
    // they are no family. If a family's row matches but its adapter was never added, the answer is
    // null.
    if (auto* whole = find(tool)) return whole;
    // Only an adapter with a row has tools of its family, every tool that begins with its name; one
    // without ("perform") has its one tool. No family's name begins another's.
    for (const auto& row : adapters())
        if (row.adapterID.find('.') == std::string::npos && tool.starts_with(row.adapterID)) return find(row.adapterID);
    return nullptr;
}

SkillAdapter* SkillRegistry::Registered::forPlan(std::string_view planAdapter, std::string_view action) const {
    // The row decides before the plan's adapter name does: "indesign" with "program" gives the
    // layout program, and null if that was not added, without falling back to the InDesign
    // adapter.
    if (const auto* row = owner(planAdapter, action)) return find(row->adapterID);
    // A pair that no row holds still reaches the adapter of that name, when one is registered.
    // This is also how an adapter without a row is found.
    return find(planAdapter);
}

}  // namespace kestrune
