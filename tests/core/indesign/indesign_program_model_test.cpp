/*
 * Tests how the read script's reply becomes a model of spreads, pages and items, and how that
 * model is then queried. Rows are applied in order, and each names its place by spread and page
 * number, so a row can create the gaps before it or replace an earlier page. Bad rows are skipped
 * instead of failing the whole reply. The last tests look up spreads, pages and items by position
 * and derive shapes from bounds.
 */
#include "core/indesign/indesign_program_model.h"

#include <gtest/gtest.h>

#include <string>

#include "core/indesign/indesign_program_fixture.h"

namespace kestrune {
namespace {

using namespace InDesignProgram;
using Page = Model::Page;
using Item = Model::Item;

// One row of the read script's reply, its fields apart by the unit separator.
std::string row(std::initializer_list<std::string> fields) {
    // The separator is added only once the line has text, so the first field must not be empty;
    // later fields may be, and still keep their place.
    std::string line;
    for (const auto& field : fields) line += (line.empty() ? "" : "\x1F") + field;
    return line + "\n";
}

TEST(InDesignProgramModelTest, ReadsTheRowsOfADocument) {
    EXPECT_EQ(model(InDesignProgramFixture::reply()), InDesignProgramFixture::document());
    EXPECT_EQ(model(""), Model{});
    // Lines that are not rows add nothing, not even a spread.
    EXPECT_EQ(model("OK\n\n"), Model{});
}

TEST(InDesignProgramModelTest, SkipsRowsItCannotReadAndFillsGaps) {
    const Item plain{7, "image", 1, 2, 3, 4, 5, "Name"};
    struct Case { std::string name, reply; Model read; };
    // The expected values show how far a row got. An empty model means its spread or page number
    // was refused; a model with one empty spread means the numbers were accepted and the spread
    // made before a later field failed. Placement numbers must be whole, so "1.0" is refused
    // there, while bounds that do not read simply become 0.
    const Case cases[] = {
        {"fewer than five fields", row({"PAGE", "1", "1", "5"}), {}},
        {"spread number 0", row({"PAGE", "0", "1", "5", "0"}), {}},
        {"page number not a number", row({"PAGE", "1", "x", "5", "0"}), {}},
        {"page number not whole", row({"PAGE", "1", "1.0", "5", "0"}), {}},
        {"page number negative", row({"PAGE", "1", "-1", "5", "0"}), {}},
        {"unknown row, after the spreads it names", row({"FOO", "2", "1", "5", "0"}), Model{{{}, {}}}},
        {"page id not a number", row({"PAGE", "1", "1", "p5", "0"}), Model{{{}}}},
        {"page words not a number", row({"PAGE", "1", "1", "5", ""}), Model{{{}}}},
        {"item row of 11 fields", row({"ITEM", "1", "1", "5", "7", "image", "1", "2", "3", "4", "5"}), Model{{{}}}},
        {"item id not a number", row({"ITEM", "1", "1", "5", "x7", "image", "1", "2", "3", "4", "5", "Name"}), Model{{{}}}},
        {"signed numbers and CR LF",
         "PAGE\x1F+1\x1F" "1\x1F-5\x1F" "3\r\n" + row({"ITEM", "1", "1", "-5", "7", "image", "1", "2", "3", "4", "5", "Name"}),
         Model{{{Page{-5, 3, {plain}}}}}},
        {"bounds and words that do not read are 0",
         row({"ITEM", "1", "1", "5", "7", "text", "abc", "nan", "inf", "-infinity", "many", "A\x1F" "B"}),
         Model{{{Page{5, 0, {Item{7, "text", 0, 0, 0, 0, 0, "A"}}}}}}},
        {"an item row fills pages with its page id",
         row({"ITEM", "1", "2", "5", "7", "image", "1", "2", "3", "4", "5", "Name"}),
         Model{{{Page{5, 0, {}}, Page{5, 0, {plain}}}}}},
        {"a page row fills pages with id 0", row({"PAGE", "2", "3", "9", "4"}),
         Model{{{}, {Page{0, 0, {}}, Page{0, 0, {}}, Page{9, 4, {}}}}}},
        {"a repeated page row starts the page afresh",
         row({"PAGE", "1", "1", "5", "2"}) + row({"ITEM", "1", "1", "5", "7", "image", "1", "2", "3", "4", "5", "Name"}) +
             row({"PAGE", "1", "1", "6", "8"}),
         Model{{{Page{6, 8, {}}}}}},
        {"a row beyond any document's size", row({"PAGE", "999999999999", "1", "5", "0"}) + row({"PAGE", "1", "10001", "5", "0"}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model(c.reply), c.read);
    }
}

TEST(InDesignProgramModelTest, StopsGrowingAtTheSizeOfTheLargestDocument) {
    // Ten thousand pages in all, filler pages counted: the row that would add one more is skipped.
    const auto read = model(row({"PAGE", "1", "10000", "5", "0"}) + row({"PAGE", "2", "1", "6", "0"}) +
                            row({"ITEM", "1", "1", "5", "7", "image", "1", "2", "3", "4", "5", "Name"}));
    // The first row uses up the limit with 9,999 filler pages and page 10,000. The second row
    // still adds its spread but not its page, which would be number 10,001. The item row needs no
    // new page, so it is still read.
    ASSERT_EQ(read.spreads.size(), 2u);
    EXPECT_EQ(read.spreads[0].size(), 10'000u);
    EXPECT_EQ(read.spreads[0].back().id, 5);
    EXPECT_EQ(read.spreads[0].front().items, (std::vector<Item>{{7, "image", 1, 2, 3, 4, 5, "Name"}}));
    EXPECT_TRUE(read.spreads[1].empty());
}

TEST(InDesignProgramModelTest, FindsWhatAReferenceNames) {
    // A reference holds spread, page and item positions counted from 0, with -1 as the item when a
    // page is meant. So {1, 1, 1} is the second item on the second page of the second spread,
    // 2004. A position that is negative or past the end gives null.
    const auto document = InDesignProgramFixture::document();
    EXPECT_EQ(itemAt(document, {1, 1, 1})->id, 2004);
    EXPECT_EQ(pageAt(document, {1, 1, -1})->id, 202);
    EXPECT_EQ(itemAt(document, {1, 1, -1}), nullptr);
    EXPECT_EQ(itemAt(document, {1, 1, 2}), nullptr);
    EXPECT_EQ(pageAt(document, {0, 1, -1}), nullptr);
    EXPECT_EQ(pageAt(document, {-1, 0, -1}), nullptr);
    EXPECT_EQ(spreadAt(document, 3), nullptr);
    EXPECT_EQ(spreadAt(document, 2)->size(), 2u);
}

TEST(InDesignProgramModelTest, DerivesShapesFromTheBounds) {
    // The bounds run top, left, bottom, right, so the first item is 50 wide and 100 high. The
    // square is 40 by 40 and counts as neither shape, since both comparisons are strict.
    const Item portrait{1, "image", 0, 0, 100, 50, 0, ""}, square{2, "image", 10, 20, 50, 60, 0, ""};
    EXPECT_EQ(portrait.width(), 50);
    EXPECT_EQ(portrait.height(), 100);
    EXPECT_TRUE(portrait.portrait());
    EXPECT_FALSE(portrait.landscape());
    EXPECT_FALSE(square.portrait());
    EXPECT_FALSE(square.landscape());
}

}  // namespace
}  // namespace kestrune
