/*
 * Passes literal page texts and control descriptions to the static functions of PageSnapshot and
 * compares what comes back. Two of them read the same text form: a PAGE line opens it, plain lines
 * follow, and a control stands on its own line as a bracketed number, a role, a quoted label and
 * an optional detail. The others judge a single control or a browser's bundle identifier. The
 * tests share no state, and the table-driven ones trace each case so that a failure shows its
 * input.
 */
#include "core/access/page_snapshot.h"

#include <gtest/gtest.h>

namespace kestrune {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PageControl and outside the unnamed one, where that lookup would miss it.
void PrintTo(const PageControl& control, std::ostream* out) {
    *out << "[" << control.id << "] " << control.role << " \"" << control.label << "\" " << control.detail;
}

namespace {

TEST(PageSnapshotTest, ReadsControlLinesAndSkipsEveryOtherLine) {
    // A sign is allowed in the number, so [+7] gives 7, and a number too large for 64 bits drops
    // its line instead of being clamped. The role needs white space after it, but the detail may
    // touch the closing quote. The last line has no line feed and still counts.
    const std::string page =
        "PAGE\n"
        "Shop\n"
        "[4] button \"Buy now\"\n"
        "  \t[12]  link   \"Help\"  opens a new tab \t\n"
        "[-2] field \"\" placeholder \"Search\"\n"
        "[+7] checkbox \"Remember me\"checked\n"
        "[x] button \"Not a number\"\n"
        "[ 3] button \"Space inside the brackets\"\n"
        "[] button \"No number\"\n"
        "[5] button\"No space after the role\"\n"
        "[6] button\n"
        "[8] button Unquoted\n"
        "[9] button \"No closing quote\n"
        "[10 button \"No closing bracket\"\n"
        "text [11] button \"Not at the start\"\n"
        "[99999999999999999999] button \"Too large\"\n"
        "\n"
        "[4] radio \"Again\"";
    // Controls keep page order, and id 4 stays in twice because a repeated number is not merged.
    // Details lose their outer blanks but keep inner quotes, and an empty label is valid.
    const std::vector<PageControl> expected{
        {4, "button", "Buy now", ""},
        {12, "link", "Help", "opens a new tab"},
        {-2, "field", "", "placeholder \"Search\""},
        {7, "checkbox", "Remember me", "checked"},
        {4, "radio", "Again", ""},
    };
    EXPECT_EQ(PageSnapshot::controls(page), expected);
    EXPECT_TRUE(PageSnapshot::controls("").empty());
}

TEST(PageSnapshotTest, TakesTheTitleFromTheFirstPlainLineAfterPage) {
    struct Case {
        std::string page;
        std::optional<std::string> title;
    };
    // In the first case the address, the blank line, the control and the heading are passed over,
    // then "  Your cart  " is trimmed and taken, so "More" is not reached.
    const Case cases[] = {
        {"PAGE\nhttps://shop.example/cart\n\n[1] button \"Pay\"\nheading Cart\n  Your cart  \nMore", "Your cart"},
        {"Before\nPAGE\nAfter", "After"},
        {"Title first\n[1] link \"Home\"", std::nullopt},                 // no PAGE line
        {"PAGE\nhttp://shop.example/\n[1] button \"Buy\"\n", std::nullopt},  // only an address and controls
        {"page\nLower case does not open it", std::nullopt},
        {"  PAGE\t\nheadings are plain text", "headings are plain text"},  // "heading" needs its space
        {"PAGE", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(PageSnapshot::title(c.page), c.title);
    }
}

// A page's own text can put a carriage return at the end of a line; the line feed after it still
// ends that line, so no control line hides behind it (the gate must know what a click is about).
TEST(PageSnapshotTest, ACarriageReturnBeforeALineFeedHidesNoLine) {
    const std::string page = "PAGE\r\nShop\r\nSpecial offer \r\n[4] button \"Buy now\"\r\n[5] link \"Help\"\r\r\nheading Sale";
    // One carriage return goes with the line feed. The line of control 5 ends in two, so the first
    // one remains and shows up as its detail.
    EXPECT_EQ(PageSnapshot::controls(page), (std::vector<PageControl>{{4, "button", "Buy now", ""}, {5, "link", "Help", "\r"}}));
    EXPECT_EQ(PageSnapshot::title(page), "Shop");
    EXPECT_EQ(PageSnapshot::title("PAGE\n[1] button \"Pay\"\r\nYour cart\r\n"), "Your cart");
}

TEST(PageSnapshotTest, TellsConsequentialControls) {
    struct Case {
        std::string role, label, summary;
        bool consequential;
    };
    // Label and summary are both searched, without regard to case. The start of a word is stricter
    // than its end: the parenthesis before "Confirm" prevents a match, while the full stop after
    // "Unlock" does not.
    const Case cases[] = {
        {"CheckBox", "Newsletter", "", true},  // toggles whatever their label
        {"SWITCH", "", "", true},
        {"radio", "Express", "", true},
        {"field", "Your PassWord", "", true},
        {"field", "Name", "the credit card form", true},
        {"field", "Card Number", "", true},
        {"field", "CVV", "", true},
        {"button", "Submit order", "", true},
        {"button", "Resubmit", "", false},     // the word must start the text or follow white space
        {"button", "Buy now", "", true},
        {"link", "Buyer's guide", "", false},  // the word must end at a word boundary
        {"button", "Go", "will\tdelete the file", true},
        {"button", "Payment options", "", false},
        {"button", "pay", "", true},
        {"button", "(Confirm)", "", false},
        {"button", "Unlock.", "", true},
        {"button", "Next", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role + " " + c.label + " / " + c.summary);
        EXPECT_EQ(PageSnapshot::consequential(c.role, c.label, c.summary), c.consequential);
    }
}

TEST(PageSnapshotTest, KnowsTheBrowsersTheExtensionRunsIn) {
    struct Case {
        std::string bundleID;
        bool supported;
    };
    // An empty identifier counts as an unsupported browser.
    const Case cases[] = {
        {"com.google.Chrome", true}, {"org.chromium.Chromium", true}, {"com.brave.Browser", true},
        {"com.microsoft.edgemac", true}, {"company.thebrowser.Browser", true}, {"com.apple.Safari", false},
        {"org.mozilla.firefox", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleID);
        EXPECT_EQ(PageSnapshot::supportsBrowser(c.bundleID), c.supported);
    }
}

}  // namespace
}  // namespace kestrune
