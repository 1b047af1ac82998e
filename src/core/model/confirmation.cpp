#include "core/model/confirmation.h"

#include <algorithm>
#include <iterator>

namespace kestrune {
namespace {

using Confirmation::Kind;
using Confirmation::Rule;

constexpr bool yes = true;
constexpr bool no = false;

// The modes promise: reading is automatic; a safe change asks only under askAlways; a reversible
// edit asks under askAlways and autoSafe, and an agent's run on its own; sending, paying,
// publishing, transferring and deleting ask immediately before they happen, in every mode.
constexpr Rule table[] = {
    // kind, risk, external, {askAlways, autoSafe, agent}, remembered
    // A plan: a look changes nothing; a safe change is proposed only to those who always want to be
    // asked; an agent's document edit runs on its own; a destructive plan is always confirmed.
    {Kind::plan, Risk::read, no, {no, no, no}, no},
    {Kind::plan, Risk::safe, no, {yes, no, no}, no},
    {Kind::plan, Risk::document, no, {yes, yes, no}, no},
    {Kind::plan, Risk::destructive, no, {yes, yes, yes}, no},
    // A script that only reads its document asks nothing.
    {Kind::action, Risk::read, no, {no, no, no}, no},
    // An edit of the document, or a plain control, asks once per application in the run; an
    // agent's is let through and recorded all the same.
    {Kind::action, Risk::document, no, {yes, yes, no}, yes},
    // Deleting, quitting, erasing, emptying the trash, moving to the trash or closing without
    // saving: one allowed is not the next, so each asks, in every mode.
    {Kind::action, Risk::destructive, no, {yes, yes, yes}, no},
    // Sending, opening a file or an application (which may run it), submitting, buying, paying or
    // publishing, and a control that confirms, pays, deletes or takes a password or a card: nothing
    // brings it back, so each asks, in every mode, and the question begins "This can't be undone.".
    {Kind::action, Risk::destructive, yes, {yes, yes, yes}, no},
    // Exporting, saving or writing a file, which may replace one: once per application in the run.
    {Kind::fileWrite, Risk::destructive, no, {yes, yes, yes}, yes},
    // A change of the whole of a long document asks with its count once per application in the run.
    {Kind::wholeDocument, Risk::document, no, {yes, yes, yes}, yes},
    // A read asks once per folder its path really reaches, whatever the mode: what a file holds is
    // the user's to give. A private path gets no question, since the read refuses it.
    {Kind::fileRead, Risk::read, no, {yes, yes, yes}, yes},
    // On a page, a harmless click or typing goes on; a consequential one, and every choice in a
    // menu, asks every time.
    {Kind::pageControl, Risk::read, no, {no, no, no}, no},
    {Kind::pageControl, Risk::destructive, yes, {yes, yes, yes}, no},
};

std::size_t positionOf(PermissionMode mode) {
    const auto found = std::find(allPermissionModes.begin(), allPermissionModes.end(), mode);
    // A mode outside the enumeration is treated as the one that asks most.
    return found == allPermissionModes.end() ? 0 : static_cast<std::size_t>(std::distance(allPermissionModes.begin(), found));
}

}  // namespace

std::span<const Rule> Confirmation::rules() {
    return table;
}

Confirmation::Decision Confirmation::decide(const Step& step, PermissionMode mode) {
    for (const auto& rule : table)
        if (rule.kind == step.kind && rule.risk == step.risk && rule.external == step.external)
            return {rule.asks[positionOf(mode)], rule.remembered};
    return {};
}

}  // namespace kestrune
