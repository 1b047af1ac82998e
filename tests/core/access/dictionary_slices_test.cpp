#include "core/access/dictionary_slices.h"
#include "core/access/request_topics.h"

#include "platform/text.h"

#include "script_records_print.h"

#include "fakes/fake_process_runner.h"
#include "fakes/fake_workspace.h"
#include "fakes/generated_dictionary.h"
#include "fakes/golden.h"
#include "fakes/repeated_text.h"
#include "fakes/temp_folder.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using SoftwareBrief::DictionaryModel;
using SoftwareBrief::ScriptClass;
using SoftwareBrief::ScriptProperty;

// A small layout application's dictionary: a document of pages, text frames and paragraph styles.
constexpr std::string_view layoutDictionary = R"(<?xml version="1.0" encoding="UTF-8"?>
<dictionary title="Layout">
<suite name="Layout Suite" code="layt">
  <class name="document" plural="documents" code="docu">
    <element type="page"/><element type="text frame"/><element type="paragraph style"/>
    <property name="name" code="pnam" access="rw" type="text"/>
    <property name="modified" code="imod" access="r" type="boolean"/>
  </class>
  <class name="text frame" plural="text frames" code="txtf" inherits="page item">
    <element type="paragraph"/>
    <property name="contents" code="pcnt" access="rw" type="text"/>
    <property name="fill color" code="flcl" access="rw" type="color"/>
    <property name="stroke weight" code="stwt" access="rw" type="real"/>
  </class>
  <class name="paragraph" plural="paragraphs" code="cpar">
    <property name="point size" code="ptsz" access="rw" type="real"/>
    <property name="font" code="font" access="rw" type="text"/>
    <property name="justification" code="just" access="rw"/>
  </class>
  <class name="page" plural="pages" code="page">
    <element type="text frame"/>
    <property name="name" code="pnam" access="rw" type="text"/>
  </class>
</suite>
</dictionary>)";

