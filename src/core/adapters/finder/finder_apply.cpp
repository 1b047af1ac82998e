#include "core/adapters/finder/finder_apply.h"

#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/adapters/finder/finder_adapter.h"
#include "core/adapters/finder/finder_payloads.h"
#include "core/adapters/finder/finder_resize.h"
#include "core/model/count_text.h"
#include "core/model/json_box.h"
#include "platform/files.h"
#include "platform/image_pdf.h"
#include "platform/kestrune_error.h"
#include "platform/open_folder.h"
#include "platform/pdf_joiner.h"
#include "platform/text.h"

namespace kestrune {
namespace {

bool isMove(std::string_view action) {
    return action == "rename" || action == "move" || action == "organize";
}

std::string namesOf(const std::vector<std::string>& names) {
    return Text::join(names, ", ");
}

// A new PDF goes in place whole and only where nothing lies: an item that took the name after
// the preview stays, and the write fails. Answers the payload of the undo record, which carries
// what was written so that the undo removes this PDF and never one saved under its name since.
std::string writeNew(FinderAdapter::CombinePayload payload, std::string_view bytes) {
    payload.written = FinderAdapter::identify(bytes);
    auto undone = JSONBox::encode(payload);
    Files::writeAtomically(payload.output, bytes,
                           Files::AtomicWrite{.mode = Files::sharedFile, .existing = Files::Existing::keep, .temporary = {}});
    return undone;
}

// The type folders of one organize. The organize makes them inside the folder the user chose, and
// moves items in by their paths; were a type folder swapped for a link meanwhile, those items would
// land wherever the link leads. So each is opened once, without following a link at its name, and
// items go in through that descriptor; a type folder that is, or becomes, a link takes nothing.
class TypeFolders {
public:
    // Moves the item into the folder of `move.to`; KestruneError when it cannot.
    void moveIn(const FinderAdapter::PathPair& move) {
        const std::filesystem::path to(move.to);
        auto& folder = opened_[FinderAdapter::folderOf(to)];
        if (!folder) folder = std::make_unique<OpenFolder>(FinderAdapter::folderOf(to));
        folder->moveIn(move.from, FinderAdapter::nameOf(to));
    }

private:
    std::map<std::filesystem::path, std::unique_ptr<OpenFolder>> opened_;
};

Turn undoMoves(const UndoRecord& record) {
    const auto payload = FinderAdapter::readMovePayload(record.payload);
    if (!payload) return Turn::failure("The undo record is unreadable.");
    std::vector<std::string> failed;
    // The last move first, so that a name a later move took is free again for the earlier one.
    for (auto move = payload->moves.rbegin(); move != payload->moves.rend(); ++move) {
        try {
            // The same move as the apply: an item now at the old place stays there.
            Files::moveNoReplace(move->to, move->from);
        } catch (const KestruneError&) {            // the item is named below
            failed.push_back(FinderAdapter::nameOf(move->to));
        }
    }
    if (payload->createDirectory) {
        const std::filesystem::path folder(*payload->createDirectory);
        std::error_code error;
        // Removing a folder only ever succeeds when it is empty, hidden items included; anything
        // still in it keeps it.
        if (FinderAdapter::isFolder(folder) && std::filesystem::is_empty(folder, error) && !error) std::filesystem::remove(folder, error);
    }
    if (!failed.empty()) return Turn::failure("Couldn't move " + namesOf(failed) + " back.");
    return Turn::success("Undone", record.summary);
}

Turn undoPdf(const UndoRecord& record) {
    const auto payload = FinderAdapter::readCombinePayload(record.payload);
    if (!payload) return Turn::failure("The undo record is unreadable.");
    const std::filesystem::path output(payload->output);
    const std::string name = FinderAdapter::nameOf(output);
    // A record made before the written PDF was kept cannot tell it from a later file, and removes
    // whatever file has the name, as it always did.
    if (payload->written && !FinderAdapter::stillHolds(output, *payload->written)) return Turn::failure("Couldn't remove " + name + ".");
    std::error_code error;
    // Only a file: a folder that took the name since is not the PDF this change made.
    if (payload->output.find('\0') == std::string::npos && !FinderAdapter::isFolder(output) && std::filesystem::remove(output, error))
        return Turn::success("Undone", "Removed " + name + ".");
    return Turn::failure("Couldn't remove " + name + ".");
}

}  // namespace

Turn FinderAdapter::apply(const ActionPlan& plan, const std::filesystem::path& stash) {
    if (isMove(plan.action)) return applyMoves(plan);
    if (plan.action == "combine") return applyCombine(plan);
    if (plan.action == "images") return applyImages(plan);
    if (plan.action == "resize") return applyResize(plan, stash);
    return Turn::failure("Kestrune doesn't know how to run that Finder action.");
}

Turn FinderAdapter::undo(const UndoRecord& record, const std::filesystem::path& stash) {
    if (isMove(record.action)) return undoMoves(record);
    if (record.action == "combine" || record.action == "images") return undoPdf(record);
    if (record.action == "resize") return undoResize(record, stash);
    return Turn::failure("That Finder action can't be undone from here.");
}

Turn FinderAdapter::applyMoves(const ActionPlan& plan) {
    const auto payload = readMovePayload(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    if (payload->createDirectory) {
        try {
            Files::ensureFolder(*payload->createDirectory);
        } catch (const KestruneError&) {            // a folder that cannot be made fails each move into it, which names its item
        }
    }
    MovePayload done{.moves = {}, .skipped = payload->skipped, .createDirectory = payload->createDirectory};
    std::vector<std::string> failed;
    TypeFolders typeFolders;
    for (const auto& move : payload->moves) {
        try {
            if (plan.action == "organize") {
                typeFolders.moveIn(move);
            } else {
                Files::ensureFolder(folderOf(move.to));
                Files::moveNoReplace(move.from, move.to);
            }
            done.moves.push_back(move);
        } catch (const KestruneError&) {            // the item is named in the answer
            failed.push_back(nameOf(move.from));
        }
    }
    if (done.moves.empty()) return Turn::failure(failed.empty() ? "Nothing moved." : "Couldn't move " + namesOf(failed) + ".");
    const auto count = static_cast<std::int64_t>(done.moves.size());
    const std::string title = plan.action == "rename"   ? plural(count, "file") + " renamed"
                              : plan.action == "move" ? plural(count, "PDF") + " moved"
                                                      : plural(count, "file") + " moved";
    return Turn::success(title, failed.empty() ? "" : "Couldn't move " + namesOf(failed) + ".", undoRecord(plan, JSONBox::encode(done)));
}

Turn FinderAdapter::applyCombine(const ActionPlan& plan) {
    const auto payload = readCombinePayload(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    PdfJoiner joiner;
    for (const auto& input : payload->inputs) {
        if (!joiner.append(input)) return Turn::failure("Couldn't open " + nameOf(input) + ".");
    }
    if (joiner.pages() > 0) {
        try {
            auto undone = writeNew(*payload, joiner.bytes());
            return Turn::success("Combined " + plural(static_cast<std::int64_t>(payload->inputs.size()), "PDF"), nameOf(payload->output),
                                 undoRecord(plan, std::move(undone)));
        } catch (const KestruneError&) {            // answered with the write failure below
        }
    }
    return Turn::failure("Couldn't write the combined PDF.");
}

Turn FinderAdapter::applyImages(const ActionPlan& plan) {
    const auto payload = readCombinePayload(plan.payload);
    if (!payload) return Turn::failure("The plan is unreadable.");
    const auto document = ImagePdf::fromImages({payload->inputs.begin(), payload->inputs.end()});
    if (!document) return Turn::failure("Couldn't build a PDF from those images.");
    const std::string name = nameOf(payload->output);
    std::string undone;
    try {
        undone = writeNew(*payload, document->bytes);
    } catch (const KestruneError&) {                // the sentence below names the output
        return Turn::failure("Couldn't write " + name + ".");
    }
    return Turn::success("Made " + name, plural(document->pages, "page"), undoRecord(plan, std::move(undone)));
}

}  // namespace kestrune
