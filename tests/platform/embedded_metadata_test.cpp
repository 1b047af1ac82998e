/*
 * Checks that reading embedded tags gives back what a generated WAV or PDF holds, and an empty
 * result where there is nothing to read. The tests write their files into a TempFolder and compare
 * the whole returned struct, so a field filled by surprise fails just like a wrong one.
 */
#include "platform/embedded_metadata.h"

#include <gtest/gtest.h>

#include "fakes/media_files.h"
#include "fakes/temp_folder.h"

namespace kestrune {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

TEST(EmbeddedMetadataTest, ReadsTheTagsOfAnAudioFile) {
    const TempFolder folder;
    const auto song = folder / "track.wav";
    MediaFiles::writeTaggedWav(song, "Sigur R\u00F3s", "Hopp\u00EDpolla", 2005);
    EXPECT_EQ(EmbeddedMetadata::read(song), (EmbeddedMetadata{
        .authors = {"Sigur R\u00F3s"}, .creator = {}, .title = "Hopp\u00EDpolla", .recordingYear = 2005, .creationDate = {}}));

    // Tags that were never written are absent, not empty texts or a year of 0.
    const auto bare = folder / "bare.WAV";
    MediaFiles::writeTaggedWav(bare, "", "", 0);
    EXPECT_EQ(EmbeddedMetadata::read(bare), EmbeddedMetadata{});
}

TEST(EmbeddedMetadataTest, ReadsTheDocumentInformationOfAPdf) {
    const TempFolder folder;
    // The upper-case ending must still be recognised as a PDF.
    const auto report = folder / "Report.PDF";
    // The date string is 1 April 2019, 12:00:00 UTC, which has to come back as that day plus 12h.
    MediaFiles::writePdf(report, {{"Title", "Quarterly (draft)"}, {"Author", "Ana Lima"}, {"Creator", "Writer"},
                                  {"CreationDate", "D:20190401120000Z"}});
    EXPECT_EQ(EmbeddedMetadata::read(report), (EmbeddedMetadata{
        .authors = {"Ana Lima"}, .creator = "Writer", .title = "Quarterly (draft)", .recordingYear = {},
        .creationDate = sys_days{std::chrono::year{2019} / 4 / 1} + 12h}));

    const auto plain = folder / "plain.pdf";
    // A Producer entry alone fills no field; in particular it does not stand in for the creator.
    MediaFiles::writePdf(plain, {{"Producer", "Somebody"}});
    EXPECT_EQ(EmbeddedMetadata::read(plain), EmbeddedMetadata{});
}

TEST(EmbeddedMetadataTest, HasNothingForFilesItCannotRead) {
    const TempFolder folder;
    folder.file("notes.txt", "Artist: nobody\n");
    folder.file("broken.pdf", "%PDF-1.4\nthis is not a document");
    folder.file("broken.wav", "RIFF\x04\x00\x00\x00WAVE");
    folder.file("empty.mp3");
    folder.folder("album.wav");
    // A folder with an audio ending and a path that was never made must also give the empty
    // result, not an exception.
    for (const char* name : {"notes.txt", "broken.pdf", "broken.wav", "empty.mp3", "album.wav", "missing.wav"}) {
        EXPECT_EQ(EmbeddedMetadata::read(folder / name), EmbeddedMetadata{}) << name;
    }
}

}  // namespace
}  // namespace kestrune
