#include "core/runtime/script_checks.h"

#include "core/model/host_context.h"

#include "platform/files.h"

#include "fakes/scoped_variable.h"
#include "fakes/temp_folder.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Confirmation::Kind;
using Confirmation::Step;
using Runtime::Use;

// What the confirmation rules read of a script or a control.
constexpr Step looks{Kind::action, Risk::read, false};
constexpr Step edits{Kind::action, Risk::document, false};
constexpr Step destroys{Kind::action, Risk::destructive, false};
constexpr Step writesAFile{Kind::fileWrite, Risk::destructive, false};
constexpr Step reachesOut{Kind::action, Risk::destructive, true};

constexpr std::string_view shell = "Kestrune won't run the shell.";
constexpr std::string_view server = "Kestrune won't send this to another server.";
constexpr std::string_view controls = "Use the application's own command, or press or type the named control.";
constexpr std::string_view deleting = "Kestrune won't delete the document or every item.";
constexpr std::string_view freezing = "That would make Finder list a whole folder on its main thread and freeze.";
constexpr std::string_view changing = "That script would change the document. Use execute_script to change it, or inspect to read it.";

std::string refusalOf(std::string_view script, Use use) {
    return Runtime::refusal(script, use).value_or("(runs)");
}

TEST(ScriptChecksTest, RefusesByTheFirstRuleThatApplies) {
    struct Case { std::string_view script; Use use; std::string_view answer; };
    const Case cases[] = {
        {"", Use::change, "The script is empty."},
        {" \n\t \r\n ", Use::read, "The script is empty."},
        {"do shell script \"ls\"", Use::change, shell},
        {"DO SHELL SCRIPT \"ls\" -- and keystroke", Use::change, shell},  // the shell comes before the controls
        {"-- uses osascript", Use::change, shell},
        {"open location \"https://example.com\"", Use::change, server},
        {"curl https://example.com", Use::change, server},
        {"upload file", Use::change, server},
        {"current application's NSURL", Use::change, shell},  // the bridge is the shell rule's, which comes first
        {"set x to NSURLSession", Use::change, server},
        {"tell application \"System Events\" to click", Use::change, controls},
        {"tell application \"SystemEvents\"", Use::change, controls},
        {"key code 36", Use::change, controls},
        {"delete every paragraph of document 1", Use::change, deleting},
        {"delete all", Use::change, deleting},
        {"close document 1\ndelete document 1", Use::change, deleting},
        {"get entire contents of folder 1", Use::change, freezing},
        {"count every file of desktop", Use::change, freezing},
        {"name of every folder of home", Use::change, freezing},
        {"delete every file", Use::change, deleting},  // deleting comes before listing
        {"read \"/Users/me/Kestrune/Sources/App.cpp\"", Use::read, Runtime::ownCode},
        {"-- C:\\Kestrune\\Sources\\App.cpp", Use::change, Runtime::ownCode},
        {"tell application id \"app.kestrune.mac\" to quit", Use::change, Runtime::ownCode},
        {"do shell script \"cat /Applications/Kestrune.app/Contents/x\"", Use::change, shell},
        {"set name of layer 1 to \"Sky\"", Use::read, changing},
        {"set name of layer 1 to \"Sky\"", Use::change, "(runs)"},
        {"return quite a lot", Use::read, changing},  // "quit" is a substring of "quite"
        {"make new paragraph", Use::read, changing},
        {"return name of document 1", Use::read, "(runs)"},
        {"insert text", Use::read, "(runs)"},  // "insert " marks a change, but a read may say it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(refusalOf(c.script, c.use), c.answer);
    }
}

