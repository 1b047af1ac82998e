#include "core/access/script_dictionary.h"

#include "core/access/dictionary_model.h"
#include "core/model/tool_result_snippets.h"

#include "platform/kestrune_error.h"
#include "platform/process_runner.h"
#include "platform/text.h"

#include "script_records_print.h"

#include "fakes/fake_process_runner.h"
#include "fakes/fake_workspace.h"
#include "fakes/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using SoftwareBrief::ScriptClass;
using SoftwareBrief::ScriptProperty;

// The caches live for the process, so each test names applications of its own.
std::string bundleFor(std::string_view test) {
    return "com.example.dictionary." + std::string(test);
}

TEST(ScriptDictionaryTest, IndexesEachPropertyNameOnceInFinderOrder) {
    const std::string text = R"(<dictionary><suite name="S">
<class name="frame"><property name="label 10" access="r" type="text"/><property name="label 2"/>
<property name="Alpha" access="rw" type="real"/></class>
<class name="page"><property name="label 2" access="r" type="integer"/><property name = "spaced" access = "r"/>
<property name="beta" access="w"/><property nameless="x"/></class>
<record-type name="point"><property name="alpha" access="r"/></record-type>
<property name="open)";
    const std::vector<ScriptProperty> expected{
        {"Alpha", true, "real"},    // letter case alone keeps the document's order
        {"alpha", false, ""},       // the record's property is indexed too
        {"beta", true, ""},
        {"label 2", true, ""},      // the first occurrence wins: no access attribute is writable
        {"label 10", false, "text"},
    };
    EXPECT_EQ(SoftwareBrief::properties(text), expected);
    EXPECT_TRUE(SoftwareBrief::properties("").empty());
    EXPECT_TRUE(SoftwareBrief::classes("").empty());
}

TEST(ScriptDictionaryTest, ReadsClassesShallowlyInDocumentOrder) {
    const std::string text = R"(<dictionary>
<class name="document" plural="documents"><element type="page"/><element type="page"/><element type="story"/>
  <property name="name" access="rw" type="text"/><property name="modified" access="r" type="boolean"/><property name="name" access="r"/>
</class>
<class name="secret" hidden="yes"><property name="key"/></class>
<class name="shown" hidden="no" inherits="item"></class>
<class code="anon"><property name="lost"/></class>
<class-extension extends="application"><property name="extra"/></class-extension>
<class name="swallowed"><property name="inner"/></class>
<class name="empty" />
<class name="next"><property name="taken"/></class>
<class name="document"><element type="frame"/></class>
<class name="cut off"><property name="partial"/>)";
    const std::vector<ScriptClass> expected{
        {"document", "documents", "", {"page", "story"}, {{"name", true, "text"}, {"modified", false, "boolean"}}},
        {"shown", "", "item", {}, {}},
        // The empty element runs to the next closing class tag and takes "next"'s body with it.
        {"empty", "", "", {}, {{"taken", true, ""}}},
        {"document", "", "", {"frame"}, {}},
    };
    EXPECT_EQ(SoftwareBrief::classes(text), expected);
    // The index still holds every complete property tag, the hidden and cut-off classes' too.
    const auto index = SoftwareBrief::properties(text);
    for (const auto* name : {"key", "lost", "extra", "inner", "partial"})
        EXPECT_TRUE(std::any_of(index.begin(), index.end(), [&](const ScriptProperty& p) { return p.name == name; })) << name;
}

TEST(ScriptDictionaryTest, TakesATagNameOnlyWhereItEndsAsAWord) {
    struct Case { std::string_view text; std::size_t classes, properties; };
    const Case cases[] = {
        {"<class name=\"a\"><property name=\"p\"/></class>", 1, 1},
        {"<class\n\tname=\"a\"><property\nname=\"p\"/></class>", 1, 1},
        {"<class-x name=\"a\"><property-x name=\"p\"/></class>", 1, 1},  // a hyphen ends a word
        {"<classes name=\"a\"><properties name=\"p\"/></class>", 0, 0},
        {"<class_x name=\"a\"><property_x name=\"p\"/></class>", 0, 0},
        {"<class\u00e9 name=\"a\"><property\u00e9 name=\"p\"/></class>", 0, 0},
        {"<class\u00a0name=\"a\"><property\u00a0name=\"p\"/></class>", 1, 1},  // a no-break space is no word character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SoftwareBrief::classes(c.text).size(), c.classes);
        EXPECT_EQ(SoftwareBrief::properties(c.text).size(), c.properties);
    }
}

