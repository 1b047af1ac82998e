#include "platform/finder_order.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(FinderOrderTest, ComparesNumbersByValueAndIgnoresCase) {
    struct Case { std::string_view a, b; int sign; };
    const Case cases[] = {
        {"photo 2.png", "photo 10.png", -1},  // numbers by value, not digit by digit
        {"photo 10", "photo 9", 1},
        {"Photo 2", "photo 2", 0},            // letter case alone keeps names together
        {"IMG_007", "img_7", 0},              // leading zeros do not change a number's value
        {"apple", "Banana", -1},
        {"resume", "résumé", -1},             // accents still tell names apart
        {"a", "a", 0},
        {"", "a", -1},
        {"\xFF", "\xFF", 0},                  // bytes that are not UTF-8 compare without fault
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        const int result = FinderOrder::compare(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
        EXPECT_EQ(FinderOrder::before(c.a, c.b), c.sign < 0);
        EXPECT_EQ(FinderOrder::before(c.b, c.a), c.sign > 0);
    }
}

TEST(FinderOrderTest, StableSortKeepsNamesThatAreTogetherInTheirOrder) {
    std::vector<std::string> names{"photo 10", "Photo 2", "photo 1", "photo 2", "PHOTO 2", "notes"};
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return FinderOrder::before(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"notes", "photo 1", "Photo 2", "photo 2", "PHOTO 2", "photo 10"}));
}

}  // namespace
}  // namespace kestrune
