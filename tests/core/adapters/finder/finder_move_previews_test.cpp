/*
 * Checks what the rename and organize previews propose for a selection, without carrying out a
 * move. Facts for a rename come from a table that stands in for the metadata reader, so each test
 * decides what a file is known by. The outcome is a plan whose payload lists the moves and the
 * skipped names, or an answer or failure when there is nothing to do. Much of it concerns names
 * that collide, within the selection or with files already on disk.
 */
#include "core/adapters/finder/finder_move_previews.h"

#include <gtest/gtest.h>

#include "core/adapters/finder/finder_payloads.h"
#include "fakes/temp_folder.h"
#include "finder_test_support.h"

namespace kestrune {
namespace {

using namespace FinderAdapter;
using Paths = std::vector<std::filesystem::path>;

// The separator between artist, title and year in a proposed name: an em dash with a space on
// either side.
const std::string dash = " \u2014 ";

// Names handed out in one preview share a single set of taken names, whatever folder the files are
// in.
TEST(FinderRenameTest, NumbersEqualCandidatesApartAcrossFolders) {
    const TempFolder folder;
    const auto first = folder.file("A/one.mp3"), second = folder.file("B/two.mp3");
    const auto owner = folder.file("A/Band" + dash + "Intro" + dash + "2001.mp3");  // its own facts are missing
    const auto third = folder.file("B/three.mp3");
    const FileMetadata song{"Band", "Song", "2019"};
    // The owner file is left out of the table, so it has no facts and is skipped. Its current name
    // still counts as taken.
    const auto reader = tableReader({{first.string(), song}, {second.string(), song},
                                     {third.string(), {"Band", "Intro", "2001"}}});

    const Turn turn = previewRename({first, second, owner, third}, reader);
    const ActionPlan plan = planOf(turn);
    EXPECT_EQ(plan.title, "3 files will be renamed");
    EXPECT_EQ(plan.adapter, "finder");
    EXPECT_EQ(plan.action, "rename");
    EXPECT_EQ(plan.risk, Risk::document);
    EXPECT_EQ(plan.preview, "");
    EXPECT_EQ(plan.expectedCount, std::nullopt);
    // The taken names do not tell folders apart: the second song is numbered although it lives
    // elsewhere, and so is a file whose candidate is a selected file's name in another folder.
    const std::string songName = "Band" + dash + "Song" + dash + "2019";
    const std::string introName = "Band" + dash + "Intro" + dash + "2001";
    // first gets the plain song name and second the same with 2. third would be called just like
    // the owner file, which sits in folder A, so it too gets a 2 although nothing in B has that
    // name. Each file stays in its own folder and keeps its extension.
    EXPECT_EQ(payloadOf<MovePayload>(turn), (MovePayload{
        .moves = {{first.string(), (folder / "A" / (songName + ".mp3")).string()},
                  {second.string(), (folder / "B" / (songName + " 2.mp3")).string()},
                  {third.string(), (folder / "B" / (introName + " 2.mp3")).string()}},
        .skipped = {nameOf(owner)},
        .createDirectory = std::nullopt}));
    EXPECT_EQ(plan.detail, "one.mp3 \u2192 " + songName + ".mp3\ntwo.mp3 \u2192 " + songName + " 2.mp3\nthree.mp3 \u2192 " +
                               introName + " 2.mp3\n1 file left alone, missing artist, title, or year.");
}

// An accented letter can be stored as one character or as a letter plus a combining mark. The two
// differ byte for byte but are the same name, so they have to compare equal here.
TEST(FinderRenameTest, KeepsAFileWhoseNameIsItsCandidateInAnotherSpelling) {
    const TempFolder folder;
    // Stored decomposed, as some file systems write accents; the metadata are composed.
    const auto stored = folder.file("Beyonce\u0301" + dash + "Halo" + dash + "2008.m4a");
    const FileMetadata halo{"Beyonc\u00E9", "Halo", "2008"};
    // The candidate equals the present name, so no move is left and the Turn is an answer, not a
    // plan with an empty list.
    EXPECT_EQ(previewRename({stored}, tableReader({{stored.string(), halo}})),
              Turn::answer("None of the selected files have an artist, title, and year.",
                           "Kestrune reads those from Spotlight, and it won't invent a name."));

    // The stored name is taken in either spelling, so another file with the same facts is numbered.
    const auto other = folder.file("track.m4a");
    // Here the stored file still produces no move, but it holds its name, so the second file gets
    // the 2. The proposed name uses the composed spelling from the metadata.
    const Turn turn = previewRename({stored, other}, tableReader({{stored.string(), halo}, {other.string(), halo}}));
    EXPECT_EQ(payloadOf<MovePayload>(turn).moves,
              (std::vector<PathPair>{{other.string(), (folder / ("Beyonc\u00E9" + dash + "Halo" + dash + "2008 2.m4a")).string()}}));
}

// Slashes and colons in a fact become hyphens and surrounding white space is cut off. A fact that
// is empty after that counts as missing, and one missing fact is enough to leave the file alone.
TEST(FinderRenameTest, CleansFactsAndSkipsFilesMissingOne) {
    const TempFolder folder;
    // An empty renamed means that the file is expected among the skipped ones.
    struct Case { std::string file; FileMetadata facts; std::optional<std::string> renamed; };
    const Case cases[] = {
        {"hit.mp3", {"AC/DC", "Live: Side A", "1980"}, "AC-DC" + dash + "Live- Side A" + dash + "1980.mp3"},
        {"Track.FLAC", {"  Nina \n", "\tSong ", " 1966 "}, "Nina" + dash + "Song" + dash + "1966.FLAC"},  // trimmed; case of the extension kept
        {"demo", {"Band", "Demo", "2020"}, "Band" + dash + "Demo" + dash + "2020"},  // no extension, none added
        {"blank.mp3", {"Band", "   ", "2020"}, std::nullopt},    // a title of spaces is missing
        {"noyear.mp3", {"Band", "Song", std::nullopt}, std::nullopt},
        {"empty.mp3", {"", "Song", "2020"}, std::nullopt},
        {"nothing.mp3", {}, std::nullopt},
    };
    Paths files;
    std::map<std::string, FileMetadata> table;
    MovePayload expected;
    for (const auto& c : cases) {
        files.push_back(folder.file(c.file));
        table[files.back().string()] = c.facts;
        // The expected payload is built in the order of the cases, so the comparison also checks
        // that moves and skipped names keep the order of the selection.
        if (c.renamed) expected.moves.push_back({files.back().string(), (folder / *c.renamed).string()});
        else expected.skipped.push_back(c.file);
    }
    // Placed between two files, so that a dropped folder would show if it shifted the results of
    // its neighbours. It must not appear among the skipped names either.
    files.insert(files.begin() + 1, folder.folder("Album"));  // folders are dropped, never named
    const Turn turn = previewRename(files, tableReader(table));
    EXPECT_EQ(payloadOf<MovePayload>(turn), expected);
    EXPECT_EQ(planOf(turn).detail, "hit.mp3 \u2192 " + *cases[0].renamed + "\nTrack.FLAC \u2192 " + *cases[1].renamed +
                                       "\ndemo \u2192 " + *cases[2].renamed +
                                       "\n4 files left alone, missing artist, title, or year.");
}

// The detail text is cut to three moves with no note about the rest. The title and the payload
// still cover all five.
TEST(FinderRenameTest, ShowsOnlyTheFirstThreeOfFiveMoves) {
    const TempFolder folder;
    Paths files;
    std::map<std::string, FileMetadata> table;
    for (int i = 1; i <= 5; ++i) {
        files.push_back(folder.file("t" + std::to_string(i) + ".mp3"));
        table[files.back().string()] = {"Band", "Song " + std::to_string(i), "2019"};
    }
    const Turn turn = previewRename(files, tableReader(table));
    EXPECT_EQ(planOf(turn).title, "5 files will be renamed");
    EXPECT_EQ(planOf(turn).detail, "t1.mp3 \u2192 Band" + dash + "Song 1" + dash + "2019.mp3\n" +
                                       "t2.mp3 \u2192 Band" + dash + "Song 2" + dash + "2019.mp3\n" +
                                       "t3.mp3 \u2192 Band" + dash + "Song 3" + dash + "2019.mp3");
    EXPECT_EQ(payloadOf<MovePayload>(turn).moves.size(), 5u);
}

TEST(FinderRenameTest, AnswersWhenNothingCanBeRenamed) {
    const TempFolder folder;
    const auto file = folder.file("a.mp3");
    EXPECT_EQ(previewRename({file}, tableReader({})),
              Turn::answer("None of the selected files have an artist, title, and year.",
                           "Kestrune reads those from Spotlight, and it won't invent a name."));
    // A selection of folders only and an empty selection get the same failure, because no file
    // remains in either. A file without facts, as above, gets an answer instead.
    EXPECT_EQ(previewRename({folder.folder("Music")}, tableReader({})), Turn::failure("Select the files you want to rename."));
    EXPECT_EQ(previewRename({}, tableReader({})), Turn::failure("Select the files you want to rename."));
}

// The cases share one set and must run in this order: each call adds the name it gives out, and
// the next case sees it.
TEST(FinderRenameTest, NumbersPastEveryTakenName) {
    NameSet taken;
    for (const char* name : {"Song.mp3", "Song 2.mp3", "Song 3.mp3", "Mine.mp3", "Notes", "x.mp3"}) taken.insert(name);
    // keeping is the name the file has now, and answer the name it should be given.
    struct Case { std::string candidate, keeping, answer; };
    // For the first case, Song 2.mp3 and Song 3.mp3 are taken, so the number goes up to 4. In the
    // second the file is itself called Song 4.mp3, and that name still counts as taken during the
    // search, which leads to 5. Only a candidate equal to the file's own name is returned
    // unchanged.
    const Case cases[] = {
        {"Song.mp3", "x.mp3", "Song 4.mp3"},
        {"Song.mp3", "Song 4.mp3", "Song 5.mp3"},   // the answer above is taken now
        {"Mine.mp3", "Mine.mp3", "Mine.mp3"},       // a file's own name is never numbered
        {"Notes", "y", "Notes 2"},                  // no extension, no period
        {"Fresh.mp3", "z.mp3", "Fresh.mp3"},
    };
    for (const auto& c : cases) EXPECT_EQ(unique(c.candidate, taken, c.keeping), c.answer) << c.candidate;
    // Each file gave up its own name, so "x.mp3" is free again.
    EXPECT_FALSE(taken.contains("x.mp3"));
    EXPECT_TRUE(taken.contains("Song 5.mp3"));
}

// The type folder is named after the last extension in capitals, so archive.tar.gz goes to GZ and
// photo.Jpg to JPG, and a file without an extension goes to Files. It is placed next to the file,
// which is why scan.pdf gets a PDF folder in V and not in W.
TEST(FinderOrganizeTest, FilesEachItemIntoATypeFolderBesideIt) {
    const TempFolder folder;
    const auto notes = folder.file("W/notes"), archive = folder.file("W/archive.tar.gz"), photo = folder.file("W/photo.Jpg");
    const auto elsewhere = folder.file("V/scan.pdf");
    const auto placed = folder.file("W/report.pdf");
    folder.file("W/PDF/report.pdf");
    // The Sub folder is dropped without being counted, so six items give four moves and one file
    // left in place.
    const Turn turn = previewOrganize({notes, folder.folder("W/Sub"), archive, photo, elsewhere, placed});
    const ActionPlan plan = planOf(turn);
    EXPECT_EQ(plan.title, "4 files will be filed by type");
    EXPECT_EQ(plan.detail, "1 file already had a place and was left there.");
    EXPECT_EQ(plan.risk, Risk::safe);
    EXPECT_EQ(plan.action, "organize");
    EXPECT_EQ(payloadOf<MovePayload>(turn), (MovePayload{
        .moves = {{notes.string(), (folder / "W/Files/notes").string()},
                  {archive.string(), (folder / "W/GZ/archive.tar.gz").string()},
                  {photo.string(), (folder / "W/JPG/photo.Jpg").string()},
                  {elsewhere.string(), (folder / "V/PDF/scan.pdf").string()}},
        .skipped = {"report.pdf"},
        .createDirectory = std::nullopt}));
    // The preview only proposes: no type folder was made.
    EXPECT_FALSE(std::filesystem::exists(folder / "W/Files"));
    EXPECT_FALSE(std::filesystem::exists(folder / "V/PDF"));
}

// Organize does not number a file whose destination is taken, as rename does, but leaves it where
// it is.
TEST(FinderOrganizeTest, LeavesItemsWhoseDestinationIsTaken) {
    const TempFolder folder;
    const auto composed = folder.file("W/Caf\u00E9.txt"), song = folder.file("W/a.mp3");
    folder.file("W/TXT/Cafe\u0301.txt");   // the same name, decomposed
    folder.file("W/MP3/a.mp3");
    // With no file left to move, the answer lists the names that stayed, one per line. The
    // accented file is among them because its name matches the decomposed one in TXT.
    EXPECT_EQ(previewOrganize({composed, song}), Turn::answer("Those files already have a place.", "Caf\u00E9.txt\na.mp3"));

    const auto loose = folder.file("W/b.mp3");
    // One file that can move is enough to make this a plan, and the other two then appear only as
    // a count.
    EXPECT_EQ(planOf(previewOrganize({composed, song, loose})).detail, "2 files already had a place and were left there.");
    EXPECT_EQ(planOf(previewOrganize({loose})).detail, "Only the selection is moved.");
    EXPECT_EQ(previewOrganize({folder.folder("W/MP3")}), Turn::failure("Select the files you want to organize."));
}

// Needs more than 999 files, since a smaller count has no separator to show.
TEST(FinderOrganizeTest, WritesCountsWithDigitGrouping) {
    const TempFolder folder;
    Paths files;
    for (int i = 0; i < 1500; ++i) files.push_back(folder.file("many/f" + std::to_string(i) + ".dat"));
    const Turn turn = previewOrganize(files);
    EXPECT_EQ(planOf(turn).title, "1,500 files will be filed by type");
    EXPECT_EQ(payloadOf<MovePayload>(turn).moves.size(), 1500u);
}

}  // namespace
}  // namespace kestrune
