/*
 * Checks two pure text functions on file names, one splitting off the extension and one taking the
 * last component of a path. The paths need not exist, and no file is made.
 */
#include "platform/file_name.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(FileNameTest, SplitsAtTheLastPeriodThatMarksAnExtension) {
    struct Case { std::string name, base, extension; };
    // The last period splits only with text on both sides of it: ".profile" has none before and
    // "draft." none after, so both stay whole.
    const Case cases[] = {
        {"photo.Jpg", "photo", "Jpg"},                   // the case is kept
        {"archive.tar.gz", "archive.tar", "gz"},
        {"notes", "notes", ""},
        {".profile", ".profile", ""},                    // a hidden name is all base
        {".hidden.png", ".hidden", "png"},
        {"draft.", "draft.", ""},
        {"..", "..", ""},
        {"", "", ""},
        {"Mr. Smith \u2014 Song \u2014 2019", "Mr", " Smith \u2014 Song \u2014 2019"},  // no check on what follows
    };
    for (const auto& c : cases) {
        const FileName::Parts parts = FileName::split(c.name);
        EXPECT_EQ(parts, (FileName::Parts{c.base, c.extension})) << c.name;
    }
}

TEST(FileNameTest, NamesTheLastComponentOfALocation) {
    struct Case { std::string path, name; };
    // Closing slashes are dropped before the last component is taken, but "/" alone stays "/".
    const Case cases[] = {
        {"/Users/ana/Song.mp3", "Song.mp3"},
        {"/Users/ana/Music/", "Music"},
        {"/Users/ana/Music//", "Music"},
        {"relative.pdf", "relative.pdf"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileName::last(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace kestrune
