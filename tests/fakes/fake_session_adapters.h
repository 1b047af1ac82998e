/*
 * Each override turns its arguments into one call of the private note(), passing its own method
 * name as the key. That one step both logs the call and picks the reply, so the overrides hold no
 * logic beyond choosing what to log. The two public containers are the shared state: replies go
 * into `queued` before the code under test runs, and `calls` is read afterwards. Replies are kept
 * apart by operation, so the order in which different operations are queued does not matter, while
 * those for the same operation come out first in, first out. Nothing here is locked, so calls must
 * come from one thread at a time.
 */
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/session/session_adapters.h"
#include "platform/text.h"

namespace kestrune {

// Adapters that answer what the test queued per operation and record every call. An operation
// with nothing queued answers the failure "No answer for <operation>.", so a test sees at once
// which adapter it reached by mistake.
class FakeSessionAdapters final : public SessionAdapters {
public:
    // One logged call. An operation fills only the fields it has arguments for; the rest stay
    // empty or null, so an empty `plan` means that no plan was logged, not that the plan was
    // blank.
    struct Call {
        std::string operation;                      // the method's name, such as "finderApply"
        std::optional<Intent> intent;
        std::optional<ActionPlan> plan;
        std::optional<UndoRecord> record;
        std::vector<std::string> texts;             // paths, folder, width, names, as the call had them
        // The pointer as the caller passed it, not owned. It can be compared at any time, but
        // followed only while the caller's transport is alive.
        GlyphsTransport* transport = nullptr;
    };
    std::vector<Call> calls;
    // Keyed by the exact method name. A key also appears, with an empty queue, once an operation
    // has been called without a reply, so the presence of a key does not show that something was
    // queued.
    std::map<std::string, std::deque<Turn>> queued;

    // The name must match the one the override passes to note(), letter for letter; a reply under
    // any other name is never handed out.
    void queue(const std::string& operation, Turn turn) { queued[operation].push_back(std::move(turn)); }
    // The names in call order with repeats kept: a rename preview followed by an apply gives
    // {"finderPreviewRename", "finderApply"}.
    std::vector<std::string> operations() const {
        std::vector<std::string> names;
        for (const auto& call : calls) names.push_back(call.operation);
        return names;
    }

    Turn finderPreviewRename(const std::vector<std::string>& files) override { return note("finderPreviewRename", std::nullopt, std::nullopt, std::nullopt, files); }
    Turn finderPreviewCollect(const std::vector<std::string>& paths, const std::optional<std::string>& windowDirectory,
                              std::string_view folderName) override {
        auto texts = paths;
        texts.push_back(windowDirectory.value_or("<none>"));
        texts.emplace_back(folderName);
        return note("finderPreviewCollect", std::nullopt, std::nullopt, std::nullopt, texts);
    }
    Turn finderPreviewCombine(const std::vector<std::string>& paths) override { return note("finderPreviewCombine", std::nullopt, std::nullopt, std::nullopt, paths); }
    Turn finderPreviewImagesToPDF(const std::vector<std::string>& paths) override {
        return note("finderPreviewImagesToPDF", std::nullopt, std::nullopt, std::nullopt, paths);
    }
    Turn finderPreviewResize(const std::vector<std::string>& paths, std::int64_t width) override {
        auto texts = paths;
        // The width is logged as decimal text after the paths: {"/a.png"} at 800 becomes
        // {"/a.png", "800"}.
        texts.push_back(std::to_string(width));
        return note("finderPreviewResize", std::nullopt, std::nullopt, std::nullopt, texts);
    }
    Turn finderPreviewOrganize(const std::vector<std::string>& files) override { return note("finderPreviewOrganize", std::nullopt, std::nullopt, std::nullopt, files); }
    Turn finderApply(const ActionPlan& plan, const std::filesystem::path& stash) override {
        // The stash is the only text logged; the paths the plan works on have to be read from
        // `plan`.
        return note("finderApply", std::nullopt, plan, std::nullopt, {stash.string()});
    }
    Turn finderUndo(const UndoRecord& record, const std::filesystem::path& stash) override {
        return note("finderUndo", std::nullopt, std::nullopt, record, {stash.string()});
    }

