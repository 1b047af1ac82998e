#include "core/planning/work_memory.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(WorkMemoryTest, ClassesRequestsByTheFirstKeywordInClassOrder) {
    struct Case {
        std::string request, operation;
    };
    const Case cases[] = {
        {"Make these the same size", "ALIGN"},        // the phrase is tried before the word "size"
        {"resize the logo", "TRANSFORM"},             // "resize" is not the word "size"
        {"make it 12 pt", "STYLE"},
        {"Make the heading BOLD", "STYLE"},           // lower-cased first
        {"clean up the layers", "ORGANIZE"},          // "layers" is not the word "layer"
        {"put this on layer 2", "MOVE"},
        {"don't move it", "MOVE"},                    // the apostrophe splits don / t
        {"Sort and group the pages", "GROUP"},        // GROUP is tried before SORT
        {"Save As PDF", "EXPORT"},                    // phrases are matched in any case
        {"save-as PDF", "CHANGE"},                    // but as written, space included
        {"look for typos", "FIND"},
        {"open the Finder", "CHANGE"},                // "finder" is not the word "find"
        {"exported files", "CHANGE"},
        {"rotate\u2014scale the box", "TRANSFORM"},  // any non-letter separates words
        {"Rename café files", "RENAME"},
        {"check the diff", "VALIDATE"},
        {"what's the difference", "COMPARE"},
        {"replace the font", "STYLE"},                // STYLE comes before REPLACE
        {"thank you", "CHANGE"},
        {"", "CHANGE"},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkMemory::operation(c.request), c.operation) << c.request;
}

}  // namespace
}  // namespace kestrune
