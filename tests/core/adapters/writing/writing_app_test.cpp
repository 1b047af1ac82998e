#include "core/adapters/writing/writing_app.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "core/adapters/writing/writing_test_support.h"

namespace kestrune {
namespace {

TEST(WritingAppTest, HoldsWhatTheTwoApplicationsDifferIn) {
    EXPECT_EQ(pages.name(), "Pages");
    EXPECT_EQ(pages.bundleID(), "com.apple.iWork.Pages");
    EXPECT_EQ(pages.applicationPath(), "/Applications/Pages.app");
    EXPECT_EQ(pages.textTarget(), "body text");
    EXPECT_EQ(textEdit.name(), "TextEdit");
    EXPECT_EQ(textEdit.bundleID(), "com.apple.TextEdit");
    EXPECT_EQ(textEdit.applicationPath(), "/System/Applications/TextEdit.app");
    EXPECT_EQ(textEdit.textTarget(), "text of doc");
}

// A context names its application by identifier and name; the TextEdit tests come first.
TEST(WritingAppTest, ResolvesByIdentifierAndNameTextEditFirst) {
    struct Case { std::string_view bundleID, appName; std::optional<WritingApp> app; };
    const Case cases[] = {
        {"com.apple.iWork.Pages", "Pages", pages},
        {"com.apple.TextEdit", "TextEdit", textEdit},
        {"com.apple.iWork.Pages", "TextEdit", textEdit},  // the name's TextEdit test comes before the identifier's Pages test
        {"com.apple.TextEdit", "Pages", textEdit},
        {"", "Text Edit", textEdit},                      // spaces are removed from the name
        {"", "TEXTEDIT", textEdit},
        {"COM.APPLE.IWORK.PAGES", "", pages},
        {"", "pages 14", pages},
        {"com.example.Editor", "My Pages", pages},         // any name that holds the word
        {"com.apple.Notes", "Notes", std::nullopt},
        {"", "", std::nullopt},
        {"", "Text-Edit", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bundleID << " / " << c.appName);
        EXPECT_EQ(WritingApp::resolve(c.bundleID, c.appName), c.app);
    }
}

// A payload's identifier decides alone, so a plan never lands in the other application.
TEST(WritingAppTest, ResolvesARecordedPayloadByItsIdentifierFirst) {
    struct Case { std::string_view bundleID, appName; std::optional<WritingApp> app; };
    const Case cases[] = {
        {"com.apple.iWork.Pages", "TextEdit", pages},     // unlike resolve, the front application does not win
        {"com.apple.TextEdit", "Pages", textEdit},
        {"com.apple.iWork.Pages", "", pages},
        {"", "TextEdit", textEdit},                       // only a payload naming neither falls back on the name
        {"com.example.Other", "Pages", pages},
        {"com.example.Other", "Notes", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bundleID << " / " << c.appName);
        EXPECT_EQ(WritingApp::recorded(c.bundleID, c.appName), c.app);
    }
}

}  // namespace
}  // namespace kestrune