    // The host context is dropped here, so a test can't check it through `calls`; the intent and
    // the transport are kept.
    Turn glyphsBaselinePreview(const Intent& intent, const HostContext&, GlyphsTransport* transport) override {
        return note("glyphsBaselinePreview", intent, std::nullopt, std::nullopt, {}, transport);
    }
    Turn glyphsMissingPreview(const HostContext&, GlyphsTransport* transport) override {
        return note("glyphsMissingPreview", std::nullopt, std::nullopt, std::nullopt, {}, transport);
    }
    Turn glyphsSidebearingPreview(const Intent& intent, const HostContext&, GlyphsTransport* transport) override {
        return note("glyphsSidebearingPreview", intent, std::nullopt, std::nullopt, {}, transport);
    }
    Turn glyphsInconsistentSidebearings(const HostContext&) override { return note("glyphsInconsistentSidebearings"); }
    Turn glyphsRenamePreview(const Intent& intent, const HostContext&, GlyphsTransport* transport) override {
        return note("glyphsRenamePreview", intent, std::nullopt, std::nullopt, {}, transport);
    }
    Turn glyphsApply(const ActionPlan& plan, std::string_view appName, std::string_view bundleID, GlyphsTransport* transport) override {
        // The application name comes first and the bundle identifier second, the same order as in
        // glyphsUndo.
        return note("glyphsApply", std::nullopt, plan, std::nullopt, {std::string(appName), std::string(bundleID)}, transport);
    }
    Turn glyphsUndo(const UndoRecord& record, std::string_view appName, std::string_view bundleID, GlyphsTransport* transport) override {
        return note("glyphsUndo", std::nullopt, std::nullopt, record, {std::string(appName), std::string(bundleID)}, transport);
    }

    Turn indesignPreview(const Intent& intent, const HostContext&) override { return note("indesignPreview", intent); }
    Turn indesignApply(const ActionPlan& plan) override { return note("indesignApply", std::nullopt, plan); }
    Turn indesignUndo(const UndoRecord& record) override { return note("indesignUndo", std::nullopt, std::nullopt, record); }
    Turn programPreview(const Intent& intent, const HostContext&) override { return note("programPreview", intent); }
    Turn programApply(const ActionPlan& plan) override { return note("programApply", std::nullopt, plan); }
    Turn programUndo(const UndoRecord& record) override { return note("programUndo", std::nullopt, std::nullopt, record); }
    Turn keynotePreview(const Intent& intent, const HostContext&) override { return note("keynotePreview", intent); }
    Turn keynoteApply(const ActionPlan& plan) override { return note("keynoteApply", std::nullopt, plan); }
    Turn performPreview(const Intent& intent, const HostContext&) override { return note("performPreview", intent); }
    Turn performApply(const ActionPlan& plan) override { return note("performApply", std::nullopt, plan); }
    Turn performUndo(const UndoRecord& record) override { return note("performUndo", std::nullopt, std::nullopt, record); }
    Turn photoshopPreview(const Intent& intent, const HostContext&) override { return note("photoshopPreview", intent); }
    Turn photoshopApply(const ActionPlan& plan) override { return note("photoshopApply", std::nullopt, plan); }
    Turn photoshopUndo(const UndoRecord& record) override { return note("photoshopUndo", std::nullopt, std::nullopt, record); }
    Turn writingPreview(const Intent& intent, const HostContext& context) override {
        // The bundle identifier is the one part of the context that is kept, which lets a test
        // check which application the writing operations were pointed at.
        return note("writingPreview", intent, std::nullopt, std::nullopt, {context.bundleID});
    }
    Turn writingApply(const ActionPlan& plan, const HostContext& context) override {
        return note("writingApply", std::nullopt, plan, std::nullopt, {context.bundleID});
    }
    Turn writingUndo(const UndoRecord& record, const HostContext& context) override {
        return note("writingUndo", std::nullopt, std::nullopt, record, {context.bundleID});
    }

private:
    // The optional parameters are positional, so a caller that needs a later one fills the gap
    // with std::nullopt. They are taken by value: the log keeps its own copies and stays readable
    // after the caller's arguments are gone.
    Turn note(const std::string& name, std::optional<Intent> intent = std::nullopt, std::optional<ActionPlan> plan = std::nullopt,
              std::optional<UndoRecord> record = std::nullopt, std::vector<std::string> texts = {}, GlyphsTransport* transport = nullptr) {
        // Logged before a reply is looked for, so a call that ends in the failure still shows up
        // in `calls`.
        calls.push_back(Call{name, std::move(intent), std::move(plan), std::move(record), std::move(texts), transport});
        // operator[] creates an empty queue for a name not seen before, so the check below works
        // without a separate lookup.
        auto& waiting = queued[name];
        if (waiting.empty()) return Turn::failure("No answer for " + name + ".");
        // The reply is moved out before pop_front() destroys the front element. Each queued reply
        // thus serves one call: with one queued, a second call of the operation gets the failure.
        auto turn = std::move(waiting.front());
        waiting.pop_front();
        return turn;
    }
};

}  // namespace kestrune
