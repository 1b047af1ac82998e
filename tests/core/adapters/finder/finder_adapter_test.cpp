/*
 * Checks the helpers the Finder adapter uses to sort selected files, split paths and find free
 * file names. The path cases are plain text in and out, while the folder, selection and occupancy
 * cases build real entries in a temporary folder. Name handling builds up in steps: a set that
 * treats canonically equivalent spellings as one name, a search for the first free number in that
 * set, and an occupancy check that combines names on disk with names claimed in memory. The last
 * test runs the set against a simple model.
 */
#include "core/adapters/finder/finder_adapter.h"

#include <random>
#include <set>

#include <gtest/gtest.h>

#include "platform/text.h"

#include "fakes/temp_folder.h"

namespace kestrune {
namespace {

using namespace FinderAdapter;

TEST(FinderAdapterTest, RegistersTheFinderAndItsSixSkills) {
    const ApplicationAdapter& row = registration();
    EXPECT_EQ(row.adapterID, adapterID);
    EXPECT_EQ(row.bundleIDs, std::vector<std::string>{"com.apple.finder"});
    EXPECT_EQ(row.skillIDs, (std::vector<std::string>{"finder.rename", "finder.collectPDFs", "finder.combinePDFs",
                                                      "finder.imagesToPDF", "finder.resize", "finder.organize"}));
    // An identifier the registry rejected or rewrote would fail here, so the adapter's list has to
    // use the registry's own spelling.
    for (const auto& skill : row.skillIDs) EXPECT_EQ(SkillRegistry::accepted(skill), skill);
}

TEST(FinderAdapterTest, TellsImagesAndPdfsByExtensionCaseAndFolder) {
    const TempFolder folder;
    struct Case { std::string name; bool image, pdf; };
    const Case cases[] = {
        {"a.png", true, false},  {"b.JPG", true, false},  {"c.Jpeg", true, false}, {"d.tif", true, false},
        {"e.TIFF", true, false}, {"f.gif", true, false},  {"g.webp", true, false}, {"h.WebP", true, false},
        {"i.HEIC", true, false}, {"j.bmp", false, false}, {"k.jpe", false, false}, {"l.pdf", false, true},
        {"REPORT.PDF", false, true}, {"png", false, false}, {".png", false, false}, {"m.png.txt", false, false},
        {"n.txt.pdf", false, true},
    };
    std::vector<std::string> paths;
    std::vector<std::filesystem::path> images, pdfs;
    // The expected lists grow in the order of the input paths, and the vectors are compared
    // element by element, so the selection must keep the caller's order.
    for (const auto& c : cases) {
        paths.push_back(folder.file(c.name).string());
        if (c.image) images.push_back(paths.back());
        if (c.pdf) pdfs.push_back(paths.back());
    }
    // Folders are never images or PDFs, whatever their names say, and missing items are not folders.
    paths.push_back(folder.folder("Album.png").string());
    paths.push_back(folder.folder("Scans.pdf").string());
    paths.push_back((folder / "gone.png").string());
    // Added last because its path comes last. A path with nothing behind it is judged by its
    // extension alone.
    images.push_back(folder / "gone.png");
    EXPECT_EQ(selectedImages(paths), images);
    EXPECT_EQ(selectedPDFs(paths), pdfs);
}

TEST(FinderAdapterTest, AsksTheItemItselfWhetherItIsAFolder) {
    const TempFolder folder;
    const auto real = folder.folder("Real");
    std::filesystem::create_directory_symlink(real, folder / "Link");
    EXPECT_TRUE(isFolder(real));
    EXPECT_TRUE(isFolder(real.string() + "/"));
    EXPECT_FALSE(isFolder(folder / "Link"));     // a link is moved as itself, never followed
    EXPECT_FALSE(isFolder(folder.file("a.txt")));
    EXPECT_FALSE(isFolder(folder / "missing"));
}

TEST(FinderAdapterTest, NamesAndPlacesLocationsWithoutTouchingTheDisk) {
    struct Case { std::string location, name, folder, standardized; };
    const Case cases[] = {
        {"/Users/ana/Song.mp3", "Song.mp3", "/Users/ana", "/Users/ana/Song.mp3"},
        {"/Users/ana/Music/", "Music", "/Users/ana", "/Users/ana/Music"},
        {"/Users/ana/./x/../Music", "Music", "/Users/ana/./x/..", "/Users/ana/Music"},
        {"/a/b/..", "..", "/a/b", "/a"},
    };
    // Name and folder are cut from the text as written, after a trailing slash is dropped, while
    // the standardized form also resolves dots. So "/a/b/.." has the name ".." in "/a/b", yet
    // standardizes to "/a".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(nameOf(c.location), c.name);
        EXPECT_EQ(folderOf(c.location), c.folder);
        EXPECT_EQ(standardized(c.location), c.standardized);
    }
}

TEST(FinderAdapterTest, ComparesNamesUnderCanonicalEquivalence) {
    const std::string composed = "Beyonc\u00E9.mp3", decomposed = "Beyonce\u0301.mp3";
    NameSet names;
    names.insert(decomposed);
    EXPECT_TRUE(names.contains(composed));
    names.erase(composed);
    EXPECT_FALSE(names.contains(decomposed));

    // A numbering search looks again at a number whose name was erased, in whatever spelling.
    NameSet numbered;
    for (const char* name : {"Caf\u00E9.txt", "Caf\u00E9 2.txt", "Caf\u00E9 3.txt"}) numbered.insert(name);
    // Numbers start at 2. With 2 and 3 taken the answer is 4, written in the caller's spelling of
    // the base rather than the stored one.
    EXPECT_EQ(numbered.firstNumbered("Cafe\u0301", "txt"), "Cafe\u0301 4.txt");
    numbered.insert("Caf\u00E9 4.txt");
    // Now 2 to 4 are taken and 2 is freed, so a search that only went on from its last answer
    // would give 5.
    numbered.erase("Cafe\u0301 2.txt");
    EXPECT_EQ(numbered.firstNumbered("Caf\u00E9", "txt"), "Caf\u00E9 2.txt");
    EXPECT_EQ(numbered.firstNumbered("Caf\u00E9", ""), "Caf\u00E9 2");  // another extension is another search

    // On disk the file system holds bytes: a decomposed name still occupies its composed spelling.
    const TempFolder folder;
    folder.file("MP3/" + decomposed);
    // The link's target does not exist, so a check that follows links would call this name free
    // although the entry is there.
    std::filesystem::create_symlink(folder / "nowhere", folder / "MP3" / "dangling.mp3");
    Occupancy occupancy;
    EXPECT_TRUE(occupancy.taken(folder / "MP3" / composed));
    EXPECT_TRUE(occupancy.taken(folder / "MP3" / decomposed));
    EXPECT_TRUE(occupancy.taken(folder / "MP3" / "dangling.mp3"));
    EXPECT_FALSE(occupancy.taken(folder / "MP3" / "other.mp3"));
    EXPECT_FALSE(occupancy.taken(folder / "Missing" / composed));
    // The claim creates nothing on disk. It must come after the check above, since both use the
    // same occupancy.
    occupancy.claim(folder / "Missing" / composed);
    EXPECT_TRUE(occupancy.taken(folder / "Missing" / decomposed));
}

TEST(FinderAdapterTest, NumbersNamesAsAPlainSearchWould) {
    // Random inserts, erases and numberings over a few bases, checked against trying 2, 3, 4, ...
    std::mt19937 random(20190401);
    // The bases overlap on purpose: "Song" with number 2 and a bare "Song 2" both give "Song
    // 2.mp3", and the last two are one name in two spellings.
    const std::vector<std::string> bases{"Song", "Song 2", "Cafe\u0301", "Caf\u00E9"};
    NameSet names;
    // A std::set compares bytes, so names must be composed before they go in or are looked up.
    std::set<std::string> plain;  // the same names, composed
    const auto composed = [](const std::string& name) { return Text::nfc(name); };
    for (int round = 0; round < 3000; ++round) {
        const std::string& base = bases[random() % bases.size()];
        const std::string name = random() % 3 == 0 ? base + ".mp3" : base + " " + std::to_string(2 + random() % 12) + ".mp3";
        switch (random() % 3) {
        case 0:
            names.insert(name);
            plain.insert(composed(name));
            break;
        case 1:
            names.erase(name);
            plain.erase(composed(name));
            break;
        default: {
            std::int64_t n = 2;
            while (plain.contains(composed(base + " " + std::to_string(n) + ".mp3"))) ++n;
            const std::string found = names.firstNumbered(base, "mp3");
            ASSERT_EQ(found, base + " " + std::to_string(n) + ".mp3") << "round " << round;
            // The found name goes into both sets to keep them in step, so numbering the same base
            // again has to move on to a later number.
            names.insert(found);
            plain.insert(composed(found));
        }
        }
    }
}

}  // namespace
}  // namespace kestrune