TEST(ScriptDictionaryTest, ParsesTagsWithoutClosingBracketsInLinearTime) {
    // Thousands of openings with no ">" after them, as a damaged file may hold: nothing is read,
    // and the scan ends instead of searching the rest of the text from every opening.
    std::string text = R"(<class name="kept"><property name="p"/></class>)";
    for (int i = 0; i < 100'000; ++i) text += "<class <property <element ";
    EXPECT_EQ(SoftwareBrief::classes(text).size(), 1u);
    EXPECT_EQ(SoftwareBrief::properties(text).size(), 1u);
    EXPECT_TRUE(SoftwareBrief::elementTypes(text).empty());
}

class DictionaryReaderTest : public testing::Test {
protected:
    // An application bundle "<name>.app" with the given files in Contents/Resources.
    std::filesystem::path bundle(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string_view>> resources = {}) {
        const auto location = folder_.folder(std::string(name) + ".app");
        folder_.folder(std::string(name) + ".app/Contents/Resources");
        for (const auto& [file, bytes] : resources) folder_.file(std::string(name) + ".app/Contents/Resources/" + std::string(file), bytes);
        return location;
    }
    // A tool that writes `output` to the file it was given and answers as stopped when asked.
    void toolWrites(std::string output, bool stopped = false) {
        processes_.tool([this, output = std::move(output), stopped](const ProcessRequest& request) {
            if (request.outputFile) {
                struct stat status {};
                if (::stat(request.outputFile->c_str(), &status) == 0) outputModes_.push_back(status.st_mode & 0777);
                std::ofstream(*request.outputFile, std::ios::binary | std::ios::trunc) << output;
            }
            ProcessOutcome outcome;
            outcome.timedOut = stopped;
            return outcome;
        });
    }

    TempFolder folder_;
    FakeWorkspace workspace_;
    FakeProcessRunner processes_;
    std::vector<unsigned> outputModes_;
};

TEST_F(DictionaryReaderTest, PrefersTheBundlesOwnSdefAndNeverStartsTheTool) {
    const std::string pages = R"(<dictionary><class name="paragraph"/></dictionary>)";
    const auto id = bundleFor("bundled");
    workspace_.install(id, bundle("Pages", {{"Other.sdef", "<dictionary>other</dictionary>"}, {"pages.sdef", pages}, {"Pages.SDEF", "upper"}}));
    EXPECT_EQ(SoftwareBrief::dictionary(id, workspace_, processes_), pages);
    EXPECT_TRUE(SoftwareBrief::hasDictionary(id, workspace_, processes_));
    EXPECT_TRUE(processes_.requests().empty());

    // Without one named as the bundle, the only .sdef there is taken; an empty one counts as none.
    EXPECT_EQ(SoftwareBrief::bundledSdef(bundle("Keynote", {{"Scripting.sdef", "<class name=\"slide\">"}, {"notes.txt", "x"}})),
              "<class name=\"slide\">");
    EXPECT_EQ(SoftwareBrief::bundledSdef(bundle("Numbers", {{"Numbers.sdef", ""}})), std::nullopt);
    EXPECT_EQ(SoftwareBrief::bundledSdef(bundle("Empty")), std::nullopt);
    EXPECT_EQ(SoftwareBrief::bundledSdef(folder_ / "Missing.app"), std::nullopt);
    EXPECT_EQ(SoftwareBrief::bundledSdef(bundle("Latin", {{"Latin.sdef", "<class name=\"caf\xE9\">"}})), std::nullopt);
}

TEST_F(DictionaryReaderTest, RunsTheToolIntoAPrivateFileThatIsRemovedAfterwards) {
    const auto location = bundle("Mail");
    toolWrites(R"(<dictionary><class name="message"><property name="subject" access="r"/></class></dictionary>)");
    EXPECT_EQ(SoftwareBrief::sdef(location, processes_), R"(<dictionary><class name="message"><property name="subject" access="r"/></class></dictionary>)");
    const auto requests = processes_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].executable, "/usr/bin/sdef");
    EXPECT_EQ(requests[0].arguments, std::vector<std::string>{location.string()});
    EXPECT_EQ(requests[0].timeout, std::chrono::seconds(8));
    ASSERT_TRUE(requests[0].outputFile);
    EXPECT_TRUE(requests[0].outputFile->filename().string().starts_with("kestrune-sdef-"));
    EXPECT_EQ(requests[0].outputFile->extension(), ".xml");
    EXPECT_EQ(outputModes_, std::vector<unsigned>{0600});
    EXPECT_FALSE(std::filesystem::exists(*requests[0].outputFile));

    // Output with neither tag, output that is not UTF-8 and a tool that cannot start give none,
    // and the file goes on those paths too.
    for (const std::string output : {"sdef: no scripting dictionary", "<dictionary>\xFF"}) {
        toolWrites(output);
        EXPECT_EQ(SoftwareBrief::sdef(location, processes_), std::nullopt) << output;
    }
    processes_.tool([](const ProcessRequest&) -> ProcessOutcome { throw KestruneError("Kestrune couldn't start sdef: No such file or directory."); });
    EXPECT_EQ(SoftwareBrief::sdef(location, processes_), std::nullopt);
    for (const auto& request : processes_.requests()) EXPECT_FALSE(std::filesystem::exists(*request.outputFile));

    // On this system the tool is absent: the real runner cannot start it, so there is no dictionary.
    if (!std::filesystem::exists("/usr/bin/sdef")) {
        SystemProcessRunner system;
        EXPECT_EQ(SoftwareBrief::sdef(location, system), std::nullopt);
    }
}

