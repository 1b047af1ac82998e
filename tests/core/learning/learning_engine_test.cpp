/*
 * Checks the static functions of LearningEngine against real files on disk: one keeps a studio
 * note, one looks up a skill candidate, one reads execution traces and one names the folder they
 * share. Each test puts JSON in a temporary folder, or lets the engine write it, and compares the
 * result or the exact file text. The files are the only state carried from call to call, so the
 * order of calls within a test matters. The first three tests pass a folder explicitly; the last
 * two pass nullopt, which makes the result depend on the process environment.
 */
#include "core/learning/learning_engine.h"

#include "core/learning/learning_files.h"
#include "platform/files.h"

#include "fakes/scoped_variable.h"
#include "fakes/temp_data_home.h"
#include "fakes/temp_folder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace kestrune {
namespace {

// The braces fill the fields by position, and operation comes before bundleID there, the reverse
// of the parameters. Both are strings, so a mix-up would still compile.
SkillCandidate candidateOf(std::string bundleID, std::string operation, std::string rung) {
    return {std::move(operation), std::move(bundleID), "Pages", std::move(rung), "experimental", 1};
}

// Builds the exact text expected on disk: dump() without an indent is compact, so one note "A"
// gives [{"text":"A"}], and any added space or key would fail the comparison.
std::string notesOf(const std::vector<std::string>& texts) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& text : texts) array.push_back({{"text", text}});
    return array.dump();
}

TEST(LearningEngineTest, RemembersOnlyTheLatestNoteTrimmed) {
    TempFolder folder;
    const auto learning = folder / "Kestrune";
    // The last value is a no-break space and a line separator, so trimming ASCII white space alone
    // would not pass.
    for (const auto* blank : {"", "   ", " \n\t\r\n ", "\u00A0\u2028"}) {
        LearningEngine::rememberStudio(blank, learning);
        EXPECT_FALSE(std::filesystem::exists(learning)) << "a blank note makes not even the folder";
    }

    LearningEngine::rememberStudio("  Chapter 3 is the draft\n", learning);
    EXPECT_EQ(Files::read(learning / "workspace.json"), notesOf({"Chapter 3 is the draft"}));
    LearningEngine::rememberStudio("Use the house style", learning);
    EXPECT_EQ(Files::read(learning / "workspace.json"), notesOf({"Use the house style"}));
    LearningEngine::rememberStudio("\n", learning);
    EXPECT_EQ(Files::read(learning / "workspace.json"), notesOf({"Use the house style"}));  // a blank note changes nothing

    // A notes file that does not decode is kept aside, not written over.
    folder.file("Kestrune/workspace.json", R"([{"text":null}])");
    // The stored text is valid JSON, but null is not a string, so it fails on type rather than on
    // syntax.
    LearningEngine::rememberStudio("Again", learning);
    EXPECT_EQ(Files::read(learning / "workspace.json"), notesOf({"Again"}));
    // Two entries are the new workspace.json and the file set aside. The count also shows that the
    // earlier writes left nothing extra behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(learning), std::filesystem::directory_iterator()), 2);
}

