#pragma once

#include <filesystem>

#include "core/model/action_plan.h"
#include "core/model/turn.h"
#include "core/model/undo_record.h"

// Carrying out confirmed Finder plans and taking them back. Moves never replace an item, and a
// new PDF never takes the place of one: both fail for that item instead. None of these throws;
// every failure is a failure turn, and a payload that does not decode changes nothing.
namespace kestrune::FinderAdapter {

// Runs the plan by its action: "rename", "move" and "organize" move items, "combine" and "images"
// write a new PDF, "resize" rewrites images (backing them up in `stash`, the undo folder). Any
// other action: "Kestrune doesn't know how to run that Finder action.".
Turn apply(const ActionPlan& plan, const std::filesystem::path& stash);
// Takes an applied change back by the record's action: moves back in reverse order, removes the
// new PDF, or restores the images from `stash`. Any other action: "That Finder action can't be
// undone from here.".
Turn undo(const UndoRecord& record, const std::filesystem::path& stash);

// Each move in order, its destination folder made first; a move that fails (the destination is
// taken, the source is gone) is named in the detail and the others go on. A collect's folder is
// made first and stays even when every move fails.
Turn applyMoves(const ActionPlan& plan);
// The pages of every input, in order, joined into the new output. An input that is not a PDF stops
// it before anything is written: "Couldn't open <name>."; no pages, or a taken output name:
// "Couldn't write the combined PDF.".
Turn applyCombine(const ActionPlan& plan);
// A page for each input image that can be read; the detail counts the pages drawn. No image that
// can be read: "Couldn't build a PDF from those images."; a taken output name: "Couldn't write
// <name>.".
Turn applyImages(const ActionPlan& plan);

}  // namespace kestrune::FinderAdapter
