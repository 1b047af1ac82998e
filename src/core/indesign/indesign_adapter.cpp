/*
 * Routes InDesign work by name through three constant tables: one turns an intent's tool into a
 * preview, one applies a plan's action, and one undoes a record's action. The static preview,
 * apply and undo share one pattern: find the row, check that InDesign is running where that
 * matters, then hand over to the row's function, with a failure Turn for whatever can't be routed.
 * The member functions of Skills forward to them with the hosts they hold. The tables are keyed
 * separately, so a new action needs a row in each table whose step it supports.
 */
#include "core/indesign/indesign_adapter.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#include "core/indesign/indesign_captions.h"
#include "core/indesign/indesign_changes.h"
#include "core/indesign/indesign_fill.h"
#include "core/indesign/indesign_finds.h"
#include "core/indesign/indesign_fonts.h"
#include "core/indesign/indesign_frame.h"
#include "core/indesign/indesign_measures.h"
#include "core/indesign/indesign_organization.h"
#include "core/indesign/indesign_payloads.h"
#include "core/indesign/indesign_place_images.h"
#include "core/indesign/indesign_reads.h"
#include "core/indesign/indesign_style_replace.h"
#include "core/indesign/indesign_style_share.h"
#include "core/model/intent.h"
#include "core/model/json_box.h"