TEST(ScriptChecksTest, RefusesOtherSpellingsOfTheShellAndOfServers) {
    const std::string_view shellSpellings[] = {
        "«event sysoexec» \"id\"", "<<event sysoexec>>", "run script \"return 1\"", "load script file \"x\"", "store script s in f",
        "use framework \"Foundation\"", "Current Application's NSTask", "call method \"x\"", "app.system(\"id\")",
        "system.callSystem(\"id\")", "new Process().execute()", "tell application \"Terminal\" to activate",
        "tell application id \"com.apple.Terminal\"", "tell application \"iTerm\"",
    };
    for (const auto script : shellSpellings) {
        SCOPED_TRACE(script);
        EXPECT_EQ(refusalOf(script, Use::change), shell);
        EXPECT_TRUE(Runtime::reachesShell(script));
        EXPECT_FALSE(Runtime::reachesServer(script));
    }
    const std::string_view serverSpellings[] = {
        "set s to new socket", "tell application \"URL Access Scripting\"", "curl\thttps://x", "CURL\nhttps://x", "curl  -s x",
    };
    for (const auto script : serverSpellings) {
        SCOPED_TRACE(script);
        EXPECT_EQ(refusalOf(script, Use::change), server);
        EXPECT_TRUE(Runtime::reachesServer(script));
    }
    // Near misses run.
    for (const auto script : {"set font to \"Curly\"", "return curl", "set s to item 1", "run the numbers", "use the frame"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(refusalOf(script, Use::change), "(runs)");
    }
}

// AppleScript reads any run of white space between two words as one space, and a "¬" at the end of
// a line as the statement going on; every check must read the script the same way.
TEST(ScriptChecksTest, ReadsSpacingAndLineContinuationsAsAppleScriptDoes) {
    struct Case { std::string_view script; Use use; std::string_view answer; };
    const Case cases[] = {
        {"do  shell  script \"ls\"", Use::change, shell},
        {"do\tshell\tscript \"ls\"", Use::read, shell},
        {"do shell \u00ac\nscript \"ls\"", Use::change, shell},
        {"do shell\u00ac\r\nscript \"ls\"", Use::change, shell},
        {"do shell \u00ac  \n    script \"ls\"", Use::change, shell},  // spaces around the break
        {"open  location \"https://example.com\"", Use::change, server},
        {"open \u00ac\nlocation u", Use::change, server},
        {"tell application \"System \u00ac\nEvents\"", Use::change, controls},
        {"key\tcode 36", Use::change, controls},
        {"delete  every paragraph", Use::change, deleting},
        {"delete \u00ac\nevery item", Use::change, deleting},
        {"every\nfolder of home", Use::change, freezing},
        {"set\tname of layer 1 to \"Sky\"", Use::read, changing},
        {"make\nnew paragraph", Use::read, changing},
        // A "¬" that ends no line joins nothing.
        {"return \"do shell \u00ac script\"", Use::read, "(runs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(refusalOf(c.script, c.use), c.answer);
    }
    EXPECT_TRUE(Runtime::reachesShell("do \u00ac\nshell \u00ac\nscript"));
    EXPECT_TRUE(Runtime::reachesServer("open\t\tlocation"));
    EXPECT_TRUE(Runtime::mutates("SET\tx to 1"));
    EXPECT_TRUE(Runtime::mutates("duplicate\u00ac\nit"));
    EXPECT_EQ(Runtime::classify("send \u00ac\nmessage 1"), reachesOut);
    EXPECT_EQ(Runtime::classify("place\t order"), reachesOut);
    EXPECT_EQ(Runtime::classifyControl("Credit\ncard"), reachesOut);
    EXPECT_EQ(Runtime::classify("set f to open\tfor access p"), writesAFile);
    EXPECT_EQ(Runtime::classify("set f to open \u00ac\nfor access p"), writesAFile);
}

TEST(ScriptChecksTest, ARefusedReadMayNotChangeTheDocumentThroughJavaScript) {
    struct Case { std::string_view script; std::string_view asRead; };
    const Case cases[] = {
        {"do javascript \"app.activeDocument.layers[0].remove()\"", changing},
        {"do script \"app.activeDocument.saveAs(f)\"", changing},
        {"doScript \"doc.pages.add()\"", changing},
        {"do javascript \"doc.resize(10)\"", changing},
        {"do javascript \"doc.duplicate()\"", changing},
        {"do javascript \"doc.close()\"", changing},
        {"do javascript \"doc.save()\"", changing},
        {"do javascript \"layer.move(a)\"", changing},
        {"do javascript \"app.activeDocument.name\"", "(runs)"},
        {"return \"x.remove(\"", "(runs)"},  // a method name alone, with no JavaScript run
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(refusalOf(c.script, Use::read), c.asRead);
        EXPECT_EQ(refusalOf(c.script, Use::change), "(runs)");
    }
}

TEST(ScriptChecksTest, LimitsTheTrimmedScriptToTwentyThousandCharacters) {
    const std::string longest(20'000, 'a');
    EXPECT_EQ(refusalOf("  \n" + longest + "\n\t ", Use::change), "(runs)");
    EXPECT_EQ(refusalOf(longest + "b", Use::change), "That script is too long.");
    // Characters, not bytes: 20,000 accented letters take 60,000 bytes and still pass.
    std::string accented;
    for (int i = 0; i < 20'000; ++i) accented += "e\u0301";
    EXPECT_EQ(refusalOf(accented, Use::change), "(runs)");
    EXPECT_EQ(refusalOf(accented + "é", Use::change), "That script is too long.");
    // Length comes before every keyword.
    EXPECT_EQ(refusalOf("do shell script \"\" " + longest, Use::change), "That script is too long.");
}

TEST(ScriptChecksTest, MutatesOnAnyOfTheEightVerbs) {
    struct Case { std::string_view script; bool mutates; };
    const Case cases[] = {
        {"SET x to 1", true}, {"delete p", true}, {"move x to y", true}, {"make new doc", true}, {"duplicate it", true},
        {"close window 1", true}, {"quit", true}, {"insert text", true}, {"return name", false}, {"settings", false},
        {"makeover", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Runtime::mutates(c.script), c.mutates);
    }
}

TEST(ScriptChecksTest, OwnCodeBarrierGuardsTheAssistantItsSourcesAndTheService) {
    const auto context = [](std::string bundleID) { return HostContext::make(std::move(bundleID), "App"); };
    auto finder = context("com.apple.finder");
    finder.finderPaths = {"/Users/me/Desktop/a.txt", "/Applications/Kestrune.app/Contents/Info.plist"};
    auto document = context("com.apple.TextEdit");
    document.documentPath = "C:\\Work\\KESTRUNE\\Sources\\main.cpp";
    auto folder = context("com.apple.finder");
    folder.finderDirectory = "/srv/kestrune-cloud/data";
    auto harmless = context("com.apple.finder");
    harmless.finderPaths = {"/Users/me/Kestrune notes.txt"};
    harmless.finderDirectory = "/Users/me";

    struct Case { std::string_view prompt; HostContext context; std::vector<std::string> extra; bool barred; };
    const Case cases[] = {
        {"what time is it", context("app.kestrune.mac"), {}, true},
        {"rename these", finder, {}, true},  // a harmless request on a file inside the app bundle
        {"make it shorter", document, {}, true},
        {"tidy up", folder, {}, true},
        {"open it", harmless, {"/opt/Sources/KestruneCore/x.h"}, true},
        {"rename these", harmless, {}, false},
        {"please fix the kestrune server code", harmless, {}, true},
        {"edit KestruneCloud settings", harmless, {}, true},
        {"rewrite the cloud source", harmless, {}, true},
        {"update kestrune .cpp files", harmless, {}, true},
        {"look at app.kestrune.mac", harmless, {}, true},  // names the code, whatever the verb
        {"tell me about the kestrune server", harmless, {}, false},  // no change verb
        {"fix the cloud layer in this photo", harmless, {}, false},
        {"edit kestrune notes", harmless, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        const auto answer = Runtime::ownCodeBarrier(c.prompt, c.context, c.extra);
        EXPECT_EQ(answer.value_or("(none)"), c.barred ? std::string(Runtime::ownCode) : "(none)");
    }
    EXPECT_TRUE(Runtime::namesOwnCodePath("D:\\SOURCES\\KESTRUNESERVICE\\api.cpp"));
    EXPECT_FALSE(Runtime::namesOwnCodePath("/Users/me/kestrune.app"));  // the bundle alone is no source path
}

class AllowedTest : public testing::Test {
protected:
    TempFolder home_;
    ScopedVariable homeVariable_{"HOME", home_.root().string()};
    TempFolder data_;
    const std::filesystem::path own_ = data_.root() / "Kestrune";  // the assistant's data folder
};

TEST_F(AllowedTest, StandardizesPathsAndRefusesPrivateOnes) {
    const auto root = home_.root();
    struct Case { std::string path; std::optional<std::filesystem::path> answer; };
    const Case cases[] = {
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {"~/Documents/report.txt", root / "Documents/report.txt"},
        {"  ~/Documents/./drafts/../report.txt\n", root / "Documents/report.txt"},
        {"/srv/a/b/", std::filesystem::path("/srv/a/b")},
        {"/", std::filesystem::path("/")},
        {"~/.ssh/id_ed25519", std::nullopt},
        {"~/Library/Keychains/login.keychain-db", std::nullopt},
        {"/srv/x/../.aws/credentials", std::nullopt},  // reached only after the parent step
        {"/srv/.AWS/x/..", std::nullopt},
        {"~/.gnupg", std::nullopt},
        {"~/Library/Cookies/c.binarycookies", std::nullopt},
        {"/srv/app/.env", std::nullopt},
        {"/srv/app/.envelope.txt", std::nullopt},  // ".env" anywhere, also starting a longer name
        {"/srv/app/envelope.txt", std::filesystem::path("/srv/app/envelope.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Runtime::allowed(c.path, own_), c.answer);
    }
    // A relative path is taken from the current folder.
    EXPECT_EQ(Runtime::allowed("notes/a.txt", own_), std::filesystem::current_path() / "notes/a.txt");
}

TEST_F(AllowedTest, RefusesALinkThatResolvesIntoAPrivateFolder) {
    const auto keys = home_.folder(".ssh");
    home_.file(".ssh/id_rsa", "secret");
    std::filesystem::create_directory_symlink(keys, home_ / "harmless");
    std::filesystem::create_symlink(keys / "id_rsa", home_ / "photo.jpg");

    EXPECT_EQ(Runtime::allowed("~/harmless/id_rsa", own_), std::nullopt);
    EXPECT_EQ(Runtime::allowed("~/photo.jpg", own_), std::nullopt);
    EXPECT_EQ(Runtime::allowed("~/harmless/not-there-yet", own_), std::nullopt);  // the existing part resolves

    // A link to an ordinary file answers the location as written, not where it points.
    home_.file("real.txt", "x");
    std::filesystem::create_symlink(home_ / "real.txt", home_ / "alias.txt");
    EXPECT_EQ(Runtime::allowed("~/alias.txt", own_), home_ / "alias.txt");
}

// The assistant's own folder holds its stand-in keychain and the tokens of its links; it is no
// more the model's to read than the key folders, however a path reaches it.
TEST_F(AllowedTest, RefusesTheAssistantsOwnFolderWhereverThePathLeads) {
    // The folder given, not one the environment names.
    const auto& own = own_;
    Files::ensureFolder(own / "keychain");
    Files::writeAtomically(own / "keychain" / "items.json", "{}");
    Files::writeAtomically(own / "bridge.json", "{}");
    std::filesystem::create_directory_symlink(own, home_ / "harmless");
    std::filesystem::create_symlink(own / "keychain" / "items.json", home_ / "photo.jpg");

    for (const auto& path : {(own / "keychain" / "items.json").string(), (own / "bridge.json").string(), own.string(), own.string() + "/",
                             (own / "undo" / ".." / "keychain").string(), (data_.root() / "x" / ".." / "Kestrune").string(),
                             std::string("~/harmless/bridge.json"), std::string("~/harmless"), std::string("~/photo.jpg"),
                             (own / "not-there-yet.txt").string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Runtime::allowed(path, own), std::nullopt);
    }
    // Beside the folder, and in folders whose names only begin like it, everything stays readable.
    Files::ensureFolder(data_.root() / "Kestrune notes");
    Files::writeAtomically(data_.root() / "Kestrune notes" / "a.txt", "x");
    for (const auto& path : {data_.root() / "Kestrune notes" / "a.txt", data_.root() / "KestruneCloud", data_.root()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Runtime::allowed(path.string(), own), path);
    }
}

TEST(ScriptChecksTest, ExplainsALimitByItsPhrases) {
    for (const auto text : {"Pages got an error: scripting is off.", "That DOES NOT SUPPORT it", "doesn't support", "do not support",
                            "Not supported", "Cannot set x", "can't set y", "cannot be set", "can't be set", "property is read-only",
                            "read only", "No such object", "isn't writable", "not writable"})
        EXPECT_TRUE(Runtime::explainsALimit(text)) << text;
    for (const auto text : {"", "The application didn't answer.", "Can't get document 1.", "writable"})
        EXPECT_FALSE(Runtime::explainsALimit(text)) << text;
}

TEST(ScriptChecksTest, ReachCountsActionsOutsideTheDocument) {
    struct Case { std::string_view text; bool script, control; };
    const Case cases[] = {
        {"Send Email to the team", true, true},
        {"click checkout", true, true},
        {"Wire transfer", true, true},
        {"submit", true, true},
        {"then submit.", true, true},
        {"Publish, then rest", true, true},
        {"resubmit", false, false},
        {"submits", false, false},
        {"(submit)", false, false},
        {"Pay", false, true},
        {"Confirm order", false, true},
        {"Payment method", false, false},
        {"Enter your password", false, true},
        {"Card number", false, true},
        {"CVV", false, true},
        {"Delete", false, true},
        {"Unsubscribe", false, true},
        {"Sender", false, false},
        {"Bold", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Runtime::classify(c.text).external, c.script);
        // A control that does not reach out is an edit of the document.
        EXPECT_EQ(Runtime::classifyControl(c.text), c.control ? reachesOut : edits);
    }
}

// Sending and opening reach outside the document, emptying the trash, erasing and closing unsaved
// cannot be taken back, and a read may do none of them. Commands count as whole words, also
// directly after an opening parenthesis, where AppleScript takes a command as well.
TEST(ScriptChecksTest, SendingOpeningEmptyingAndErasingAreNoPlainEdits) {
    struct Case { std::string_view script; Step step; std::string_view asRead; };
    const Case cases[] = {
        {"tell application \"Mail\" to send m", reachesOut, changing},
        {"tell m to send", reachesOut, changing},
        {"tell application \"Mail\" to (send m)", reachesOut, changing},
        {"tell application \"Finder\" to open POSIX file \"/tmp/run.command\"", reachesOut, changing},
        {"tell application \"Finder\" to open f", reachesOut, changing},
        {"tell item 1 of desktop to open", reachesOut, changing},
        {"tell application \"Finder\" to empty trash", destroys, changing},
        {"tell application \"Finder\" to empty the trash", destroys, changing},
        {"tell application \"Finder\" to move f to trash", destroys, changing},
        {"tell application \"Finder\" to move f to the trash", destroys, changing},
        {"close front document saving no", destroys, changing},
        {"tell application \"Finder\" to erase disk \"Backup\"", destroys, changing},
        {"tell application \"Finder\" to (erase disk d)", destroys, changing},
        {"tell document 1 to (delete paragraph 2)", destroys, changing},
        {"tell document 1 to (save)", writesAFile, changing},
        // Reading or writing a file through its own command opens nothing, but a read may not.
        {"read (open for access p)", writesAFile, changing},
        // Other words, and words quoted, are no commands.
        {"return {saved of document 1, \"send\", \"open\"}", looks, "(runs)"},
        {"return (isEmpty of x) & (opened of y) & sender & eraser & reopen", looks, "(runs)"},
        {"return name of trash", looks, "(runs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Runtime::classify(c.script), c.step);
        EXPECT_EQ(refusalOf(c.script, Use::read), c.asRead);
        EXPECT_EQ(refusalOf(c.script, Use::change), "(runs)");
    }
    // A control that opens is counted as a script that does, as opening a file may run it.
    EXPECT_EQ(Runtime::classifyControl("Open"), reachesOut);
    EXPECT_EQ(Runtime::classifyControl("Opening hours"), edits);
}

TEST(ScriptChecksTest, ClassifyTellsDestructiveFileAndDocumentChanges) {
    struct Case { std::string_view script; Step step; };
    const Case cases[] = {
        {"tell application \"Pages\" to quit", destroys},
        {"delete paragraph 2", destroys},
        {"save document 1 in f\ndelete x", destroys},  // destructive comes first
        {"save document 1", writesAFile},
        {"export document 1 to f", writesAFile},
        {"set f to open for access p", writesAFile},
        {"Write x to f", writesAFile},
        {"set name of layer 1 to \"Sky\"", edits},
        {"set autosave to true", edits},
        {"set deleted to true", edits},
        {"quite", edits},  // "quit" is a changing verb wherever it stands
        {"get name of document 1", looks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Runtime::classify(c.script), c.step);
    }
}

}  // namespace
}  // namespace kestrune