TEST(DictionarySlicesTest, CutsTheWorkedLayoutDictionary) {
    struct Case { std::string_view request; std::string surface, capabilities; };
    const std::string noMatch = "Capabilities: no matching property in the scripting dictionary.";
    const std::string frameLine = "text frame. plural text frames. inherits page item. element of document. contents: writable, type text";
    const Case cases[] = {
        // text frame scores 3, +1 for contents, +2 as a page item, +2 as the document's element;
        // contents needs no line of its own, its class line shows it.
        {"Change the contents of the text frame on this page", frameLine, "Capabilities:\n" + frameLine},
        {"Set the document name", "name: writable, type text. On page, document", "Capabilities:\nname: writable, type text. On page, document"},
        {"Make the paragraph font bigger", "paragraph. plural paragraphs. font: writable, type text",
         "Capabilities:\nparagraph. plural paragraphs. font: writable, type text"},
        // Neither a one-word property nor a one-word class is named.
        {"Change the fill color of the text frames", "", noMatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(SoftwareBrief::surfaceIn(layoutDictionary, c.request), c.surface);
        EXPECT_EQ(SoftwareBrief::surface(DictionaryModel(SoftwareBrief::classes(layoutDictionary), {}), c.request), c.surface);
        EXPECT_EQ(SoftwareBrief::pathIn(layoutDictionary, c.request), c.surface);
        EXPECT_EQ(SoftwareBrief::capabilitiesIn(layoutDictionary, c.request), c.capabilities);
    }
}

TEST(DictionarySlicesTest, KeepsTheEightBestClassesShorterNamesFirst) {
    std::vector<ScriptClass> model{
        {"widget frame extra", "", "PAGE ITEM", {}, {}},  // 3 for one named word of three, +2 as a page item
        {"widget aaaa", "", "", {}, {}},
        {"widget", "", "", {}, {}},                       // named outright: 4
        {"widget.x", "", "", {}, {}},                     // a full stop keeps a class out however it scores
        {"widget bb", "", "", {}, {}},
        {"widget c", "", "", {}, {}},
        {"widget dddddd", "", "", {}, {}},
        {"widget e", "", "", {}, {}},
        {"widget ff", "", "", {}, {}},
        {"widget ggg", "", "", {}, {}},
        {"widget hhhhh", "", "", {}, {}},
        {"gadget", "", "", {}, {}},                       // not named: no line
    };
    EXPECT_EQ(SoftwareBrief::surface(DictionaryModel(model, {}), "Tidy the widgets"),
              "widget frame extra. inherits PAGE ITEM\nwidget. \nwidget c. \nwidget e. \nwidget bb. \nwidget ff. \nwidget ggg. \nwidget aaaa. ");
}

TEST(DictionarySlicesTest, ScoresOwnersNoiseAndNamedProperties) {
    const std::vector<ScriptClass> model{
        {"spread", "spreads", "", {"frame"}, {}},
        {"document", "", "", {"frame", "print preset"}, {}},
        {"frame", "frames", "", {}, {
            {"Name", true, "text"}, {"frame fill", true, ""}, {"frame stroke", false, "real"}, {"frame shadow", true, ""},
            {"frame bevel", true, ""}, {"frame preset", true, ""}, {"label", true, ""}}},
        {"print preset", "print presets", "", {}, {{"frame option", true, ""}}},  // two words with a noise word: out
        {"preset", "presets", "", {}, {}},                                         // one word, named outright: stays
    };
    // The earlier selected spread owns frame before the document; frame gets +2 as an element and
    // lists its writable "Name" first, then the first three named properties that are no noise.
    // frame fill needs no line of its own: the class line already shows it as writable.
    EXPECT_EQ(SoftwareBrief::surface(DictionaryModel(model, {}), "Move the frame to the spread and apply a preset"),
              "frame. plural frames. element of spread. Name: writable, type text. frame fill: writable. frame stroke: read-only, type real\n"
              "spread. plural spreads. elements: frame\n"
              "preset. plural presets\n"
              "frame bevel: writable. On frame\n"  // each property line names the classes that have the property
              "frame shadow: writable. On frame");
}

TEST(DictionarySlicesTest, NamesAtMostSixClassesOnAPropertyLineSelectedFirst) {
    std::vector<ScriptClass> model;
    for (const auto* name : {"rectangle shape", "polygon item", "page item", "graphic line", "button", "table cell", "group"})
        model.push_back({name, "", "", {}, {{"corner radius", true, "real"}}});
    // The class line of oval shows its first three named properties only, so corner radius gets a
    // property line of its own.
    model.push_back({"oval", "ovals", "", {}, {{"radius a", true, ""}, {"radius b", true, ""}, {"radius c", true, ""}, {"corner radius", true, "real"}}});
    // The selected oval leads the line although the dictionary gives it last; the class named page
    // item comes next; then the others, shortest first with equal lengths in dictionary order, six in all.
    EXPECT_EQ(SoftwareBrief::surface(DictionaryModel(model, {}), "Round each radius of the ovals"),
              "oval. plural ovals. radius a: writable. radius b: writable. radius c: writable\n"
              "corner radius: writable, type real. On oval, page item, group, button, table cell, polygon item");
}

TEST(DictionarySlicesTest, CutsALongSurfaceToExactly1600Characters) {
    const auto accents = repeated("é", 300);  // two bytes, one character each
    std::vector<ScriptClass> model;
    // Nine lines of more than 300 characters each: "box N" scores 3, its long plural nothing.
    for (int i = 0; i < 9; ++i) model.push_back({"box " + std::to_string(i), "boxes " + accents, "", {}, {}});
    model.push_back({"box", "boxes", "", {}, {}});
    const auto surface = SoftwareBrief::surface(DictionaryModel(model, {}), "Fill the box");
    EXPECT_EQ(Text::count(surface), 1600u);
    EXPECT_TRUE(surface.starts_with("box. plural boxes\n"));
    EXPECT_FALSE(surface.ends_with("…"));
}

// A text of dashes with each word placed so that its excerpt has a known length: 220 characters
// before it and `after` after it.
std::string placed(std::string_view word, std::size_t after) {
    return std::string(600, '-') + std::string(word) + std::string(after, '-');
}

TEST(DictionarySlicesTest, PathFallsBackToExcerptsWithinItsRoom) {
    const std::string a(100, 'a'), b(100, 'b'), c(10, 'c'), d(100, 'd'), e(101, 'e');
    // Excerpts: a and b 600 characters each, e 601 (cut to 600 and "…").
    EXPECT_EQ(SoftwareBrief::pathIn(placed(a, 600), a), std::string(220, '-') + a + std::string(280, '-'));
    EXPECT_EQ(SoftwareBrief::pathIn(placed(e, 600), e), std::string(220, '-') + e + std::string(279, '-') + "…");

    struct Case { std::size_t lastAfter; bool fourthAdded; };
    // After a and b the room is 1600 - 602 - 602 = 396. c's excerpt of 220 + 10 + lastAfter takes
    // its length and 2: 234 leaves 160 and the 600 of d does not fit in it; 233 leaves 161, and d
    // comes cut to that room.
    for (const auto& row : {Case{4, false}, Case{3, true}}) {
        SCOPED_TRACE(row.lastAfter);
        const auto text = placed(a, 600) + placed(b, 600) + placed(d, 600) + placed(c, row.lastAfter);
        const auto path = SoftwareBrief::pathIn(text, a + " " + b + " " + c + " " + d);
        const auto pieces = Text::split(path, "\n\n");
        ASSERT_EQ(pieces.size(), row.fourthAdded ? 4u : 3u);
        EXPECT_EQ(Text::count(pieces[2]), 220 + 10 + row.lastAfter);
        if (row.fourthAdded) {
            EXPECT_EQ(pieces[3], std::string(161, '-') + "…");
        }
    }
    // Room falling below 160 stops the path even when later excerpts would fit.
    const auto text = placed(a, 600) + placed(b, 600) + placed(c, 6) + placed("zzz", 0);
    EXPECT_EQ(Text::split(SoftwareBrief::pathIn(text, a + " " + b + " " + c + " zzz"), "\n\n").size(), 3u);
    EXPECT_EQ(SoftwareBrief::pathIn(text, "nothing here"), "");
}

TEST(DictionarySlicesTest, ListsCapabilitiesOfAnIndexWritableFirst) {
    const std::string text = R"(<dictionary><property name="size" access="r"/><property name="font size"/><property name="size of the big box"/>
<property name="colour" access="r"/></dictionary>)";
    EXPECT_EQ(SoftwareBrief::capabilitiesIn(text, "Double the size"), "Capabilities:\nfont size: writable\nsize of the big box: writable\nsize: read-only");
    EXPECT_EQ(SoftwareBrief::capabilitiesIn(text, "Make it blue"), "Capabilities: no matching property in the scripting dictionary.");
    EXPECT_EQ(SoftwareBrief::capabilitiesIn("", "size"), "Capabilities: no matching property in the scripting dictionary.");

    std::vector<ScriptProperty> many;
    for (int i = 0; i < 15; ++i) many.push_back({"tint " + std::to_string(i), i % 2 == 0, ""});
    const auto lines = Text::split(SoftwareBrief::capabilities(DictionaryModel({}, many), "tint"), "\n");
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[1], "tint 0: writable");
    EXPECT_EQ(lines[8], "tint 14: writable");
    EXPECT_EQ(lines[9], "tint 1: read-only");
}