TEST(LearningEngineTest, FindsTheFirstCandidateUnderCanonicalEquivalence) {
    // The same visible name in different bytes: the accented letter is C3 A9 when composed, and 65
    // CC 81 when decomposed. A plain string comparison would call them different.
    const std::string composed = "com.example.caf\u00E9", decomposed = "com.example.cafe\u0301";
    TempFolder folder;
    folder.file("candidates.json", nlohmann::ordered_json(std::vector{
                                                             candidateOf("com.apple.iWork.Pages", "RENAME", "scripting"),
                                                             candidateOf("com.apple.iWork.Pages", "STYLE", "accessibility"),
                                                             candidateOf("com.apple.iWork.Pages", "STYLE", "scripting"),
                                                             candidateOf(composed, "STYLE", "file"),
                                                             candidateOf("com.example.app", "R\u00C9SUM\u00C9", "file"),
                                                         })
                                           .dump());
    struct Case {
        std::string bundleID, operation;
        // The rung tells the two Pages STYLE entries apart; nullopt means no candidate is
        // expected.
        std::optional<std::string> rung;             // of the candidate found
    };
    const Case cases[] = {
        {"com.apple.iWork.Pages", "STYLE", "accessibility"},  // the first of two in file order
        {"com.apple.iWork.Pages", "RENAME", "scripting"},
        {"com.apple.iwork.pages", "STYLE", std::nullopt},     // letter case is never folded
        {"com.apple.iWork.Pages", "style", std::nullopt},
        {" com.apple.iWork.Pages", "STYLE", std::nullopt},    // nor is white space trimmed
        {"com.apple.iWork.Pages", "MOVE", std::nullopt},
        {composed, "STYLE", "file"},
        {decomposed, "STYLE", "file"},                        // either spelling of the accent finds it
        {"com.example.app", "RE\u0301SUME\u0301", "file"},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleID + " " + c.operation);
        const auto found = LearningEngine::candidate(c.bundleID, c.operation, folder.root());
        EXPECT_EQ(found ? std::optional(found->rung) : std::nullopt, c.rung);
    }

    // A missing or undecodable file has no candidates.
    TempFolder empty;
    EXPECT_EQ(LearningEngine::candidate("com.apple.iWork.Pages", "STYLE", empty.root()), std::nullopt);
    // Both lookup keys match here, but the other fields are absent, so the entry cannot be decoded
    // and is not returned in part.
    empty.file("candidates.json", R"([{"operation":"STYLE","bundleID":"com.apple.iWork.Pages"}])");
    EXPECT_EQ(LearningEngine::candidate("com.apple.iWork.Pages", "STYLE", empty.root()), std::nullopt);
}

TEST(LearningEngineTest, TracesAreReadAsStoredAndNothingIsCreated) {
    TempFolder folder;
    const auto missing = folder / "Kestrune";
    EXPECT_TRUE(LearningEngine::traces(missing).empty());
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(LearningEngine::traces(folder.root()).empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.root()));

    // The two traces differ in every field, and each braced list is filled in one and empty in the
    // other, so a field lost on the way through JSON would change at least one of them.
    const std::vector<ExecutionTrace> stored{
        {"STYLE", "Pages", "com.apple.iWork.Pages", "scripting", {"execute_script", "press"}, {}, 0, "passed", 900, 2, 1, false},
        {"RENAME", "Finder", "com.apple.finder", "discover", {}, {"failed"}, 1, "failed", 0, 0, 0, true},
    };
    folder.file("traces.json", nlohmann::ordered_json(stored).dump());
    EXPECT_EQ(LearningEngine::traces(folder.root()), stored);
}

TEST(LearningEngineTest, TheDefaultFolderIsTheAssistantsFolder) {
    TempDataHome home;
    EXPECT_EQ(LearningEngine::folder(std::nullopt), home.assistantFolder());
    EXPECT_FALSE(std::filesystem::exists(home.assistantFolder()));  // naming the folder makes nothing
    EXPECT_EQ(LearningEngine::folder(home.root() / "elsewhere"), home.root() / "elsewhere");

    // The folder did not exist until now; the write itself has to create it.
    LearningEngine::rememberStudio("Proofs go to Ann", std::nullopt);
    EXPECT_EQ(Files::read(home.assistantFolder() / "workspace.json"), notesOf({"Proofs go to Ann"}));
}

TEST(LearningEngineTest, NoFolderAtAllMeansNothingIsKept) {
    // With no data home and no home, the data folder would hang off the current folder; when that
    // is gone there is no folder to name.
    const auto start = std::filesystem::current_path();
    TempFolder gone;
    const auto cwd = gone.folder("cwd");
    // The order matters: start is read while the current folder still has a path, and the process
    // enters cwd before it is removed. If chdir failed, the current folder would still exist and
    // the checks below would prove nothing, so the test stops here.
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    std::filesystem::remove(cwd);
    {
        ScopedVariable dataHome("XDG_DATA_HOME", std::nullopt);
        ScopedVariable home("HOME", std::nullopt);
        EXPECT_EQ(LearningEngine::folder(std::nullopt), std::nullopt);
        // There is nowhere to write, so the call must simply return; an exception would fail the
        // test.
        LearningEngine::rememberStudio("Proofs go to Ann", std::nullopt);
    }
    // The current folder belongs to the whole process, so later tests need it back.
    std::filesystem::current_path(start);
    EXPECT_TRUE(std::filesystem::is_empty(gone.root()));
}

}  // namespace
}  // namespace kestrune
