/*
 * Checks how the state before a change is captured and later put back. Capture prefers Photoshop's
 * history, then a copy of the document file in the undo stash, and falls back to plain undo
 * commands; its result is carried in a Trail, which restore reads and updates. Runtime::undo does
 * the same from a stored record whose payload is an encoded Trail, and turns the status text into
 * a Turn. The tests use real files for documents and the stash and a fake script host for
 * applications, so they can check the disk, the trail and the scripts sent after each step.
 */
#include "core/runtime/checkpoints.h"

#include "core/model/json_box.h"
#include "core/model/tool_result.h"
#include "core/model/turn.h"
#include "core/model/undo_record.h"

#include "platform/files.h"

#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"
#include "runtime_hosts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrune {
namespace {

using Runtime::Checkpoint;
using Runtime::Trail;

constexpr std::string_view restored = "status: ok\noutput: Restored to the checkpoint.";
constexpr std::string_view notPutBack = "status: error\nerror: The checkpoint could not be put back.";

ScriptReply failure(std::string message) {
    return ScriptReply::failure({-1712, std::move(message), std::nullopt});
}

// The mask keeps the permission bits and drops the file type. If stat fails, the zeroed struct
// gives 0, which matches none of the modes expected here.
mode_t modeOf(const std::filesystem::path& item) {
    struct stat info{};
    ::stat(item.c_str(), &info);
    return info.st_mode & 07777;
}

// The names in a folder, sorted.
std::vector<std::string> names(const std::filesystem::path& folder) {
    // Directory order is not specified, so the names are sorted before they are compared with a
    // list.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// The data home is declared before the fake hosts, so it is set up first and removed last.
// Documents live in a separate folder, which lets the tests tell stray files beside a document
// from files in the stash.
class CheckpointsTest : public testing::Test {
protected:
    TempDataHome data_;
    TempFolder documents_;
    RuntimeHosts fake_;

    // Where the checkpoints taken through fake_ are kept.
    std::filesystem::path stash() const { return Runtime::undoStash(fake_.hosts.dataFolder); }
};

TEST_F(CheckpointsTest, UndoStashIsTheUndoFolderOfTheAssistant) {
    EXPECT_EQ(Runtime::undoStash(), data_.assistantFolder() / "undo");
    EXPECT_FALSE(std::filesystem::exists(Runtime::undoStash()));  // named, not made
}

TEST_F(CheckpointsTest, PhotoshopMarkerReadsTheNewestHistoryState) {
    // Every "OK" is removed, and the trimmed rest must be one whole number that fits 64 bits: "OK
    // 1 2" leaves "1 2" and fails, as does the number with twenty digits. A bare "5" is refused
    // because the reply must carry an "OK".
    struct Case { ScriptReply reply; std::optional<std::int64_t> marker; };
    const Case cases[] = {
        {ScriptReply::success("OK 12"), 12},
        {ScriptReply::success("\n OK  0 \n"), 0},
        {ScriptReply::success("OK -3"), -3},
        {ScriptReply::success("OKOK 4"), 4},  // every "OK" goes
        {ScriptReply::success("ERR"), std::nullopt},
        {ScriptReply::success("OK"), std::nullopt},
        {ScriptReply::success("OK 5x"), std::nullopt},
        {ScriptReply::success("OK 1 2"), std::nullopt},
        {ScriptReply::success("5"), std::nullopt},
        {ScriptReply::success("OK 99999999999999999999"), std::nullopt},
        {failure("Photoshop got an error."), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.text);
        // Each case gets its own hosts, so the list of scripts seen holds that case's single call
        // and no leftovers.
        RuntimeHosts fake;
        fake.runPhotoshop();
        fake.scripts.queue(c.reply);
        EXPECT_EQ(Runtime::photoshopMarker(fake.hosts), c.marker);
        EXPECT_EQ(fake.seen(), std::vector<std::string>{fake.sent(photoshopMarkerScript, 20)});
    }
    // Installed but not running: nothing is asked.
    fake_.workspace.install("com.adobe.Photoshop", "/Applications/Adobe Photoshop.app");
    EXPECT_EQ(Runtime::photoshopMarker(fake_.hosts), std::nullopt);
    EXPECT_TRUE(fake_.scripts.calls().empty());
}

TEST_F(CheckpointsTest, CaptureTakesHistoryThenAFileCopyThenUndo) {
    const auto document = documents_.file("Report draft.txt", "version 1");
    const auto package = documents_.folder("Deck.key");
    documents_.file("Deck.key/index.apxl", "x");

    // Photoshop with a marker wins over a document path, and copies nothing.
    fake_.runPhotoshop();
    fake_.scripts.whenContains("historyStates.length - 1", ScriptReply::success("OK 7"));
    // The stash folder must not appear either: it is made only when a file is really copied.
    EXPECT_EQ(Runtime::capture("com.adobe.Photoshop", document.string(), fake_.hosts), (Checkpoint{"history", 7, "", ""}));
    EXPECT_FALSE(std::filesystem::exists(stash()));

    RuntimeHosts quiet;  // Photoshop not running
    // Four ways to end with plain undo: no path, a document that is a folder, a path that doesn't
    // exist and a blank path. A marker of -1 stands for no history state, as 0 is a valid one.
    EXPECT_EQ(Runtime::capture("com.adobe.Photoshop", std::nullopt, quiet.hosts), (Checkpoint{"undo", -1, "", ""}));
    EXPECT_EQ(Runtime::capture("com.apple.Keynote", package.string(), quiet.hosts), (Checkpoint{"undo", -1, "", ""}));
    EXPECT_EQ(Runtime::capture("com.apple.TextEdit", (documents_ / "missing.txt").string(), quiet.hosts), (Checkpoint{"undo", -1, "", ""}));
    EXPECT_EQ(Runtime::capture("com.apple.TextEdit", std::string(" \n "), quiet.hosts), (Checkpoint{"undo", -1, "", ""}));
    EXPECT_TRUE(quiet.scripts.calls().empty());

    // A file is copied into the stash under a fresh checkpoint name; the path is trimmed first.
    const auto checkpoint = Runtime::capture("com.adobe.Photoshop", "  " + document.string() + "\n", quiet.hosts);
    EXPECT_EQ(checkpoint.strategy, "file");
    EXPECT_EQ(checkpoint.marker, -1);
    EXPECT_EQ(checkpoint.sourcePath, document.string());
    const std::filesystem::path copy = checkpoint.copyPath;
    EXPECT_EQ(copy.parent_path(), Runtime::undoStash(quiet.hosts.dataFolder));
    const auto name = copy.filename().string();
    EXPECT_TRUE(name.starts_with("checkpoint-")) << name;
    EXPECT_TRUE(name.ends_with("-Report draft.txt")) << name;
    // The fresh part between prefix and file name is 36 characters long, so this name has 11 + 36
    // + 17 = 64.
    EXPECT_EQ(name.size(), std::string("checkpoint-").size() + 36 + std::string("-Report draft.txt").size());
    EXPECT_EQ(Files::read(copy), "version 1");
    // Copies of the user's documents are the user's alone.
    EXPECT_EQ(modeOf(copy), 0600u);
    EXPECT_EQ(modeOf(Runtime::undoStash(quiet.hosts.dataFolder)), 0700u);

    // The same document captured twice must give two copies, otherwise the later capture would
    // overwrite the state that the earlier one promised to restore.
    const auto second = Runtime::capture("com.apple.TextEdit", document.string(), quiet.hosts);
    EXPECT_NE(second.copyPath, checkpoint.copyPath);
}

TEST_F(CheckpointsTest, FileRestorePutsTheWholeDocumentBackAndAsksTheApplicationToRevert) {
    const auto document = documents_.file("notes.txt", "before the change");
    const auto checkpoint = Runtime::capture("com.apple.TextEdit", document.string(), fake_.hosts);
    // The new text is longer on purpose: writing the old one over it in place would leave the tail
    // of the longer text behind.
    documents_.file("notes.txt", "after a change that ran much longer than the original text");

    // The values stand for identifier, marker, steps owed, the text of the steps parted by blank
    // lines, strategy, copy path and source path.
    Trail trail{"com.apple.TextEdit", -1, 2, "set a to 1\n\nset b to 2", "file", checkpoint.copyPath, checkpoint.sourcePath};
    EXPECT_EQ(Runtime::restore(trail, fake_.hosts), restored);
    EXPECT_EQ(Files::read(document), "before the change");
    // Success clears the steps and their text but leaves the strategy and both paths as they were.
    EXPECT_EQ(trail, (Trail{"com.apple.TextEdit", -1, 0, "", "file", checkpoint.copyPath, checkpoint.sourcePath}));
    EXPECT_EQ(names(documents_.root()), std::vector<std::string>{"notes.txt"});  // no staging copy left
    EXPECT_EQ(Files::read(checkpoint.copyPath), "before the change");          // the copy stays for another restore
    // One revert is sent although the trail has two steps, because the file copy undoes them
    // together. The try block in the script keeps a refusal by the application from becoming an
    // error.
    EXPECT_EQ(fake_.seen(), std::vector<std::string>{fake_.sent(
                                "tell application id \"com.apple.TextEdit\"\n    try\n        revert document 1\n    end try\nend tell", 20)});

    // A revert that fails changes nothing; an identifier that is not plain is never written into a script.
    for (const std::string bundleID : {"com.apple.TextEdit", "com.apple.TextEdit\" to quit"}) {
        const auto another = Runtime::capture("com.apple.TextEdit", document.string(), fake_.hosts);
        documents_.file("notes.txt", "changed again");
        fake_.scripts.queue(failure("TextEdit got an error."));
        Trail again{bundleID, -1, 1, "set a to 1", "file", another.copyPath, another.sourcePath};
        EXPECT_EQ(Runtime::restore(again, fake_.hosts), restored);
        EXPECT_EQ(Files::read(document), "before the change");
    }
    // One revert from the first restore and one from the plain identifier in the loop. For the
    // other identifier the file is still put back, but no script goes out.
    EXPECT_EQ(fake_.scripts.calls().size(), 2u);
}

// The document as it stands may hold the user's later work: a restore keeps it beside the
// checkpoint first, says where, and never puts the same checkpoint back twice.
TEST_F(CheckpointsTest, FileRestoreKeepsTheDocumentAsItStandsAndRestoresOnce) {
    const auto document = documents_.file("notes.txt", "what the model saw");
    ::chmod(document.c_str(), 0640);
    const auto checkpoint = Runtime::capture("com.apple.TextEdit", document.string(), fake_.hosts);
    documents_.file("notes.txt", "the model's change and an hour of the user's work");
    // The record is constant, so its payload still claims two steps after the undo. A second undo
    // can't learn from the trail that it has already happened; it has to find that out from the
    // stash.
    const UndoRecord record{"id-1", "Tidy the notes", "runtime", "undo",
                            JSONBox::encode(Trail{"com.apple.TextEdit", -1, 2, "a\n\nb", "file", checkpoint.copyPath, checkpoint.sourcePath})};

    const auto turn = Runtime::undo(record, fake_.hosts);
    const auto stash = this->stash();
    // Whatever lies in the stash besides the checkpoint must be the version set aside by the undo.
    std::vector<std::string> kept;
    for (const auto& name : names(stash))
        if ((stash / name).string() != checkpoint.copyPath) kept.push_back(name);
    ASSERT_EQ(kept.size(), 1u);
    const auto keptCopy = stash / kept[0];
    EXPECT_EQ(turn, Turn::success("Restored.", "The version before this undo is kept in " + keptCopy.string() + "."));
    EXPECT_TRUE(kept[0].starts_with("checkpoint-") && kept[0].ends_with("-notes.txt")) << kept[0];
    EXPECT_EQ(kept[0].size(), std::string("checkpoint-").size() + 36 + std::string("-notes.txt").size());
    EXPECT_EQ(Files::read(keptCopy), "the model's change and an hour of the user's work");
    EXPECT_EQ(modeOf(keptCopy), 0600u);
    EXPECT_EQ(Files::read(document), "what the model saw");
    EXPECT_EQ(modeOf(document), 0640u);  // the document keeps its own permissions, not the copy's
    EXPECT_EQ(names(documents_.root()), std::vector<std::string>{"notes.txt"});

    // The user works on; undoing the same record again restores nothing more.
    documents_.file("notes.txt", "written after the undo");
    EXPECT_EQ(Runtime::undo(record, fake_.hosts),
              Turn::failure("That change was already undone. The version before that undo is kept in " + keptCopy.string() + "."));
    EXPECT_EQ(Files::read(document), "written after the undo");
    EXPECT_EQ(Files::read(keptCopy), "the model's change and an hour of the user's work");
    // The checkpoint and the one kept version: the refused undo must not set the later text aside
    // either.
    EXPECT_EQ(names(stash).size(), 2u);
    EXPECT_EQ(fake_.scripts.calls().size(), 1u);  // one revert, for the one restore

    // A document gone since is put back from the checkpoint; there was nothing to keep.
    const auto other = Runtime::capture("com.apple.TextEdit", document.string(), fake_.hosts);
    std::filesystem::remove(document);
    const UndoRecord gone{"id-2", "Tidy the notes", "runtime", "undo",
                          JSONBox::encode(Trail{"com.apple.TextEdit", -1, 1, "a", "file", other.copyPath, other.sourcePath})};
    EXPECT_EQ(Runtime::undo(gone, fake_.hosts), Turn::success("Restored.", ""));
    EXPECT_EQ(Files::read(document), "written after the undo");
    // The first checkpoint, the version kept by its undo, and the second checkpoint. The missing
    // document added nothing.
    EXPECT_EQ(names(stash).size(), 3u);
}

TEST_F(CheckpointsTest, FileRestoreAcceptsOnlyCheckpointCopiesInTheStash) {
    const auto document = documents_.file("notes.txt", "current");
    const auto checkpoint = Runtime::capture("com.apple.TextEdit", document.string(), fake_.hosts);
    // The cases break one condition at a time: a proper name outside the stash, a wrong name
    // inside it, a proper name in a subfolder, a link in the stash that leads outside, and a path
    // that climbs out through its parents. The loop adds a bare name with no folder. Each must
    // leave the document and the trail untouched.
    const auto outside = documents_.file("elsewhere/checkpoint-A-notes.txt", "planted");
    const auto unnamed = stash() / "notes.txt";
    Files::writeAtomically(unnamed, "planted");
    const auto nested = stash() / "inner" / "checkpoint-B-notes.txt";
    Files::ensureFolder(nested.parent_path());
    Files::writeAtomically(nested, "planted");
    const auto link = stash() / "checkpoint-C-notes.txt";
    std::filesystem::create_symlink(outside, link);
    const auto climbing = (stash() / ".." / ".." / "x" / "checkpoint-D-notes.txt").string();

    for (const auto& copy : {outside.string(), unnamed.string(), nested.string(), link.string(), climbing, std::string("checkpoint-E")}) {
        SCOPED_TRACE(copy);
        Trail trail{"com.apple.TextEdit", -1, 1, "set a to 1", "file", copy, document.string()};
        const auto before = trail;
        EXPECT_EQ(Runtime::restore(trail, fake_.hosts), notPutBack);
        EXPECT_EQ(trail, before);
        EXPECT_EQ(Files::read(document), "current");
    }
    EXPECT_TRUE(fake_.scripts.calls().empty());

    // The stash reached through another spelling of its path is still the stash.
    documents_.file("notes.txt", "changed");
    // The folder inner was created above, so going into it and back out leads to the stash itself.
    // Comparing paths as plain text would wrongly refuse this one.
    const auto spelled = (stash() / "inner" / ".." / std::filesystem::path(checkpoint.copyPath).filename()).string();
    Trail trail{"com.apple.TextEdit", -1, 1, "set a to 1", "file", spelled, document.string()};
    EXPECT_EQ(Runtime::restore(trail, fake_.hosts), restored);
    EXPECT_EQ(Files::read(document), "current");
}

TEST_F(CheckpointsTest, AFailedReplaceRemovesItsStagingCopy) {
    const auto document = documents_.file("notes.txt", "current");
    const auto checkpoint = Runtime::capture("com.apple.TextEdit", document.string(), fake_.hosts);
    // A folder now stands where the document was: renaming a file over it fails.
    std::filesystem::remove(document);
    // The slash in the name makes notes.txt a folder with a file in it.
    documents_.file("notes.txt/inside", "x");

    Trail trail{"com.apple.TextEdit", -1, 1, "set a to 1", "file", checkpoint.copyPath, document.string()};
    EXPECT_EQ(Runtime::restore(trail, fake_.hosts), notPutBack);
    // The staging copy is made beside the document, so a leftover would show up as a second name
    // here.
    EXPECT_EQ(names(documents_.root()), std::vector<std::string>{"notes.txt"});
    // The step is still owed after a failure, so the same trail can be tried again.
    EXPECT_EQ(trail.steps, 1);

    // A document that can be read and kept but not replaced (its file system takes no new file,
    // even from root): what was kept of it goes again, so it is not taken for an earlier undo.
    Trail readOnly{"com.apple.TextEdit", -1, 1, "set a to 1", "file", checkpoint.copyPath, "/proc/version"};
    EXPECT_EQ(Runtime::restore(readOnly, fake_.hosts), notPutBack);
    // Only the checkpoint may remain. A kept version left behind would make a later undo answer
    // that the change was already undone.
    EXPECT_EQ(names(stash()), std::vector<std::string>{std::filesystem::path(checkpoint.copyPath).filename().string()});

    // A document folder that is gone fails at the staging copy.
    trail.sourcePath = (documents_ / "gone" / "notes.txt").string();
    EXPECT_EQ(Runtime::restore(trail, fake_.hosts), notPutBack);
    EXPECT_TRUE(fake_.scripts.calls().empty());

    // As an undo record, the failure is the sentence alone.
    const auto turn = Runtime::undo({"id", "Undo", "runtime", "undo", JSONBox::encode(trail)}, fake_.hosts);
    EXPECT_EQ(turn, Turn::failure("The checkpoint could not be put back."));
}

TEST_F(CheckpointsTest, HistoryRestoreMakesTheMarkedStateActive) {
    fake_.runPhotoshop();
    fake_.scripts.queue(ScriptReply::success(" OK\n"));
    // Three steps are owed, but one script is enough, because making history state 4 active undoes
    // all that came after it.
    Trail trail{"com.adobe.Photoshop", 4, 3, "a\n\nb\n\nc", "history", "", ""};
    EXPECT_EQ(Runtime::restore(trail, fake_.hosts), restored);
    // The marker stays at 4 after success, while the steps and their text are cleared. The reply's
    // white space had to be trimmed for it to count as OK.
    EXPECT_EQ(trail, (Trail{"com.adobe.Photoshop", 4, 0, "", "history", "", ""}));
    const auto calls = fake_.scripts.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].script, fake_.sent(PhotoshopScript::undoScript(4), 30));
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(30));

    // An empty strategy with a marker is a history trail too.
    Trail unnamed{"com.adobe.Photoshop", 0, 1, "a", "", "", ""};
    EXPECT_EQ(Runtime::restore(unnamed, fake_.hosts), restored);
    EXPECT_EQ(fake_.scripts.calls().back().script, fake_.sent(PhotoshopScript::undoScript(0), 30));
}