// Every slice cut from the large generated dictionary for the benchmark's requests and a few more,
// one section per request. The kept file holds what the slices were before the names' words were
// worked out once per model; cutting them faster must not change a byte.
std::string generatedSlices() {
    const auto& text = GeneratedDictionary::text();
    const DictionaryModel model(SoftwareBrief::classes(text), SoftwareBrief::properties(text));
    const DictionaryModel index({}, model.index());
    auto requests = GeneratedDictionary::requests();
    for (const std::string_view more : {"Hide the layers", "Set the text of each cell", "Move the guide spreads", "Fix the fonts", "Retitle the note 75",
                                        "Change the index path of the tables", "Check it", "Tidy the story 120 stories and their color links",
                                        "Set the font, the fonts, the Font size and the FONT of story 333", "Tidy 120 and 333"})
        requests.push_back(more);
    std::string out;
    for (const auto request : requests) {
        out.append("== ").append(request).append("\n");
        out.append("-- surface\n").append(SoftwareBrief::surface(model, request)).append("\n");
        out.append("-- path\n").append(SoftwareBrief::pathIn(text, request)).append("\n");
        out.append("-- capabilities\n").append(SoftwareBrief::capabilitiesIn(text, request)).append("\n");
        out.append("-- capabilities of the index\n").append(SoftwareBrief::capabilities(index, request)).append("\n");
        const auto route = SoftwareBrief::writeRouteIn(text, request);
        out.append("-- write route\n")
            .append(route == SoftwareBrief::WriteRoute::writable ? "writable" : route == SoftwareBrief::WriteRoute::readOnly ? "read-only" : "unknown")
            .append("\n");
    }
    return out;
}

TEST(DictionarySlicesTest, CutsTheGeneratedDictionaryAsKept) {
    EXPECT_EQ(generatedSlices(), Golden::text("dictionary/generated_slices.txt"));
}

TEST(DictionarySlicesTest, CutsSlicesForAnApplicationFromItsCaches) {
    TempFolder folder;
    FakeWorkspace workspace;
    FakeProcessRunner processes;
    folder.file("Layout.app/Contents/Resources/Layout.sdef", layoutDictionary);
    folder.file("Plain.app/Contents/Resources/Plain.sdef", R"(<dictionary><property name="volume" access="r"/> the volume of sound </dictionary>)");
    workspace.install("com.example.slices.layout", folder / "Layout.app");
    workspace.install("com.example.slices.plain", folder / "Plain.app");

    EXPECT_EQ(SoftwareBrief::path("com.example.slices.layout", "Make the paragraph font bigger", workspace, processes),
              "paragraph. plural paragraphs. font: writable, type text");
    EXPECT_EQ(SoftwareBrief::capabilities("com.example.slices.layout", "Set the document name", workspace, processes),
              "Capabilities:\nname: writable, type text. On page, document");
    EXPECT_EQ(SoftwareBrief::capabilities("com.example.slices.layout", "Make it blue", workspace, processes),
              "Capabilities: no matching property in the scripting dictionary.");

    // Without classes the path is excerpts and the capabilities come from the property index.
    EXPECT_EQ(SoftwareBrief::path("com.example.slices.plain", "Lower the volume", workspace, processes),
              R"(<dictionary><property name="volume" access="r"/> the volume of sound </dictionary>)");
    EXPECT_EQ(SoftwareBrief::capabilities("com.example.slices.plain", "Lower the volume", workspace, processes), "Capabilities:\nvolume: read-only");

    EXPECT_EQ(SoftwareBrief::path("", "Lower the volume", workspace, processes), "");
    EXPECT_EQ(SoftwareBrief::path("com.example.slices.none", "Lower the volume", workspace, processes), "");
    EXPECT_EQ(SoftwareBrief::capabilities("com.example.slices.none", "Lower the volume", workspace, processes), "Capabilities: no scripting dictionary.");
}

}  // namespace
}  // namespace kestrune
