/*
 * Decides whether a skill may run and at what risk. SkillMap::id turns a plan's adapter and action
 * into a skill identifier, and decide looks that up in a table of cards built once from the
 * registry's rows. A skill with a card must then pass the remote switches, so these can take a
 * permission away but never grant one. An unknown pair gives an empty identifier, which decide
 * refuses.
 */
#include "core/planning/policy/authorization_engine.h"

#include "core/planning/policy/remote_config.h"
#include "core/planning/policy/skill_registry.h"
#include "platform/text.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace kestrune {
namespace {

using AuthorizationEngine::Card;

const std::vector<std::string>& skillsOf(std::string_view adapterID) {
    const auto* row = SkillRegistry::adapter(adapterID);
    assert(row && "every adapter named here is registered");
    return row->skillIDs;
}

}  // namespace

std::string SkillMap::id(std::string_view adapter, std::string_view action) {
    // The adapters declare their plans' actions in their rows of the registry.
    const auto* row = SkillRegistry::owner(adapter, action);
    // The action's row is there whenever an owner is, because owner only returns rows that hold
    // the action.
    return row ? row->actionRow(action)->skillID : std::string();
}

bool Card::consistent() const {
    switch (risk) {
    case Risk::destructive:
        return true;
    case Risk::document:
        return !externalSideEffect;
    case Risk::safe:
    case Risk::read:
        return !externalSideEffect && reversible;
    }
    return false;
}

// Read is raised to safe here, so no skill is enforced below safe. The floor alone is enough for
// destructive, whatever the card's level.
Risk Card::enforcedRisk() const {
    if (externalSideEffect || risk == Risk::destructive || confirmationFloor) return Risk::destructive;
    return risk == Risk::document ? Risk::document : Risk::safe;
}

const std::map<std::string, Card, std::less<>>& AuthorizationEngine::cards() {
    static const auto table = [] {
        std::map<std::string, Card, std::less<>> built;
        const Card documentEdit{Risk::document, true, false, false, "document"};
        // A skill added to one of these rows gets the document card without a change here, so one
        // that needs stricter handling must be given its own card below.
        for (const auto* adapterID : {"indesign", "indesign.program", "writing", "glyphs"})
            for (const auto& skill : skillsOf(adapterID)) built.insert_or_assign(skill, documentEdit);
        for (const auto& skill : skillsOf("finder"))
            built.insert_or_assign(skill, Card{Risk::safe, true, false, false, "selection"});
        // The exceptions replace the family cards above.
        built.insert_or_assign("photoshop.edit", Card{Risk::destructive, true, false, true, "document"});
        // "indesign.renameStyle" first got the document card and is lowered to safe here, which is
        // why these lines must follow the loops. The Keynote and Photoshop skills have no family
        // loop: a new one stays refused until it is given a card.
        for (const auto* skill : {"indesign.imagesToLayer", "indesign.textToLayer", "indesign.renameStyle",
                                  "keynote.moveFooter"})
            built.insert_or_assign(skill, Card{Risk::safe, true, false, false, "document"});
        // Only cards whose claims fit together are ever consulted.
        std::erase_if(built, [](const auto& entry) { return !entry.second.consistent(); });
        return built;
    }();
    return table;
}

AuthorizationEngine::Decision AuthorizationEngine::decide(std::string_view skillID, Risk claimed, std::string_view bundleID,
                                                          std::string_view appVersion, std::int64_t adapterVersion,
                                                          std::string_view remoteKey, const std::filesystem::path& dataFolder) {
    const Decision refused{false, Risk::destructive, std::string(notRegistered)};
    const auto trimmed = Text::trim(skillID);
    if (trimmed.empty()) return refused;
    const auto lowered = Text::lower(trimmed);
    // The words are sought in the lowered copy, while the card is looked up with the case kept, so
    // "Finder.Rename" has no card.
    for (const auto word : prohibited)
        if (lowered.find(word) != std::string::npos) return refused;
    const auto& table = cards();
    const auto card = table.find(trimmed);
    if (card == table.end() || !card->second.consistent()) return refused;
    const auto enforced = card->second.enforcedRisk();
    if (RemoteConfig::isDisabled(trimmed, remoteKey, dataFolder, bundleID, appVersion, adapterVersion))
        return {false, enforced, std::string(turnedOff)};
    // A claim can raise the risk but not lower it: "indesign.bold" claimed as safe runs as
    // document. This needs the Risk values to be declared in rising order.
    return {true, std::max(claimed, enforced), {}};
}

}  // namespace kestrune
