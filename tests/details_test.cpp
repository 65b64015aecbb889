/*
 * Checks the text shown in a song's details: lengths as minutes and seconds, bitrates followed by
 * CBR, VBR or a codec name, Yes or No, and tag fields passed through untouched. DetailsOf and
 * Mp4DetailsOf build the details from tag and stream facts already read. ReadSongDetails reads a
 * file itself. When it finds no stream, or the path is missing or a folder, it returns a fresh
 * record plus whatever the tag held. MPEG bytes are built with the byte builder helpers, while the
 * MP4 cases use seed files.
 */
#include <gtest/gtest.h>

#include <climits>

#include "details/song_details.h"
#include "tests/byte_builder.h"

namespace tavrin {
namespace {

using namespace test;

// Expected texts are seconds / 60 and seconds % 60, the latter padded to two digits, with no hour
// field. For example, 3725 gives 62 and 5, so 62:05. INT32_MAX, 2147483647, gives 35791394 and 7.
// INT32_MIN gives -35791394 and a remainder of -8, since 35791394 * 60 is 2147483640.
TEST(SongDetails, LengthText) {
    struct Case {
        const char* what;
        std::int32_t seconds;
        const char* text;
    } cases[] = {
        {"nothing read", 0, "0:00"},
        {"under a minute", 59, "0:59"},
        {"a whole minute", 60, "1:00"},
        {"seconds under ten", 245, "4:05"},
        {"seconds ten and over", 250, "4:10"},
        {"an hour less a second", 3599, "59:59"},
        {"no hour field", 3725, "62:05"},
        {"the largest", INT32_MAX, "35791394:07"},
        // As integer division and a signed remainder give it.
        {"negative", -65, "-1:-05"},
        {"negative whole minute", -60, "-1:00"},
        {"the most negative", INT32_MIN, "-35791394:-08"},
    };
    for (const Case& c : cases) EXPECT_EQ(LengthText(c.seconds), c.text) << c.what;
}

// The rate is printed as given, four digits included, followed by kbps/sec and then CBR or VBR by
// the flag; 0 is what an unread stream shows.
TEST(SongDetails, BitrateAndYesNoTexts) {
    struct Case {
        const char* what;
        std::int32_t kbps;
        bool vbr;
        const char* text;
    } cases[] = {
        {"nothing read", 0, false, "0 kbps/sec, CBR"},
        {"constant", 128, false, "128 kbps/sec, CBR"},
        {"average of a VBR stream", 123, true, "123 kbps/sec, VBR"},
        {"three digits and more", 1411, false, "1411 kbps/sec, CBR"},
    };
    for (const Case& c : cases) EXPECT_EQ(BitrateText(c.kbps, c.vbr), c.text) << c.what;
    EXPECT_EQ(YesNoText(true), "Yes");
    EXPECT_EQ(YesNoText(false), "No");
}

TEST(SongDetails, TagTextsPassUnchanged) {
    SongTag tag{.Artist = "  Band ",
                .Album = "Ä",
                .Title = "T",
                .Year = "1999",
                .Genre = "(17)",
                .Comment = "one\r\ntwo",
                .Track = "7"};
    // Nothing is trimmed or converted: the leading spaces, the genre in parentheses and the CRLF
    // comment come out as they went in. Duration 61 gives 1:01, and the two flags give VBR and
    // Yes.
    StreamInfo info{.Bitrate = 192, .Vbr = true, .Copyrighted = true, .Duration = 61};
    EXPECT_EQ(DetailsOf(tag, info), (SongDetails{.Artist = "  Band ",
                                                 .Title = "T",
                                                 .Album = "Ä",
                                                 .Genre = "(17)",
                                                 .Track = "7",
                                                 .Year = "1999",
                                                 .Length = "1:01",
                                                 .Comment = "one\r\ntwo",
                                                 .Bitrate = "192 kbps/sec, VBR",
                                                 .Copyrighted = "Yes"}));
}

TEST(SongDetails, ReadsTheFileAndFallsBackToFreshRecords) {
    // What ReadSongDetails gives when it can read no stream: zero length, zero bitrate, CBR and
    // No, with every tag field empty.
    const SongDetails fresh{.Length = "0:00", .Bitrate = "0 kbps/sec, CBR", .Copyrighted = "No"};
    // 128 kbit/s, copyright bit set, 16000 bytes of stream: one second.
    const Bytes frame = B({0xFF, 0xFB, 0x90, 0x4C}) + Bytes(413, 0x11);
    Bytes stream;
    while (stream.size() < 16000) stream = stream + frame;
    stream.resize(16000);
    // A tag built with the test helpers, holding artist and track frames, precedes the stream, so
    // the reader has to get past it to reach the first frame.
    const Bytes tagged =
        Tag(3, Frame3("TPE1", Latin("Band")) + Frame3("TRCK", Latin("7"))) + stream;
    TempFile song(tagged);
    SongDetails read = ReadSongDetails(song.Path());
    EXPECT_EQ(read.Artist, "Band");
    EXPECT_EQ(read.Track, "7");
    EXPECT_EQ(read.Length, "0:01");
    EXPECT_EQ(read.Bitrate, "128 kbps/sec, CBR");
    EXPECT_EQ(read.Copyrighted, "Yes");

    // Only zeros follow the tag, so no frame is found. The title is kept, and the rest must equal
    // the fresh record, which is checked by clearing the title and comparing whole records.
    TempFile noFrame(Tag(3, Frame3("TIT2", Latin("Only a tag"))) + Zeros(100));
    SongDetails tagOnly = ReadSongDetails(noFrame.Path());
    EXPECT_EQ(tagOnly.Title, "Only a tag");
    tagOnly.Title.clear();
    EXPECT_EQ(tagOnly, fresh);

    // A path that does not exist yields the fresh record, without even tag fields.
    EXPECT_EQ(ReadSongDetails(song.Path() + ".missing"), fresh);
    // A folder is no file to read.
    EXPECT_EQ(ReadSongDetails(std::filesystem::path(song.Path()).parent_path().string()), fresh);
}

// AAC and Apple Lossless songs made by ffmpeg: their MP4 tags and stream facts,
// never an MPEG frame that noise in their audio happens to look like.
TEST(SongDetails, ShowsTheFactsOfMp4Songs) {
    struct Case {
        const char* file;
        const char* title;
        const char* track;
        const char* year;
        const char* codec;
        const char* copyrighted;
    };
    const Case cases[] = {
        {"aac_tags.m4a", "Intro", "3/12", "2004", ", AAC", "No"},
        {"aac_faststart_unicode.m4a", "Ünïcode 東京", "3/12", "2004", ", AAC", "Yes"},
        {"alac.m4a", "Lossless", "5", "", ", ALAC", "No"},
    };
    for (const Case& c : cases) {
        // Each seed is read by path; the track keeps its slash form, as in 3/12, and the ALAC seed
        // has no year, so that field shows empty.
        SongDetails d = ReadSongDetails(std::string(TAVRIN_SEEDS_DIR) + "/" + c.file);
        EXPECT_EQ(d.Title, c.title) << c.file;
        EXPECT_EQ(d.Track, c.track) << c.file;
        EXPECT_EQ(d.Year, c.year) << c.file;
        EXPECT_EQ(d.Length, "0:01") << c.file;  // half a second, rounded
        // For MP4 the codec name takes the place of CBR or VBR. Only the suffix is compared, and
        // stoi takes the leading number, which must be positive.
        EXPECT_TRUE(d.Bitrate.ends_with(std::string(" kbps/sec") + c.codec)) << d.Bitrate;
        EXPECT_GT(std::stoi(d.Bitrate), 0) << c.file;
        EXPECT_EQ(d.Copyrighted, c.copyrighted) << c.file;
    }
    // 214499 ms is 214.499 s, which rounds to 214 s and so to 3:34; the 256 kbit/s rate is shown
    // with the codec AAC.
    Mp4Stream song{.Codec = "AAC", .Bitrate = 256, .DurationMs = 214'499};
    EXPECT_EQ(Mp4DetailsOf(SongTag{}, song).Length, "3:34");
    EXPECT_EQ(Mp4DetailsOf(SongTag{}, song).Bitrate, "256 kbps/sec, AAC");
}

}  // namespace
}  // namespace tavrin
