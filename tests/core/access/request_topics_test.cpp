#include "core/access/request_topics.h"

#include "fakes/fake_process_runner.h"
#include "fakes/fake_workspace.h"
#include "fakes/temp_folder.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using SoftwareBrief::DictionaryModel;
using SoftwareBrief::ScriptClass;
using SoftwareBrief::ScriptProperty;
using SoftwareBrief::WriteRoute;
using Words = std::vector<std::string>;

// The score of one name against the topics, in a model that holds that name alone.
int rank(std::string_view name, const Words& topics) {
    const DictionaryModel model({}, {{std::string(name), true, ""}});
    return SoftwareBrief::ranks(model, topics)[model.indexName(0)];
}

// Whether a topic names one of the classes outright, in a model of those classes alone.
bool hasExactClass(const std::vector<ScriptClass>& classes, const Words& topics) {
    const DictionaryModel model(classes, {});
    return SoftwareBrief::hasExactClass(model, SoftwareBrief::ranks(model, topics));
}

TEST(RequestTopicsTest, FindsTopicsAndContentTopics) {
    struct Case { std::string_view request; Words topics, content; };
    const Case cases[] = {
        {"Make the page title bold", {"page", "title", "bold"}, {"title", "bold"}},
        // "items" goes as its singular is a container.
        {"Rename the selected items in my app", {"rename", "selected", "items"}, {"rename", "selected"}},
        // The crude singulars "nam" and "fil" are no containers, so both stay.
        {"Set the names of my files", {"names", "files"}, {"names", "files"}},
        {"Check the layers", {"check", "layers"}, {"layers"}},
        {"Fix it", {"fix"}, {}},
        {"Fixes, fixes: FIXES!", {"fixes"}, {"fixes"}},  // repair words are compared whole
        {"Make it 50% larger—Größe, größe", {"larger", "größe"}, {"larger", "größe"}},
        {"entire window across every object", {"entire", "window", "across", "every", "object"}, {"every"}},
        {"", {}, {}},
        {"!!! ?? ..", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(SoftwareBrief::topics(c.request), c.topics);
        EXPECT_EQ(SoftwareBrief::contentTopics(c.request), c.content);
    }
}

TEST(RequestTopicsTest, MakesSingularsAndSpotsNoise) {
    const std::pair<std::string_view, std::string_view> singulars[] = {
        {"properties", "property"}, {"boxes", "box"}, {"names", "nam"}, {"files", "fil"}, {"fonts", "font"},
        {"class", "class"}, {"bus", "bus"}, {"yes", "yes"}, {"ties", "tie"}, {"ies", "ies"}, {"Layers", "layer"}, {"s", "s"},
    };
    for (const auto& [word, singular] : singulars) EXPECT_EQ(SoftwareBrief::singular(word), singular) << word;

    const std::pair<std::string_view, bool> names[] = {
        {"default font", true}, {"key mapping", true}, {"optional text", true}, {"Print Preset", true}, {"preferred", false}, {"font", false},
    };
    for (const auto& [name, noisy] : names) EXPECT_EQ(SoftwareBrief::noise(name), noisy) << name;
    EXPECT_EQ(SoftwareBrief::terms("Point Size, of-the text"), (Words{"point", "size", "of", "the", "text"}));
}

TEST(RequestTopicsTest, RanksNamesByHowManyWordsTheyHave) {
    struct Case { std::string_view name; Words topics; int score; };
    const Case cases[] = {
        {"font", {"fonts"}, 4},
        {"Name", {"name"}, 4},
        {"name", {"names"}, 0},  // "names" makes "nam", which names nothing
        {"font size", {"size"}, 3},
        {"fill color type", {"color", "fill"}, 3},
        {"point size of the text", {"size"}, 1},
        {"point size of the text", {"size", "point"}, 1},
        {"fontsize", {"size"}, 0},  // a topic never matches part of a word
        {"", {"size"}, 0},
        {"size", {}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(rank(c.name, c.topics), c.score) << c.name;

    const std::vector<ScriptClass> layers{{"layer", "layers", "", {}, {}}};
    const std::vector<ScriptClass> frames{{"text frame", "text frames", "", {}, {}}};
    const std::vector<ScriptClass> pluralOnly{{"photo item", "photos", "", {}, {}}};
    EXPECT_TRUE(hasExactClass(layers, {"layers"}));
    EXPECT_TRUE(hasExactClass(layers, {"layer"}));
    EXPECT_FALSE(hasExactClass(frames, {"text", "frame", "frames"}));
    EXPECT_TRUE(hasExactClass(pluralOnly, {"photos"}));
    EXPECT_FALSE(hasExactClass(layers, {}));
}

TEST(RequestTopicsTest, DecidesTheWriteRoute) {
    const std::vector<ScriptClass> model{{"layer", "layers", "", {}, {{"opacity", false, "real"}}}};
    const std::vector<ScriptProperty> index{
        {"opacity", false, "real"},      // a one-word name, read-only
        {"blend mode", true, ""},        // two words, writable
        {"fill color", false, ""},       // two words, read-only
        {"stroke color", false, ""},
        {"name of the owning story", true, ""},  // four or more words only ever score 1
    };
    struct Case { std::string_view request; WriteRoute route; };
    const Case cases[] = {
        {"Hide the layers", WriteRoute::writable},               // a one-word class named: writable whatever its properties
        {"Set the opacity and blend", WriteRoute::readOnly},     // the one-word property decides over the writable phrase
        {"Change the fill and stroke", WriteRoute::readOnly},    // only read-only phrases
        {"Change the fill and the blend", WriteRoute::unknown},  // one writable phrase leaves it open
        {"Rename the owning story", WriteRoute::unknown},        // a score of 1 never decides
        {"Make it rounder", WriteRoute::unknown},                // nothing named
        {"Fix it", WriteRoute::unknown},                         // no content topic
    };
    for (const auto& c : cases) EXPECT_EQ(SoftwareBrief::writeRoute(DictionaryModel(model, index), c.request), c.route) << c.request;

    const std::string text = R"(<class name="layer" plural="layers"><property name="opacity" access="r"/></class><property name="blend mode"/>)";
    EXPECT_EQ(SoftwareBrief::writeRouteIn(text, "Set the opacity"), WriteRoute::readOnly);
    EXPECT_FALSE(SoftwareBrief::scriptCanWriteIn(text, "Set the opacity"));
    EXPECT_TRUE(SoftwareBrief::scriptCanWriteIn(text, "Hide the layers"));
}

TEST(RequestTopicsTest, AnswersForAnApplicationThroughItsDictionary) {
    TempFolder folder;
    FakeWorkspace workspace;
    FakeProcessRunner processes;
    folder.file("Photos.app/Contents/Resources/Photos.sdef",
                R"(<dictionary><class name="album" plural="albums"><property name="title" access="r"/></class></dictionary>)");
    workspace.install("com.example.topics.photos", folder / "Photos.app");

    EXPECT_EQ(SoftwareBrief::writeRoute("com.example.topics.photos", "Retitle it: title", workspace, processes), WriteRoute::readOnly);
    EXPECT_EQ(SoftwareBrief::writeRoute("com.example.topics.photos", "Sort the albums", workspace, processes), WriteRoute::writable);
    EXPECT_FALSE(SoftwareBrief::scriptCanWrite("com.example.topics.photos", "Change the title", workspace, processes));

    // Without a dictionary nothing can be told, and nothing stands in a script's way.
    EXPECT_EQ(SoftwareBrief::writeRoute("com.example.topics.none", "Sort the albums", workspace, processes), WriteRoute::unknown);
    EXPECT_TRUE(SoftwareBrief::scriptCanWrite("com.example.topics.none", "Change the title", workspace, processes));
    EXPECT_TRUE(processes.requests().empty());
}

}  // namespace
}  // namespace kestrune
