#include "platform/property_list.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/property_lists.h"
#include "fakes/temp_folder.h"
#include "platform/loopback_listener.h"

namespace kestrune {
namespace {

using Strings = std::map<std::string, std::string>;

TEST(PropertyListTest, AnswersTheTextValuesOfTheTopLevelDictionary) {
    const auto document = xmlPropertyList(R"(<dict>
    <key>CFBundleIdentifier</key>
    <string>com.example.Pages</string>
    <!-- a comment between entries -->
    <key>CFBundleName</key><string>Pages &amp; Co &#x2014; <![CDATA[<draft>]]></string>
    <key>CFBundleVersion</key>
    <integer>14</integer>
    <key>LSRequiresNativeExecution</key>
    <true/>
    <key>CFBundleDocumentTypes</key>
    <array><dict><key>CFBundleTypeName</key><string>Nested</string></dict></array>
    <key>NSServices</key>
    <dict><key>NSMenuItem</key><string>Inner</string></dict>
    <key>Empty</key>
    <string/>
    <key>Repeated</key>
    <string>first</string>
    <key>Repeated</key>
    <string>last</string>
    <key>Retyped</key>
    <string>text at first</string>
    <key>Retyped</key>
    <real>1.5</real>
</dict>)");
    // Numbers, Booleans and nested values are left out, not turned into text; nested keys never
    // reach the top level; of a repeated key the last value counts, even when it is not text.
    EXPECT_EQ(PropertyList::strings(document), (Strings{{"CFBundleIdentifier", "com.example.Pages"},
                                                        {"CFBundleName", "Pages & Co \u2014 <draft>"},
                                                        {"Empty", ""},
                                                        {"Repeated", "last"}}));
    EXPECT_EQ(PropertyList::strings(xmlPropertyList("<dict/>")), Strings{});
}

TEST(PropertyListTest, AnswersNoneForWhatIsNotAnXmlDictionaryList) {
    const auto whole = xmlPropertyList("<dict><key>CFBundleName</key><string>Pages</string></dict>");
    const auto cutShort = whole.substr(0, whole.find("</string>"));
    struct Case {
        std::string name, bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not XML", "CFBundleName = Pages;"},
        {"binary list", binaryPropertyList()},
        {"cut short", cutShort},
        {"top-level array", xmlPropertyList("<array><string>Pages</string></array>")},
        {"top-level text", xmlPropertyList("<string>Pages</string>")},
        {"two top-level values", xmlPropertyList("<dict/><dict/>")},
        {"no plist element", R"(<?xml version="1.0"?><dict><key>CFBundleName</key><string>Pages</string></dict>)"},
        {"a key without a value", xmlPropertyList("<dict><key>CFBundleName</key></dict>")},
        {"a value without a key", xmlPropertyList("<dict><string>Pages</string></dict>")},
        {"two keys in a row", xmlPropertyList("<dict><key>A</key><key>B</key><string>b</string><string>a</string></dict>")},
        {"loose text in the dictionary", xmlPropertyList("<dict>CFBundleName<key>A</key><string>a</string></dict>")},
        {"an element inside a text", xmlPropertyList("<dict><key>A</key><string>a<b>bold</b></string></dict>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PropertyList::strings(c.bytes), std::nullopt);
    }
}

TEST(PropertyListTest, NeitherFetchesNorExpandsEntities) {
    // Everything the documents name outside themselves points at a listener on loopback and at a
    // file on disk; a parser that fetched any of it would connect or put the file's text in a value.
    LoopbackListener listener(0);
    std::atomic<int> connections = 0;
    std::thread watcher([&] {
        // A connection is dropped at once, so a parser that connected gets an end instead of waiting.
        while (listener.accept(std::chrono::seconds(30))) ++connections;
    });
    const TempFolder folder;
    const auto secret = folder.file("secret.txt", "leaked");
    const auto entity = folder.file("entities.dtd", R"(<!ENTITY name "leaked">)");
    const auto remote = "http://127.0.0.1:" + std::to_string(listener.port());
    const std::string fileURL = "file://" + secret.string(), entitiesURL = "file://" + entity.string();

    const auto fetched = [&](std::string_view value, std::string_view subset) {
        return PropertyList::strings(xmlPropertyList("<dict><key>CFBundleIdentifier</key><string>com.example.safe</string>"
                                           "<key>CFBundleName</key><string>" + std::string(value) + "</string></dict>",
                                           "<!DOCTYPE plist SYSTEM \"" + remote + "/plist.dtd\" [" + std::string(subset) + "]>"));
    };
    // External general entities, from the network and from a file: a reference is left as it is,
    // so the value is not a plain text and the list reads as none.
    EXPECT_EQ(fetched("&name;", R"(<!ENTITY name SYSTEM ")" + remote + R"(/name">)"), std::nullopt);
    EXPECT_EQ(fetched("&name;", R"(<!ENTITY name SYSTEM ")" + fileURL + R"(">)"), std::nullopt);
    // An internal entity is not expanded either.
    EXPECT_EQ(fetched("&name;", R"(<!ENTITY name "Internal">)"), std::nullopt);
    // Parameter entities that would declare more are never read; the list itself uses none, so it
    // reads normally.
    const Strings plain{{"CFBundleIdentifier", "com.example.safe"}, {"CFBundleName", "Pages"}};
    EXPECT_EQ(fetched("Pages", R"(<!ENTITY % more SYSTEM ")" + remote + R"(/more.dtd"> %more;)"), plain);
    EXPECT_EQ(fetched("Pages", R"(<!ENTITY % more SYSTEM ")" + entitiesURL + R"("> %more;)"), plain);

    listener.close();
    watcher.join();
    EXPECT_EQ(connections, 0);
}

}  // namespace
}  // namespace kestrune
