/*
 * Checks the launch board's HTML as plain text, without a browser or a server. Both tests fetch
 * the same page from LaunchBoardPage::html() and search it for substrings: one lists what has to
 * be present, the other what has to be absent. They share no state and can run in either order,
 * and no script in the page is executed.
 */
#include "service/launch_board_page.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace kestrune {
namespace {

TEST(LaunchBoardPageTest, CarriesTheBoardsWordsAndRoutes) {
    const auto page = LaunchBoardPage::html();
    EXPECT_TRUE(Text::isUtf8(page));
    // A byte order mark, a blank line or a different line break near the doctype fails here.
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">"));
    for (const std::string_view text : {
             "<meta charset=\"utf-8\">",
             "<meta name=\"viewport\"",
             "<title>Kestrune launch</title>",
             "color: #161616",
             "position: sticky",
             "height: 52px",
             "max-width: 880px",
             "width: calc(100% - 40px)",
             "@media (max-width: 760px)",
             "<strong>Kestrune</strong><a href=\"/\">Site</a>",
             "<h1>Launch</h1>",
             "Invite from the waitlist. When a build is ready, publish it here and every Mac that already has Kestrune will see "
             "Apple\u2019s Update Now alert.",
             "on the list",
             "Macs that checked in",
             "<h2>Waitlist</h2>",
             "People who asked to be written when the beta opens. Keep this list small on purpose.",
             ">Copy emails<",
             "<h2>Update</h2>",
             "Recommended shows Update Now and Later, then waits a day. Required shows only Update Now.",
             "name=\"version\" type=\"text\" required placeholder=\"0.2.0\"",
             "name=\"buildNumber\" type=\"number\" min=\"1\" step=\"1\" required",
             "name=\"channel\" type=\"text\" required value=\"beta\"",
             "name=\"url\" type=\"url\" required placeholder=\"https://\"",
             "placeholder=\"A short note the Mac will show.\"",
             "name=\"minimumBuild\" type=\"number\" min=\"0\" step=\"1\" value=\"0\"",
             "This update is required",
             ">Publish<",
             "\"No one yet.\"",
             "\"Couldn't load the launch board.\"",
             "\"Copied.\"",
             "\"The list is empty.\"",
             "\"Published. Installed Macs will see it on the next launch, or from Check for Updates.\"",
             "\"Couldn't publish.\"",
             "\"/api/admin/board\"",
             "\"/api/admin/update\"",
             "\"X-Admin\"",
             "\"application/json\"",
             "type=\"password\"",
         }) {
        EXPECT_NE(page.find(text), std::string_view::npos) << text;
    }
}

TEST(LaunchBoardPageTest, NeverParsesDataAsMarkupOrKeepsTheKey) {
    const auto page = LaunchBoardPage::html();
    // Everything from the board routes goes in through textContent and form values; the key stays
    // in one variable of the open page.
    for (const std::string_view forbidden : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "localStorage",
                                             "sessionStorage", "document.cookie", "location", "eval(", "onclick=", "onerror="}) {
        // The search ignores context: "allocation" in visible wording would fail because it
        // contains "location".
        EXPECT_EQ(page.find(forbidden), std::string_view::npos) << forbidden;
    }
    // An empty page would pass every absence check above; this one needs the script's text route
    // to be present.
    EXPECT_NE(page.find("textContent"), std::string_view::npos);
}

}  // namespace
}  // namespace kestrune