TEST_F(CheckpointsTest, HistoryRestoreReportsWhatPhotoshopCouldNotDo) {
    fake_.runPhotoshop();
    struct Case { ScriptReply reply; std::string_view answer; };
    // What follows "ERR" becomes the error sentence. A bare "ERR" has none, so the general
    // sentence stands in, and a script that fails outright passes on its own message. In all four
    // cases the trail must stay as it was, so that the restore can be tried again.
    const Case cases[] = {
        {ScriptReply::success("ERR That image change is no longer in Photoshop's history.\n"),
         "status: error\nerror: That image change is no longer in Photoshop's history."},
        {ScriptReply::success("ERR Open an image in Photoshop first."), "status: error\nerror: Open an image in Photoshop first."},
        {ScriptReply::success("ERR"), notPutBack},
        {failure("The application took too long to answer."), "status: error\nerror: The application took too long to answer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        fake_.scripts.queue(c.reply);
        Trail trail{"com.adobe.Photoshop", 4, 2, "a\n\nb", "history", "", ""};
        const auto before = trail;
        EXPECT_EQ(Runtime::restore(trail, fake_.hosts), c.answer);
        EXPECT_EQ(trail, before);
    }
}

TEST_F(CheckpointsTest, UndoRestoreSendsOneUndoPerStepAndKeepsWhatIsOwed) {
    // The first undo succeeds and the second fails, which stops the run before a third is sent.
    // Calls with nothing queued succeed, and the second restore below relies on that.
    fake_.scripts.queue(ScriptReply::success(""));
    fake_.scripts.queue(failure("TextEdit got an error: Can't undo."));
    Trail trail{"com.apple.TextEdit", -1, 3, "a\n\nb\n\nc", "undo", "", ""};
    EXPECT_EQ(Runtime::restore(trail, fake_.hosts), "status: error\nerror: TextEdit got an error: Can't undo.");
    // Only the count went from 3 to 2, for the one undo that worked. The text of the steps stays
    // whole until nothing is owed.
    EXPECT_EQ(trail, (Trail{"com.apple.TextEdit", -1, 2, "a\n\nb\n\nc", "undo", "", ""}));

    // The second restore sends only the two commands still owed, then there is nothing left to do.
    EXPECT_EQ(Runtime::restore(trail, fake_.hosts), restored);
    EXPECT_EQ(trail, (Trail{"com.apple.TextEdit", -1, 0, "", "undo", "", ""}));
    EXPECT_EQ(Runtime::restore(trail, fake_.hosts), "status: ok\noutput: Nothing has changed.");
    const auto undo = fake_.sent("tell application id \"com.apple.TextEdit\"\nundo\nend tell", 20);
    // Two commands from the first restore and two from the second make four; the third restore
    // sends none. Starting again from three would undo work that the user did before the change.
    EXPECT_EQ(fake_.seen(), std::vector<std::string>(4, undo));
    EXPECT_EQ(fake_.scripts.calls().front().timeout, std::chrono::seconds(20));
}

TEST_F(CheckpointsTest, TrailsWithoutTheirDataFallBackToUndo) {
    struct Case { Trail trail; std::string_view answer; };
    // A file trail needs both its paths and a history trail its marker; without them the steps
    // decide. Zero or fewer steps mean nothing to do, while the fourth case has no source path but
    // one step, so a plain undo is sent.
    const Case cases[] = {
        {{"com.apple.TextEdit", -1, 0, "", "file", "", "/d/a.txt"}, "status: ok\noutput: Nothing has changed."},
        {{"com.apple.TextEdit", -1, 0, "", "history", "", ""}, "status: ok\noutput: Nothing has changed."},
        {{"com.apple.TextEdit", -1, -2, "", "", "", ""}, "status: ok\noutput: Nothing has changed."},
        {{"com.apple.TextEdit", -1, 1, "a", "file", "/stash/checkpoint-A-a.txt", ""}, restored},
        // An identifier that could break out of the script's quotes is never sent.
        {{"x\"\ndo shell script \"id", -1, 1, "a", "undo", "", ""}, "status: error\nerror: Kestrune can't undo that."},
        {{"", -1, 1, "a", "undo", "", ""}, "status: error\nerror: Kestrune can't undo that."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trail.strategy + " " + c.trail.bundleID);
        auto trail = c.trail;
        EXPECT_EQ(Runtime::restore(trail, fake_.hosts), c.answer);
    }
    // Of the six trails, only the one with a plain identifier and a step still owed sends a
    // command.
    EXPECT_EQ(fake_.seen(), std::vector<std::string>{fake_.sent("tell application id \"com.apple.TextEdit\"\nundo\nend tell", 20)});
}

TEST_F(CheckpointsTest, UndoRestoresTheTrailOfARecord) {
    const auto record = [](std::string payload) { return UndoRecord{"id-1", "Tidy the page", "runtime", "undo", std::move(payload)}; };
    EXPECT_EQ(Runtime::undo(record(R"({"bundleID":"com.apple.TextEdit","steps":1})"), fake_.hosts), Turn::success("Restored.", ""));
    // With no steps in the payload nothing is owed and no command is sent, yet the turn still
    // reads "Restored."
    EXPECT_EQ(Runtime::undo(record(R"({"bundleID":"com.apple.TextEdit"})"), fake_.hosts), Turn::success("Restored.", ""));

    fake_.scripts.queue(failure("TextEdit got an error: Can't undo."));
    EXPECT_EQ(Runtime::undo(record(R"({"bundleID":"com.apple.TextEdit","steps":2})"), fake_.hosts),
              Turn::failure("TextEdit got an error: Can't undo."));

    // An empty payload, text that isn't JSON, an array, and objects whose identifier is missing or
    // not text all end in the same refusal.
    for (const auto payload : {"", "not json", "[]", R"({"marker":3})", R"({"bundleID":7})"}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(Runtime::undo(record(payload), fake_.hosts), Turn::failure("Kestrune can't undo that."));
    }
    // One undo for the first record and one for the failed record, which stops after its first of
    // two steps. The record without steps and the unreadable payloads account for none.
    EXPECT_EQ(fake_.scripts.calls().size(), 2u);
}

}  // namespace
}  // namespace kestrune