TEST_F(DictionaryReaderTest, KeepsWhatAStoppedToolWroteUpToItsLastCompleteTag) {
    const auto id = bundleFor("stopped");
    workspace_.install(id, bundle("Slow"));
    toolWrites(R"(<dictionary><class name="a" plural="as"><property name="p" access="r"/></class><class name="b"><property name="q"/><prop)",
               true);
    EXPECT_EQ(SoftwareBrief::cachedClasses(id, workspace_, processes_), (std::vector<ScriptClass>{{"a", "as", "", {}, {{"p", false, ""}}}}));
    EXPECT_EQ(SoftwareBrief::indexedProperties(id, workspace_, processes_), (std::vector<ScriptProperty>{{"p", false, ""}, {"q", true, ""}}));
    // The model behind both lists is built once with the read and shared from then on.
    const auto model = SoftwareBrief::cachedModel(id, workspace_, processes_);
    EXPECT_EQ(model, SoftwareBrief::cachedModel(id, workspace_, processes_));
    EXPECT_EQ(model->classes(), SoftwareBrief::cachedClasses(id, workspace_, processes_));
    EXPECT_EQ(processes_.requests().size(), 1u);
}

TEST_F(DictionaryReaderTest, RemembersAMissingApplicationForTheProcess) {
    const auto id = bundleFor("missing");
    EXPECT_EQ(SoftwareBrief::dictionary(id, workspace_, processes_), std::nullopt);
    // Installed later, it keeps the first answer; nothing is read again.
    workspace_.install(id, bundle("Late", {{"Late.sdef", "<dictionary><class name=\"x\"></class>"}}));
    EXPECT_EQ(SoftwareBrief::dictionary(id, workspace_, processes_), std::nullopt);
    EXPECT_TRUE(SoftwareBrief::cachedClasses(id, workspace_, processes_).empty());
    EXPECT_TRUE(SoftwareBrief::indexedProperties(id, workspace_, processes_).empty());
    EXPECT_FALSE(SoftwareBrief::hasDictionary(id, workspace_, processes_));
    EXPECT_EQ(SoftwareBrief::lookup(id, "x", workspace_, processes_), "This application has no scripting dictionary Kestrune can read.");
    EXPECT_FALSE(SoftwareBrief::exposes(id, "x", workspace_, processes_));
    EXPECT_TRUE(processes_.requests().empty());
}