namespace kestrune {
namespace {

// In the order of the registry's skill identifiers.
constexpr InDesignAdapter::Skill skillTable[] = {
    {"indesign.missingLinks", true, InDesignAdapter::missingLinks},
    {"indesign.unusedStyles", true, InDesignAdapter::unusedStyles},
    {"indesign.captions", true, InDesignAdapter::previewCaptions},
    {"indesign.italicizeNames", true, InDesignAdapter::previewNames},
    {"indesign.bold", true, InDesignAdapter::phraseProposal},
    {"indesign.parentheses", true, InDesignAdapter::parenthesesProposal},
    {"indesign.smallText", true, InDesignAdapter::smallTextProposal},
    {"indesign.imageWidth", true, InDesignAdapter::imageWidthProposal},
    {"indesign.prices", true, InDesignAdapter::pricesProposal},
    {"indesign.inconsistent", true, InDesignAdapter::inconsistentProposal},
    {"indesign.dates", true, InDesignAdapter::dateProposal},
    {"indesign.captionCredit", true, InDesignAdapter::captionCreditProposal},
    {"indesign.applyStyle", true, InDesignAdapter::previewApplyStyle},
    {"indesign.replaceText", true, InDesignAdapter::previewReplaceText},
    {"indesign.replaceFont", true, InDesignAdapter::replaceFont},
    {"indesign.styleShare", true, InDesignAdapter::styleShare},
    {"indesign.fill", false, InDesignAdapter::fillPreview},
    {"indesign.imagesToLayer", true, InDesignOrganization::imagesToLayer},
    {"indesign.textToLayer", true, InDesignOrganization::textToLayer},
    {"indesign.renameStyle", true, InDesignOrganization::renameStyle},
    {"indesign.placeImages", true, InDesignAdapter::placeImages},
};

// The three organization actions share one function, which receives the whole plan and so can
// still see which action was asked for. None of them has a row in restoreTable, so an undo record
// bearing one of their names is answered with the "can't be undone from here" failure.
constexpr InDesignAdapter::Change changeTable[] = {
    {"fill", false, InDesignAdapter::applyFill},
    {"captions", true, InDesignAdapter::applyCaptions},
    {"italicize", true, InDesignAdapter::applyItalicize},
    {"font", true, InDesignAdapter::applyFont},
    {"bold", true, InDesignAdapter::applyBold},
    {"parentheses", true, InDesignAdapter::applyParentheses},
    {"prices", true, InDesignAdapter::applyPrices},
    {"imageWidth", true, InDesignAdapter::applyImageWidth},
    {"dates", true, InDesignAdapter::applyDates},
    {"applyStyle", true, InDesignAdapter::applyStyle},
    {"replaceText", true, InDesignAdapter::applyReplaceText},
    {"styleShare", true, InDesignAdapter::applyStyleShare},
    {"placeImages", true, InDesignAdapter::applyPlaceImages},
    {"imagesToLayer", true, InDesignOrganization::apply},
    {"textToLayer", true, InDesignOrganization::apply},
    {"renameStyle", true, InDesignOrganization::apply},
};

// Bold, parentheses and dates are undone by the font-style restore of "italicize".
constexpr InDesignAdapter::Restore restoreTable[] = {
    {"captions", InDesignAdapter::restoreCaptions},
    {"italicize", InDesignAdapter::restoreFontStyles},
    {"font", InDesignAdapter::restoreFonts},
    {"prices", InDesignAdapter::restorePrices},
    {"imageWidth", InDesignAdapter::restoreImageWidths},
    {"characterStyle", InDesignAdapter::restoreCharacterStyles},
    {"paragraphStyle", InDesignAdapter::restoreParagraphStyles},
    {"replaceText", InDesignAdapter::restoreReplacedText},
    {"styleShare", InDesignAdapter::restoreFontStyles},
    {"fill", InDesignAdapter::undoFill},
    {"placeImages", InDesignAdapter::restorePlacedImages},
};

// Finds the first row whose `key` member equals `name` exactly, or null. The pointer leads into a
// table that lives as long as the program, so it outlasts the span passed in. Callers pass a span
// such as skills(), because Row can't be deduced from a bare array.
template <class Row>
const Row* rowOf(std::span<const Row> table, std::string_view Row::*key, std::string_view name) {
    const auto found = std::find_if(table.begin(), table.end(), [&](const Row& row) { return row.*key == name; });
    return found == table.end() ? nullptr : &*found;
}

}  // namespace

const ApplicationAdapter& InDesignAdapter::registration() {
    // Looked up once, on the first call, and kept, so the registry's row must stay at the same
    // address from then on.
    static const ApplicationAdapter* const row = SkillRegistry::adapter(adapterID);
    assert(row && "the skill registry lists the InDesign adapter");
    return *row;
}

std::span<const InDesignAdapter::Skill> InDesignAdapter::skills() {
    return skillTable;
}

std::span<const InDesignAdapter::Change> InDesignAdapter::changes() {
    return changeTable;
}

std::span<const InDesignAdapter::Restore> InDesignAdapter::restores() {
    return restoreTable;
}

Turn InDesignAdapter::preview(const Intent& intent, const HostContext& context, const Hosts& hosts) {
    const auto* row = rowOf(skills(), &Skill::tool, intent.tool);
    // An unknown tool counts as needing InDesign, so with InDesign closed it gets the not-running
    // answer rather than the unknown-action one. With InDesign closed, "indesign.bold" stops here,
    // while "indesign.fill" has needsInDesign false, skips the check and reaches fillPreview.
    if ((!row || row->needsInDesign) && !isRunning(hosts.applications)) return Turn::failure(std::string(notRunning));
    if (!row || !row->preview) return Turn::failure("Kestrune doesn't have that InDesign action.");
    return row->preview(intent, context, hosts);
}

Turn InDesignAdapter::apply(const ActionPlan& plan, const Hosts& hosts) {
    const auto* row = rowOf(changes(), &Change::action, plan.action);
    // The same rule as in preview: applying "fill" goes ahead without InDesign, and an unknown
    // action is named as such only while InDesign runs.
    if ((!row || row->needsInDesign) && !isRunning(hosts.applications)) return Turn::failure(std::string(notRunning));
    if (!row || !row->apply) return Turn::failure("Kestrune doesn't know how to run that InDesign action.");
    return row->apply(plan, hosts);
}

Turn InDesignAdapter::undo(const UndoRecord& record, const Hosts& hosts) {
    // Restores have no needsInDesign flag, so even undoing "fill", which can be applied without
    // InDesign, requires it to be running.
    if (!isRunning(hosts.applications)) return Turn::failure(std::string(notRunning));
    // Decoded before the row is looked up, so a restore function runs only with readable rows, and
    // an unreadable payload is reported first even when the action is unknown too.
    const auto payload = JSONBox::decodeOrNone<UndoRows>(record.payload);
    if (!payload) return Turn::failure("The undo record is unreadable.");
    const auto* row = rowOf(restores(), &Restore::action, record.action);
    if (!row || !row->undo) return Turn::failure("That InDesign action can't be undone from here.");
    return row->undo(record, payload->rows, hosts);
}

Turn InDesignAdapter::Skills::preview(const Intent& intent, const HostContext& context) {
    return InDesignAdapter::preview(intent, context, hosts_);
}

// The context is dropped here and in undo, so whatever a change or restore needs from preview time
// must travel in the plan or the record.
Turn InDesignAdapter::Skills::apply(const ActionPlan& plan, const HostContext&) {
    return InDesignAdapter::apply(plan, hosts_);
}

Turn InDesignAdapter::Skills::undo(const UndoRecord& record, const HostContext&) {
    return InDesignAdapter::undo(record, hosts_);
}

}  // namespace kestrune
