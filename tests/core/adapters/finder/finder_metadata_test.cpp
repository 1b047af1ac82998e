/*
 * Checks how artist, title and year are obtained for a file, first the conversion of one raw
 * metadata value to a year, then the complete reading from real audio and PDF files. A fact that
 * cannot be had is left empty, so a missing or plain file gives an empty result and no error.
 */
#include "core/adapters/finder/finder_metadata.h"

#include <cmath>

#include <gtest/gtest.h>

#include "fakes/media_files.h"
#include "fakes/temp_folder.h"

namespace kestrune {
namespace {

using namespace FinderAdapter;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// Numbers must lie between 1000 and 3000, both included, and lose their fraction. Text is judged
// by its first four characters, which must read as a whole number: "2019-04-01" gives "2019",
// while "20a9" and the three characters of "201" give nothing.
TEST(FinderMetadataTest, ReadsAYearFromNumbersTextsAndDates) {
    struct Case { std::string label; MetadataValue value; std::optional<std::string> year; };
    const Case cases[] = {
        {"999", 999.0, std::nullopt},
        {"1000", 1000.0, "1000"},
        {"3000", 3000.0, "3000"},
        {"3001", 3001.0, std::nullopt},
        {"fraction", 2019.75, "2019"},                   // the integer part
        {"not a number", std::nan(""), std::nullopt},
        {"dated text", std::string("2019-04-01"), "2019"},
        {"short text", std::string("201"), std::nullopt},
        {"letter inside", std::string("20a9"), std::nullopt},
        {"signed", std::string("+201x"), "+201"},        // the four characters as they stand
        {"out of range text", std::string("0042"), "0042"},  // only numbers are range-checked
        {"spaced", std::string(" 2019"), std::nullopt},
        {"date", sys_days{std::chrono::year{2019} / 7 / 1} + 12h, "2019"},  // mid-year, so every zone agrees
        {"nothing", std::monostate{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(yearString(c.value), c.year) << c.label;
}

TEST(FinderMetadataTest, TakesArtistTitleAndYearFromTheFile) {
    const TempFolder folder;
    MediaFiles::writeTaggedWav(folder / "song.wav", "Sigur R\u00F3s", "Hopp\u00EDpolla", 2005);
    MediaFiles::writeTaggedWav(folder / "old.wav", "Anon", "Hymn", 999);  // no year outside 1000...3000
    // Has both an author and a creator, so the result shows which of the two wins.
    MediaFiles::writePdf(folder / "paper.pdf", {{"Author", "Ana Lima"}, {"Creator", "Writer"}, {"Title", "Notes"},
                                                {"CreationDate", "D:20190701120000Z"}});
    MediaFiles::writePdf(folder / "made.PDF", {{"Creator", "Writer"}, {"Title", "Draft"}});
    folder.file("plain.txt", "no metadata");

    struct Case { std::string name; FileMetadata metadata; };
    const Case cases[] = {
        {"song.wav", {"Sigur R\u00F3s", "Hopp\u00EDpolla", "2005"}},
        {"old.wav", {"Anon", "Hymn", std::nullopt}},
        {"paper.pdf", {"Ana Lima", "Notes", "2019"}},      // the author before the creator; the year of the date
        {"made.PDF", {"Writer", "Draft", std::nullopt}},   // the creator stands in for a missing author
        {"plain.txt", {}},
        {"missing.wav", {}},
    };
    // A default FileMetadata has all three facts empty, which is what the text file and the
    // missing file must return.
    for (const auto& c : cases) EXPECT_EQ(spotlightMetadata(folder / c.name), c.metadata) << c.name;
}

}  // namespace
}  // namespace kestrune