TEST_F(DictionaryReaderTest, LoadsANewApplicationOnceForThreadsThatAskTogether) {
    const auto id = bundleFor("together");
    workspace_.install(id, bundle("Busy"));
    std::atomic<int> runs = 0;
    std::atomic<bool> go = false;
    processes_.tool([&](const ProcessRequest& request) {
        ++runs;
        // A slow tool widens the window in which the other threads arrive and wait; the counts
        // below hold however the threads happen to interleave.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ofstream(*request.outputFile) << R"(<dictionary><class name="track"></class></dictionary>)";
        return ProcessOutcome{};
    });
    std::vector<std::optional<std::string>> answers(4);
    std::vector<std::thread> threads;
    for (auto& answer : answers)
        threads.emplace_back([&, &answer = answer] {
            while (!go) std::this_thread::yield();
            answer = SoftwareBrief::dictionary(id, workspace_, processes_);
        });
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(runs, 1);
    for (const auto& answer : answers) EXPECT_EQ(answer, R"(<dictionary><class name="track"></class></dictionary>)");
}

TEST_F(DictionaryReaderTest, WarmsInTheBackgroundAndTheFirstCallerFindsTheSameLoad) {
    const auto id = bundleFor("warm");
    workspace_.install(id, bundle("Warm", {{"Warm.sdef", "<dictionary><class name=\"w\"></class>"}}));
    SoftwareBrief::warm("  " + id + "\n", workspace_, processes_);
    SoftwareBrief::warm(" \t", workspace_, processes_);  // nothing to warm
    EXPECT_EQ(SoftwareBrief::dictionary(id, workspace_, processes_), "<dictionary><class name=\"w\"></class>");
    EXPECT_EQ(SoftwareBrief::cachedClasses(id, workspace_, processes_).size(), 1u);
}

TEST_F(DictionaryReaderTest, LooksUpATopicAndFallsBackToItsLongestWord) {
    const auto id = bundleFor("lookup");
    std::string text = "<dictionary><command name=\"export\" description=\"Export the document as a PDF.\"/>\n" + std::string(300, 'z') + "\n";
    for (int i = 0; i < 10; ++i) text += "<property name=\"swatch " + std::to_string(i) + "\"/>" + std::string(700, 'z') + "\n";
    workspace_.install(id, bundle("Look", {{"Look.sdef", text}}));
    const auto exported = Runtime::snippets(text, "export");
    ASSERT_FALSE(exported.empty());
    struct Case { std::string_view topic; std::string answer; };
    const Case cases[] = {
        {" \n", "Say which object or command to look up."},
        {"\texport ", exported},
        {"the export", exported},  // no excerpt as a whole: its longest word is looked up
        {"make frobnicate", "Nothing in the scripting dictionary matches make frobnicate."},
    };
    for (const auto& c : cases) EXPECT_EQ(SoftwareBrief::lookup(id, c.topic, workspace_, processes_), c.answer) << c.topic;

    // Eight places far apart give more than 4,000 characters of excerpts: the answer is cut.
    ASSERT_GT(Text::count(Runtime::snippets(text, "swatch")), 4000u);
    const auto many = SoftwareBrief::lookup(id, "swatch", workspace_, processes_);
    EXPECT_EQ(Text::count(many), 4001u);
    EXPECT_TRUE(many.ends_with("…"));
}

TEST_F(DictionaryReaderTest, ExposesANameOnlyWhenItMatchesWhole) {
    const auto id = bundleFor("exposes");
    workspace_.install(id, bundle("Names", {{"Names.sdef", "<dictionary><command name=\"duplicate\"/><class name=\"Text Frame\"/>"}}));
    struct Case { std::string_view command; bool exposed; };
    const Case cases[] = {{"DUPLICATE", true}, {" text frame\n", true}, {"dup", false}, {"duplicated", false}, {"  ", false}};
    for (const auto& c : cases) EXPECT_EQ(SoftwareBrief::exposes(id, c.command, workspace_, processes_), c.exposed) << c.command;
}

}  // namespace
}  // namespace kestrune
