#include "core/runtime/layout_sketch.h"

#include "platform/text.h"

#include "runtime_hosts.h"

#include "fakes/repeated_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// One record of the sketch script's reply on a page from (0, 0) to (800, 600): the frame's id,
// character count, size, bounds (top, left, bottom, right), the page's bounds, place and sample.
std::string record(std::string_view id, std::string_view chars, std::string_view size, double top, double left, double bottom, double right,
                   std::optional<std::string_view> sample = std::nullopt, std::string_view place = "page 1") {
    std::string line = std::string(id) + "\t" + std::string(chars) + "\t" + std::string(size);
    for (const double bound : {top, left, bottom, right}) line += "\t" + std::to_string(bound);
    line += "\t0.0\t0.0\t800.0\t600.0\t" + std::string(place);
    if (sample) line += "\t" + std::string(*sample);
    return line;
}

TEST(LayoutSketchTest, PlacesFramesInTheBandsOfTheirPage) {
    // The page is 800 high and 600 wide: bands of 160 at the top and bottom and 132 at each side.
    struct Case { double top, left, bottom, right; std::string_view region; };
    const Case cases[] = {
        {140, 300, 180, 300, "body"},        // centred exactly on the top band's edge
        {139, 300, 180, 300, "top"},
        {700, 300, 720, 300, "bottom"},
        {20, 10, 40, 30, "top left"},
        {380, 0, 420, 20, "left"},           // halfway down at the left edge
        {780, 560, 790, 600, "bottom right"},
        {380, 500, 420, 600, "right"},
        {300, 200, 500, 400, "body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        EXPECT_EQ(Runtime::layout(record("7", "4", "", c.top, c.left, c.bottom, c.right, "Logo")),
                  "text frame 7, \"Logo\", " + std::string(c.region) + ", page 1");
    }
    // A page without height or width has only a body.
    EXPECT_EQ(Runtime::layout("9\t2\t\t0\t0\t10\t10\t0\t0\t0\t600\tmaster A-Master\tNo"), "text frame 9, \"No\", body, master A-Master");
}

TEST(LayoutSketchTest, SkipsMalformedLinesAndSortsEdgeFramesFirst) {
    const std::vector<std::string> lines{
        record("1", "5", "12 pt", 300, 200, 320, 400, "Body one"),       // body, 5 characters
        record("2", "30", "", 10, 200, 40, 400, "Running head text"),    // top edge, 30 characters
        record("3", "5", " ", 330, 200, 350, 400, "Body two"),           // body, 5: after body one, as the reply has it
        record("4", "1", "9", 780, 250, 790, 350),                       // twelve fields: no sample
        record("5", "0", "", 10, 10, 20, 20, "empty"),                   // no characters: skipped
        record("6", "x", "", 10, 10, 20, 20, "count"),                   // not a count: skipped
        record("7", "3", "", 10, 10, 20, 20, "ok") + "\textra",          // more fields are fine
        "8\t3\t\t10\t10\t20\tright\t0\t0\t800\t600\tpage 1\tbad",        // a bound that is no number: skipped
        "9\t3\t\t10\t10\t20",                                            // too few fields: skipped
        "10\t3\t\t 10\t10\t20\t20\t0\t0\t800\t600\tpage 1\tspaced",      // a bound with a space: skipped
    };
    std::string reply;
    for (const auto& line : lines) reply += line + "\n\n";
    EXPECT_EQ(Runtime::layout(reply), "text frame 4, 1 character, point size 9, bottom, page 1\n"
                                      "text frame 7, \"ok\", top left, page 1\n"
                                      "text frame 2, \"Running head text\", top, page 1\n"
                                      "text frame 1, \"Body one\", point size 12, body, page 1\n"
                                      "text frame 3, \"Body two\", body, page 1");
    EXPECT_EQ(Runtime::layout(""), "");

    // Sixteen lines at most.
    std::string many;
    for (int i = 0; i < 20; ++i) many += record(std::to_string(i), "2", "", 300, 200, 320, 400, "x") + "\n";
    EXPECT_EQ(Text::split(Runtime::layout(many), "\n").size(), 16u);
}

TEST(LayoutSketchTest, ShowsASampleOrItsCharacterCount) {
    struct Case { std::string sample; std::int64_t chars; std::string value; };
    const Case cases[] = {
        {"", 1, "1 character"},
        {" \t\x01\n", 12, "12 characters"},                       // controls and blanks leave nothing
        {"Chapter\x07 One", 11, "\"Chapter One\""},
        {repeated("a", 24), 24, "\"" + repeated("a", 24) + "\""},
        {repeated("é", 30), 30, "\"" + repeated("é", 24) + "…\""},  // 24 characters, not bytes
        {"\xC2\x85Title\xC2\x9F", 5, "\"Title\""},                   // C1 controls go too
    };
    for (const auto& c : cases) EXPECT_EQ(Runtime::layoutValue(c.sample, c.chars), c.value) << c.sample;
}

TEST(LayoutSketchTest, TellsALongDocumentRequest) {
    const std::pair<std::string_view, bool> cases[] = {
        {"Number every page", true},
        {"Bold the title on each spread", true},
        {"All headings in red", true},
        {"make all headings red", true},
        {"Lay out 10 pages", true},
        {"a 3-page layout", true},
        {"two 4 - pages spreads", true},
        {"Call the printer", false},  // its a, l, l follow the c, not a space
        {"Make the title bold", false},
        {"eachother", false},
    };
    for (const auto& [request, long_] : cases) EXPECT_EQ(Runtime::longDocument(request), long_) << request;
}

TEST(LayoutSketchTest, SketchesThroughTheApplication) {
    RuntimeHosts fake;
    fake.workspace.install("com.adobe.InDesign", "/Applications/Adobe InDesign.app");
    fake.scripts.queue(ScriptReply::success(record("12", "6", "24 pt", 10, 10, 40, 200, "Title!") + "\n"));
    EXPECT_EQ(Runtime::layoutSketch("com.adobe.\"InDesign\"", fake.hosts), "text frame 12, \"Title!\", point size 24, top left, page 1");
    const auto calls = fake.scripts.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].script.find("tell application \"/Applications/Adobe InDesign.app\"\n") != std::string::npos) << calls[0].script;
    EXPECT_EQ(calls[0].timeout, std::chrono::seconds(3));

    fake.scripts.queue(ScriptReply::failure({-1728, "Can't get document 1.", std::nullopt}));
    EXPECT_EQ(Runtime::layoutSketch("com.adobe.InDesign", fake.hosts), "");
    // Finder, an empty identifier and one that is not plain send nothing.
    for (const auto* id : {"com.apple.finder", "", "\"\"", "com.adobe.InDesign\" to quit"}) EXPECT_EQ(Runtime::layoutSketch(id, fake.hosts), "") << id;
    EXPECT_EQ(fake.scripts.calls().size(), 2u);
}

}  // namespace
}  // namespace kestrune
