/*
 * Tests the iTunesDB reader against databases built in memory with the builder. Songs and
 * playlists must come out with their fields, records of unknown kinds must be stepped over, and
 * every truncated, garbled or impossibly sized input must end in DatabaseDamaged or
 * DatabaseNotRecognised rather than a partial result. Most tests start from Sample() and patch
 * single header words found with Find, so a case names a record by kind and ordinal instead of by
 * offset. Further tests cover piecewise reading, compressed databases and their inflation limit,
 * UTF-8 repair, song paths, and the Play Counts and On-The-Go files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "ipod/itunes_db.h"
#include "tests/byte_builder.h"
#include "tests/itunesdb_builder.h"

#ifdef TAVRIN_HAVE_ZLIB
#include <zlib.h>
#endif

namespace tavrin {
namespace {

using namespace test::itdb;

// The source ends with this call while callers go on using the result, so nothing in an ITunesDb
// may point into the source.
Result<ITunesDb> Read(const Bytes& bytes) {
    MemorySource source(bytes);
    return ReadITunesDb(source);
}

// Where the nth record of a kind starts.
std::size_t Find(const Bytes& b, std::string_view kind, int nth = 0) {
    // Every occurrence of the four letters counts, not only record starts, and nth drops only on a
    // match because of the &&. In Sample, Find(b, "mhyp", 1) skips the podcast set's playlist and
    // lands on the master playlist.
    for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
        if (std::equal(kind.begin(), kind.end(), b.begin() + static_cast<std::ptrdiff_t>(i)) &&
            nth-- == 0)
            return i;
    }
    // Offset 0 is returned after the failure, so a missing kind patches the mhbd header instead of
    // reading out of bounds.
    ADD_FAILURE() << "no " << kind;
    return 0;
}

// String types map as the first test checks: 1 title, 2 location, 3 album, 4 artist, 5 genre, 6
// file type, 8 comment, 12 composer. Every numeric word Mhit writes is non-zero here, so a
// misplaced offset shows.
Track Intro() {
    Track t;
    t.id = 101;
    t.strings = {{1, "Intro"},   {2, ":iPod_Control:Music:F00:AAAA.mp3"},
                 {3, "Ünïcode"}, {4, "Ærøskøbing Band"},
                 {5, "Rock"},    {6, "MPEG audio file"},
                 {8, "first"},   {12, "Zoë"}};
    t.lengthMs = 215000;
    t.number = 3;
    t.count = 12;
    t.year = 1999;
    t.bitrate = 192;
    t.sampleRate = 44100;
    return t;
}

// Two songs, the master playlist and one of the user's, with records of kinds
// the reader must step over: a non-string mhod, an unknown record, a podcast
// set and an album list.
Bytes Sample() {
    Track smile;
    smile.id = 205;
    // A header of 0xF4 bytes instead of 0x9C: the reader must find the first mhod by the
    // header-length word, not a fixed size.
    smile.headerLength = 0xF4;
    // The emoji lies outside the BMP, so StringMhod stores it as a surrogate pair, which the
    // reader must join back.
    smile.strings = {{1, "Smile 😀"}, {2, ":iPod_Control:Music:F12:WXYZ.m4a"}};
    smile.sampleRate = 48000;
    // Type 52 with 30 raw bytes is no string. As Intro's ninth mhod it also makes the count word
    // 12 (set to 8 strings) one short of what is there.
    Bytes artwork = Record("mhod", 24, {{12, 52}}, Bytes(30, 0xEE));
    // A 16-byte header with 8 bytes of body, between the two mhits inside the track list; only its
    // total length tells the reader where Smile starts.
    Bytes unknown = Record("mhzz", 16, {}, Bytes(8, 0x55));
    // A type-4 set with an album list, which ITunesDb does not return; it sits before both
    // playlist sets.
    Bytes albums = Mhsd(4, Join({Record("mhla", 0x5C, {}, {}, true, 1),
                                 Record("mhia", 0x58, {}, StringMhod(200, "Album"))}));
    // The podcast set comes before the regular one, so index 0 of mhlp, mhyp and mhip in Find
    // reaches the podcast set and index 1 the regular set.
    return Database({
        TrackSet({Mhit(Intro(), artwork), unknown, Mhit(smile)}),
        albums,
        PlaylistSet({Mhyp("Podcasts", false, {101})}, 3),
        PlaylistSet({Mhyp("Orlune's iPod", true, {101, 205}), Mhyp("Road Trip", false, {205, 101}),
                     Mhyp("Empty", false, {})}),
    });
}

TEST(ITunesDb, ReadsSongsAndPlaylists) {
    auto db = Read(Sample());
    ASSERT_TRUE(db) << Describe(db.error());
    const ITunesDb& d = *db;
    ASSERT_EQ(d.Tracks.size(), 2u);
    const DbTrack& t = d.Tracks[0];
    EXPECT_EQ(t.Id, 101u);
    EXPECT_EQ(t.Title, "Intro");
    EXPECT_EQ(t.Location, ":iPod_Control:Music:F00:AAAA.mp3");
    EXPECT_EQ(t.Album, "Ünïcode");
    EXPECT_EQ(t.Artist, "Ærøskøbing Band");
    EXPECT_EQ(t.Genre, "Rock");
    EXPECT_EQ(t.FileType, "MPEG audio file");
    EXPECT_EQ(t.Comment, "first");
    EXPECT_EQ(t.Composer, "Zoë");
    EXPECT_EQ(t.LengthMs, 215000);
    EXPECT_EQ(t.TrackNumber, 3);
    EXPECT_EQ(t.TrackCount, 12);
    EXPECT_EQ(t.Year, 1999);
    EXPECT_EQ(t.Bitrate, 192);
    EXPECT_EQ(t.SampleRate, 44100);
    EXPECT_EQ(d.Tracks[1].Id, 205u);
    EXPECT_EQ(d.Tracks[1].Title, "Smile 😀");
    EXPECT_EQ(d.Tracks[1].SampleRate, 48000);
    EXPECT_EQ(d.Tracks[1].Artist, "");

    // The podcast set (type 3) repeats playlists in its own way and is not read.
    ASSERT_EQ(d.Playlists.size(), 3u);
    // Playlists come in file order from the type-2 set only, so index 0 is the master and
    // "Podcasts" never appears.
    EXPECT_EQ(d.Playlists[0].Name, "Orlune's iPod");
    EXPECT_TRUE(d.Playlists[0].Master);
    EXPECT_EQ(d.Playlists[0].TrackIds, (std::vector<std::uint32_t>{101, 205}));
    EXPECT_EQ(d.Playlists[1].Name, "Road Trip");
    EXPECT_FALSE(d.Playlists[1].Master);
    EXPECT_EQ(d.Playlists[1].TrackIds, (std::vector<std::uint32_t>{205, 101}));
    EXPECT_EQ(d.Playlists[2].Name, "Empty");
    // An mhyp with no mhip children still yields a playlist, with an empty id list.
    EXPECT_TRUE(d.Playlists[2].TrackIds.empty());
}

TEST(ITunesDb, ReadsUtf8StringsAndItemsWhoseMhodsFollowThem) {
    // Older databases put an item's position mhod after the mhip, not inside it.
    Bytes oldItem = Join({Record("mhip", 0x4C, {{24, 7}}), PositionMhod(0)});
    Bytes playlist =
        Record("mhyp", 0x6C, {}, Join({StringMhod(1, "Mix", true), oldItem, Mhip(9, 1)}));
    Track t;
    t.id = 7;
    // A lone surrogate stands for U+FFFD; an odd last byte is no character.
    Bytes broken = {'m', 'h', 'o', 'd', 24, 0, 0, 0, 45, 0, 0, 0, 4, 0, 0, 0};
    broken.resize(24);
    // Encoding 1 (UTF-16) at 24 and string length 5 at 28; Put32 grows the vector from 24 to 32
    // bytes, and the resize to 40 zero-fills the rest of the body.
    Put32(broken, 24, 1);
    Put32(broken, 28, 5);
    broken.resize(40);
    broken.insert(broken.end(), {0x3D, 0xD8, 'A', 0, 'B'});
    // The title is stored as UTF-8 (encoding 2), so one track mixes both encodings.
    Bytes track = Mhit(t, Join({StringMhod(1, "Café", true), broken}));
    auto db = Read(Database({TrackSet({track}), PlaylistSet({playlist})}));
    ASSERT_TRUE(db) << Describe(db.error());
    const ITunesDb& d = *db;
    EXPECT_EQ(d.Tracks.at(0).Title, "Café");
    EXPECT_EQ(d.Tracks[0].Artist, "\uFFFDA");
    ASSERT_EQ(d.Playlists.size(), 1u);
    EXPECT_EQ(d.Playlists[0].Name, "Mix");
    // 7 comes from the old-style item and 9 from the nested one, in file order.
    EXPECT_EQ(d.Playlists[0].TrackIds, (std::vector<std::uint32_t>{7, 9}));
}

TEST(ITunesDb, ShortTrackHeaderReadsMissingFieldsAsZero) {
    Track t = Intro();
    // Record keeps a word only when at + 4 <= 48. Words 40 and 44 (length, number) fit, word 48
    // (count) does not, and the children begin right at byte 48.
    t.headerLength = 48;  // up to the track count, no year, bitrate or rate
    auto db = Read(Database({TrackSet({Mhit(t)})}));
    ASSERT_TRUE(db) << Describe(db.error());
    const ITunesDb& d = *db;
    EXPECT_EQ(d.Tracks.at(0).TrackNumber, 3);
    EXPECT_EQ(d.Tracks[0].TrackCount, 0);
    EXPECT_EQ(d.Tracks[0].Year, 0);
    EXPECT_EQ(d.Tracks[0].Title, "Intro");
}

TEST(ITunesDb, OtherFilesAreNotRecognised) {
    // Empty input, the bare kind with no header, a file that starts with mhsd, an ID3v2 tag, and
    // zeros. None starts with an mhbd header, so each is refused rather than called damaged.
    for (const Bytes& bytes :
         {Bytes{}, Bytes{'m', 'h', 'b', 'd'}, Join({test::Str("mhsd"), test::Zeros(200)}),
          test::Tag(3, test::Frame3("TIT2", test::Latin("x"))), Bytes(4096, 0)}) {
        auto db = Read(bytes);
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().code, IpodError::DatabaseNotRecognised);
    }
}

TEST(ITunesDb, EveryTruncationIsDamaged) {
    Bytes whole = Sample();
    // mhbd's total length is the whole file, so each cut from 12 bytes up to one short of the end
    // leaves some record's declared length past the end. Each must be damage, never a shorter
    // valid database.
    for (std::size_t n = 12; n < whole.size(); ++n) {
        auto db = Read(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        ASSERT_FALSE(db) << n;
        ASSERT_EQ(db.error().code, IpodError::DatabaseDamaged) << n;
    }
}

TEST(ITunesDb, ImpossibleLengthsEndTheReadWithAnError) {
    struct Case {
        const char* what;
        std::string_view kind;
        int nth;
        std::size_t offset;
        std::uint32_t value;
    };
    // Offset 4 is a header length and 8 a total length; for the mhlt case, 4 widens the list
    // header past its set. Offset 28 in an mhod is the string's byte length. A total of 32 leaves
    // 8 body bytes, less than the 16 that encoding and length need. A header of 8 cannot hold the
    // track id at 16. A 24-byte mhip header ends before its track id at 24.
    const Case cases[] = {
        {"database longer than the file", "mhbd", 0, 8, 0xFFFFFFFF},
        {"zero header length", "mhsd", 0, 4, 0},
        {"header shorter than its first words", "mhit", 0, 4, 8},
        {"header past the parent", "mhit", 0, 4, 0x7FFFFFF0},
        {"zero total length", "mhit", 1, 8, 0},
        {"total shorter than the header", "mhyp", 1, 8, 0x20},
        {"total past the parent", "mhod", 0, 8, 0x10000},
        {"string past its mhod", "mhod", 0, 28, 0x1000},
        {"string mhod too short for a string", "mhod", 0, 8, 32},
        {"unknown record past the parent", "mhzz", 0, 8, 0x10000},
        {"list header past the set", "mhlt", 0, 4, 0x100000},
        {"item header too short for its track", "mhip", 1, 4, 24}  // 0 is a podcast's,
    };
    for (const Case& c : cases) {
        // A fresh Sample for each case, so exactly one word is wrong at a time.
        Bytes b = Sample();
        Put32(b, Find(b, c.kind, c.nth) + c.offset, c.value);
        auto db = Read(b);
        ASSERT_FALSE(db) << c.what;
        EXPECT_EQ(db.error().code, IpodError::DatabaseDamaged) << c.what;
        // Besides the code, the error must carry a cause, and its description must contain the
        // word "damaged".
        EXPECT_FALSE(db.error().cause.empty()) << c.what;
        EXPECT_NE(Describe(db.error()).find("damaged"), std::string::npos) << c.what;
    }
}

TEST(ITunesDb, CountsAreNotTrusted) {
    // Huge counts in list headers, mhbd and mhyp read as the records that are there.
    Bytes b = Sample();
    // Word 8 of a list header is its count, word 20 of mhbd the set count, word 16 of an mhyp its
    // item count, and word 12 of an mhit its mhod count. With all at their maximum, the result
    // still matches the records present.
    Put32(b, Find(b, "mhlt") + 8, 0xFFFFFFFF);
    Put32(b, Find(b, "mhlp", 1) + 8, 0xFFFFFFFF);
    Put32(b, Find(b, "mhbd") + 20, 0xFFFFFFFF);
    Put32(b, Find(b, "mhyp", 1) + 16, 0xFFFFFFFF);
    Put32(b, Find(b, "mhit") + 12, 0xFFFFFFFF);
    auto db = Read(b);
    ASSERT_TRUE(db) << Describe(db.error());
    const ITunesDb& d = *db;
    EXPECT_EQ(d.Tracks.size(), 2u);
    EXPECT_EQ(d.Playlists.size(), 3u);
}

TEST(ITunesDb, ReadsTheFileOnceAndNoMore) {
    Bytes b = Sample();
    MemorySource memory(b);
    test::CountingSource counting(memory);
    ASSERT_TRUE(ReadITunesDb(counting));
    // One read of exactly the file's size: the reader never reads a byte twice or goes back.
    EXPECT_EQ(counting.BytesRead(), b.size());
    EXPECT_EQ(counting.Reads(), 1);
}

// A database of several megabytes is read in pieces: records that straddle two
// pieces, a record larger than a piece and a master playlist of thousands of
// items come out whole, each byte read once; cut anywhere, it is damaged.
TEST(ITunesDb, LargeDatabaseReadInPieces) {
    constexpr std::uint32_t kSongs = 6000;
    std::vector<Bytes> mhits;
    std::vector<std::uint32_t> all;
    for (std::uint32_t i = 0; i < kSongs; ++i) {
        Track t{.id = 1 + i,
                .strings = {{1, "Titel " + std::to_string(i) + " ä"},
                            {2, ":iPod_Control:Music:F01:S" + std::to_string(i) + ".mp3"}}};
        // 400,000 ASCII letters become 800,000 bytes of UTF-16, more than the 256 KiB per read
        // that the bound below allows, so one record spans several pieces.
        if (i == 4321) t.strings.push_back({8, std::string(400'000, 'c')});  // a long comment
        mhits.push_back(Mhit(t));
        all.push_back(t.id);
    }
    const Bytes b = Database(
        {TrackSet(mhits), PlaylistSet({Mhyp("iPod", true, all), Mhyp("Last", false, {kSongs})})});
    // Over two megabytes, so reading takes many pieces and records fall across their edges.
    ASSERT_GT(b.size(), 2'000'000u);
    MemorySource memory(b);
    test::CountingSource counting(memory);
    auto db = ReadITunesDb(counting);
    ASSERT_TRUE(db) << Describe(db.error());
    // Nothing twice, and in large reads rather than one per record.
    EXPECT_LE(counting.BytesRead(), b.size());
    // With reads of at least 256 KiB, the count stays within size / 256 KiB plus a slack of four,
    // for the header and the last partial piece.
    EXPECT_LE(counting.Reads(), static_cast<int>(b.size() / (256 * 1024)) + 4);
    const ITunesDb& d = *db;
    ASSERT_EQ(d.Tracks.size(), kSongs);
    for (std::uint32_t i : {0u, 1234u, 4321u, kSongs - 1}) {
        EXPECT_EQ(std::string(d.Tracks[i].Title), "Titel " + std::to_string(i) + " ä");
        EXPECT_EQ(std::string(d.Tracks[i].Location),
                  ":iPod_Control:Music:F01:S" + std::to_string(i) + ".mp3");
    }
    EXPECT_EQ(d.Tracks[4321].Comment.size(), 400'000u);
    ASSERT_EQ(d.Playlists.size(), 2u);
    // The master playlist holds all 6000 ids in order, so its items fill many pieces too.
    EXPECT_EQ(d.Playlists[0].TrackIds, all);
    EXPECT_EQ(d.Playlists[1].TrackIds, std::vector<std::uint32_t>{kSongs});

    // Cuts at a third, just past half and five bytes before the end: inside the tracks, inside the
    // tracks or playlists, and inside the last mhip's children.
    for (std::size_t cut : {b.size() / 3, b.size() / 2 + 7, b.size() - 5}) {
        Bytes shorter(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut));
        auto damaged = Read(shorter);
        ASSERT_FALSE(damaged) << cut;
        EXPECT_EQ(damaged.error().code, IpodError::DatabaseDamaged) << cut;
    }
}

// A compressed iTunesCDB: the mhbd header as it is, then zlib data.
// Copies of tracks and playlists are the caller's own: they outlive the
// database, whose texts go with it.
TEST(ITunesDb, CopiesOutliveTheDatabase) {
    const std::string longTitle(100, 'a');
    std::vector<Bytes> mhits;
    for (std::uint32_t i = 0; i < 2000; ++i)
        mhits.push_back(Mhit(Track{.id = 1 + i, .strings = {{1, longTitle + std::to_string(i)}}}));
    DbTrack assigned;
    std::vector<DbTrack> constructed;
    DbPlaylist list;
    {
        auto db = Read(
            Database({TrackSet(mhits), PlaylistSet({Mhyp(std::string(40, 'p'), false, {7})})}));
        ASSERT_TRUE(db) << Describe(db.error());
        // Copy assignment, range construction and a playlist copy, each made before db goes out of
        // scope at the closing brace.
        assigned = (*db).Tracks[5];
        constructed.assign((*db).Tracks.end() - 3, (*db).Tracks.end());
        list = (*db).Playlists[0];
    }
    // These checks run after the database is destroyed, so the copies must own their texts.
    EXPECT_EQ(std::string(assigned.Title), longTitle + "5");
    ASSERT_EQ(constructed.size(), 3u);
    EXPECT_EQ(std::string(constructed[2].Title), longTitle + "1999");
    EXPECT_EQ(std::string(list.Name), std::string(40, 'p'));
}

TEST(ITunesDb, CompressedDatabase) {
    Bytes plain = Sample();
    // The first mhsd starts right after mhbd's 0xBC-byte header, so this offset is also the
    // header's length.
    std::size_t header = Find(plain, "mhsd");
    Bytes cdb(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(header));
#ifdef TAVRIN_HAVE_ZLIB
    uLongf packedLength = compressBound(plain.size() - header);
    Bytes packed(packedLength);
    ASSERT_EQ(compress(packed.data(), &packedLength, plain.data() + header, plain.size() - header),
              Z_OK);
    packed.resize(packedLength);
    cdb.insert(cdb.end(), packed.begin(), packed.end());
    // The total-length word becomes the size of the compressed file, as Compressed() in the
    // builder does.
    Put32(cdb, 8, static_cast<std::uint32_t>(cdb.size()));
    auto db = Read(cdb);
    ASSERT_TRUE(db) << Describe(db.error());
    const ITunesDb& d = *db;
    auto expected = Read(plain);
    ASSERT_TRUE(expected);
    ASSERT_EQ(d.Tracks.size(), (*expected).Tracks.size());
    EXPECT_EQ(d.Tracks[1].Title, "Smile 😀");
    EXPECT_EQ(d.Playlists.size(), 3u);

    // Cut off, or garbled, the compressed data is damage.
    Bytes cut(cdb.begin(), cdb.end() - 10);
    // Only the zlib stream is short; the total is corrected, so damage must come from inflating
    // rather than from a length check.
    Put32(cut, 8, static_cast<std::uint32_t>(cut.size()));
    Bytes garbled = cdb;
    // Every third byte from header + 2 on is flipped, leaving the stream's first two bytes intact
    // so the fault lies inside the data.
    for (std::size_t i = header + 2; i < garbled.size(); i += 3) garbled[i] ^= 0x5A;
    for (const Bytes& bad : {cut, garbled}) {
        auto broken = Read(bad);
        ASSERT_FALSE(broken);
        EXPECT_EQ(broken.error().code, IpodError::DatabaseDamaged);
    }
#else
    // Without zlib, bytes after the header that look like a zlib stream give DatabaseCompressed,
    // not damage.
    for (int i = 0; i < 32; ++i) cdb.insert(cdb.end(), {0x78, 0x9C});
    Put32(cdb, 8, static_cast<std::uint32_t>(cdb.size()));
    auto db = Read(cdb);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().code, IpodError::DatabaseCompressed);
#endif
}

#ifdef TAVRIN_HAVE_ZLIB
// Real databases inflate about twelvefold. One that inflates far past that is
// refused, for a bomb of a few megabytes could otherwise ask for hundreds.
TEST(ITunesDb, CompressedDatabaseInflatingPastAnyRealOneIsRefused) {
    struct Case {
        const char* what;
        std::size_t random, zeros;  // an mhod's body: noise, then zeros
        bool read;
    };
    // Zeros compress to almost nothing, so the noise sets the ratio: (300 + 6144) KiB over 300 KiB
    // is about 21, and (100 + 6144) over 100 is about 62. The limit lies between them.
    const Case cases[] = {
        {"about twentyfold", 300 * 1024, 6 * 1024 * 1024, true},
        {"about sixtyfold", 100 * 1024, 6 * 1024 * 1024, false},
    };
    std::uint32_t seed = 12345;
    for (const Case& c : cases) {
        Bytes body(c.random + c.zeros);
        for (std::size_t i = 0; i < c.random; ++i) {
            // A fixed-seed linear congruential step gives the same bytes each run. Its top byte is
            // close to random, so the noise barely compresses.
            seed = seed * 1664525u + 1013904223u;
            body[i] = static_cast<std::uint8_t>(seed >> 24);
        }
        Track t{.id = 9, .strings = {{1, "Padded"}}};
        Bytes cdb =
            Compressed(Database({TrackSet({Mhit(t, Record("mhod", 24, {{12, 52}}, body))})}));
        ASSERT_FALSE(cdb.empty());
        auto db = Read(cdb);
        if (c.read) {
            ASSERT_TRUE(db) << c.what << ": " << Describe(db.error());
            ASSERT_EQ((*db).Tracks.size(), 1u) << c.what;
            EXPECT_EQ((*db).Tracks[0].Title, "Padded") << c.what;
        } else {
            ASSERT_FALSE(db) << c.what;
            EXPECT_EQ(db.error().code, IpodError::DatabaseDamaged) << c.what;
        }
    }
}
#endif

// Texts stored as UTF-8 are checked as the UTF-16 ones are: a malformed run
// becomes U+FFFD, for names go on into file names and playlists.
TEST(ITunesDb, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string_view stored, read;
    };
    const Case cases[] = {
        {"Café", "Café"},
        {"Smile \xF0\x9F\x98\x80", "Smile 😀"},
        {"\xEF\xBF\xBD kept", "\uFFFD kept"},  // a stored U+FFFD is a character like any
        {"Caf\xC3", "Caf\uFFFD"},              // cut off at the end
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF0\x9F\x98 x", "\uFFFD x"},                    // three bytes of four
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
    };
    std::vector<Bytes> mhits, mhyps;
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        // Each case is both a track title and a playlist name, with ids from 1, so both string
        // paths are checked on the same bytes.
        mhits.push_back(Record("mhit", 0x9C, {{16, i + 1}}, StringMhod(1, cases[i].stored, true)));
        mhyps.push_back(
            Record("mhyp", 0x6C, {}, Join({StringMhod(1, cases[i].stored, true), Mhip(i + 1, 0)})));
    }
    auto db = Read(Database({TrackSet(mhits), PlaylistSet(mhyps)}));
    ASSERT_TRUE(db) << Describe(db.error());
    ASSERT_EQ((*db).Tracks.size(), std::size(cases));
    ASSERT_EQ((*db).Playlists.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Index i of Tracks and Playlists matches case i, since both come back in file order.
        EXPECT_EQ((*db).Tracks[i].Title, cases[i].read) << i;
        EXPECT_EQ((*db).Playlists[i].Name, cases[i].read) << i;
    }
}

TEST(ITunesDb, SongPathOfLocation) {
    struct Case {
        std::string_view location, path;
    };
    // Only a location starting with ":iPod_Control", in any case, gives a path, with colons turned
    // to slashes. Empty parts, dot parts, slashes, backslashes and NUL bytes give "".
    const Case cases[] = {
        {":iPod_Control:Music:F07:ABCD.m4a", "iPod_Control/Music/F07/ABCD.m4a"},
        {":IPOD_CONTROL:Music:F00:X.MP3", "IPOD_CONTROL/Music/F00/X.MP3"},
        {":iPod_Control:Music:F07:Ünï.mp3", "iPod_Control/Music/F07/Ünï.mp3"},
        {"", ""},
        {"iPod_Control:Music:F07:ABCD.m4a", ""},  // not from the root
        {":Music:F07:ABCD.m4a", ""},              // not in iPod_Control
        {":iPod_Control", ""},                    // no file
        {":iPod_Control:Music:F07:", ""},         // empty name
        {":iPod_Control::F07:ABCD.m4a", ""},      // empty folder
        {":iPod_Control:Music:..:..:etc:passwd", ""},
        {":iPod_Control:..:..:x.mp3", ""},
        {":iPod_Control:Music:.:x.mp3", ""},
        {":iPod_Control:Music:. .:x.mp3", ""},        // Windows drops trailing dots and spaces
        {":iPod_Control:Music:F07:../../x.mp3", ""},  // a slash is a separator here
        {":iPod_Control:Music:F07:..\\..\\x.mp3", ""},
        {":iPod_Control:Music:/etc:passwd", ""},
        {std::string_view(":iPod_Control:Music:F07:a\0b.mp3", 31), ""},
        {"/iPod_Control/Music/F07/ABCD.m4a", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SongPathOfLocation(c.location), c.path) << c.location;
}

// The "Play Counts" file: entries of every length iPods write, counts added
// and newer times and ratings taken in the database's track order.
TEST(ITunesDb, PlayCounts) {
    // An mhdp header of 0x60 bytes with the entry length at 8 and the count at 12. Each row is
    // written word by word and cut or zero-padded to the entry length.
    auto file = [](std::uint32_t entryLength, const std::vector<std::vector<std::uint32_t>>& rows) {
        Bytes b =
            Record("mhdp", 0x60, {{8, entryLength}, {12, static_cast<std::uint32_t>(rows.size())}});
        for (const auto& row : rows) {
            const std::size_t at = b.size();
            b.resize(at + entryLength);
            for (std::size_t i = 0; i < row.size() && 4 * i + 4 <= entryLength; ++i)
                Put32(b, at + 4 * i, row[i]);
        }
        return b;
    };
    // Stored times are larger by this amount: kMac + 1300000000 reads back as 1300000000.
    constexpr std::uint32_t kMac = 2082844800;
    const Bytes longestBytes =
        file(0x1C, {{5, kMac + 1300000000, 0, 60, 0, 2, kMac + 1310000000}, {0, 0, 0, 0, 0, 0, 0}});
    MemorySource longest(longestBytes);
    auto entries = ReadPlayCounts(longest);
    ASSERT_TRUE(entries) << Describe(entries.error());
    ASSERT_EQ((*entries).size(), 2u);
    ITunesDb db;
    db.Tracks.resize(3);
    db.Tracks[0].PlayCount = 10;
    db.Tracks[0].Rating = 5;
    db.Tracks[0].LastPlayed = 1000;
    db.Tracks[1].LastPlayed = 2000;
    db.Tracks[1].Rating = 2;
    ApplyPlayCounts(*entries, db);
    // 10 from the database plus 5 from the file; the third track has no entry and stays as it was.
    EXPECT_EQ(db.Tracks[0].PlayCount, 15u);
    EXPECT_EQ(db.Tracks[0].SkipCount, 2u);
    EXPECT_EQ(db.Tracks[0].LastPlayed, 1300000000);
    EXPECT_EQ(db.Tracks[0].LastSkipped, 1310000000);
    EXPECT_EQ(db.Tracks[0].Rating, 3);
    EXPECT_EQ(db.Tracks[1].LastPlayed, 2000);  // never played since: kept
    EXPECT_EQ(db.Tracks[1].Rating, 0);         // rated down to none on the iPod

    // The 1.3 firmware's short entries hold no rating: the database's stays.
    const Bytes shortestBytes = file(0x0C, {{1, 0, 0}});
    MemorySource shortest(shortestBytes);
    entries = ReadPlayCounts(shortest);
    ASSERT_TRUE(entries);
    EXPECT_EQ((*entries)[0].Rating, -1);
    db.Tracks[0].Rating = 4;
    ApplyPlayCounts(*entries, db);
    EXPECT_EQ(db.Tracks[0].Rating, 4);
    EXPECT_EQ(db.Tracks[0].PlayCount, 16u);

    Bytes huge = file(0x10, {{1}});
    Put32(huge, 12, 0xFFFFFFFF);
    Bytes cut = file(0x10, {{1}});
    cut.pop_back();
    // A count no file could hold, a last entry one byte short, entries of 8 bytes, below any
    // length shown to work, and a bare "mhdp" with no header.
    for (const Bytes& bad : {huge, cut, file(0x08, {{1}}), Join({test::Str("mhdp")})}) {
        MemorySource source(bad);
        auto read = ReadPlayCounts(source);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, IpodError::DatabaseDamaged);
    }
    const Bytes otherBytes = test::Str("mhbd");
    MemorySource other(otherBytes);
    // A file of another kind is refused as unrecognised, not damaged.
    EXPECT_EQ(ReadPlayCounts(other).error().code, IpodError::DatabaseNotRecognised);
}

TEST(ITunesDb, OnTheGoPlaylists) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::uint32_t> indexes;  // or, when empty and code set, the error
        std::optional<IpodError> code = std::nullopt;
    };
    // Dropping the last byte cuts the last index, while the count still promises three.
    Bytes cut = OnTheGo({4, 2, 9});
    cut.pop_back();
    Bytes huge = OnTheGo({1});
    Put32(huge, 12, 0xFFFFFFFF);
    Bytes wide = OnTheGo({7});
    Put32(wide, 8, 0xFFFFFFF0);
    const Case cases[] = {
        {"entries in order, a song twice", OnTheGo({4, 2, 9, 2}), {4, 2, 9, 2}},
        {"none", OnTheGo({}), {}},
        {"a longer header and longer entries", OnTheGo({3, 0}, 0x30, 12), {3, 0}},
        {"another file",
         Join({test::Str("mhbd"), test::Zeros(40)}),
         {},
         IpodError::DatabaseNotRecognised},
        {"nothing", {}, {}, IpodError::DatabaseNotRecognised},
        {"the header cut off",
         Join({test::Str("mhpo"), test::Zeros(8)}),
         {},
         IpodError::DatabaseDamaged},
        {"the entries cut off", cut, {}, IpodError::DatabaseDamaged},
        {"a count no file holds", huge, {}, IpodError::DatabaseDamaged},
        {"an entry longer than the file", wide, {}, IpodError::DatabaseDamaged},
        {"a header shorter than any", OnTheGo({1}, 0x10), {}, IpodError::DatabaseDamaged},
        {"entries shorter than an index", OnTheGo({1}, 0x14, 2), {}, IpodError::DatabaseDamaged},
    };
    for (const Case& c : cases) {
        MemorySource source(c.bytes);
        auto read = ReadOnTheGoPlaylist(source);
        if (c.code) {
            ASSERT_FALSE(read) << c.what;
            EXPECT_EQ(read.error().code, *c.code) << c.what;
        } else {
            ASSERT_TRUE(read) << c.what << ": " << Describe(read.error());
            EXPECT_EQ(*read, c.indexes) << c.what;
        }
    }
}

#ifdef TAVRIN_MAKE_ITUNESDB
// A database written by libgpod, as other iPod programs write it.
TEST(ITunesDb, ReadsADatabaseWrittenByLibgpod) {
    // The TempFile only supplies a temporary folder; the database is written beside it as
    // iTunesDB.
    test::TempFile dir(Bytes{}, "placeholder");
    std::string path = (std::filesystem::path(dir.Path()).parent_path() / "iTunesDB").string();
    // The maker command gets the path in single quotes for the shell and must exit with 0.
    ASSERT_EQ(std::system((std::string(TAVRIN_MAKE_ITUNESDB) + " '" + path + "'").c_str()), 0);
    auto file = FileReader::Open(path);
    ASSERT_TRUE(file);
    auto db = ReadITunesDb(*file);
    ASSERT_TRUE(db) << Describe(db.error());
    const ITunesDb& d = *db;

    ASSERT_EQ(d.Tracks.size(), 3u);
    const DbTrack& intro = d.Tracks[0];
    EXPECT_EQ(intro.Title, "Intro");
    EXPECT_EQ(intro.Artist, "Ærøskøbing Band");
    EXPECT_EQ(intro.Album, "Ünïcode");
    EXPECT_EQ(intro.Genre, "Rock");
    EXPECT_EQ(intro.Composer, "Zoë");
    EXPECT_EQ(intro.Comment, "first");
    EXPECT_EQ(intro.FileType, "MPEG audio file");
    EXPECT_EQ(intro.Location, ":iPod_Control:Music:F00:AAAA.mp3");
    EXPECT_EQ(intro.TrackNumber, 3);
    EXPECT_EQ(intro.TrackCount, 12);
    EXPECT_EQ(intro.Year, 1999);
    EXPECT_EQ(intro.LengthMs, 215000);
    EXPECT_EQ(intro.Bitrate, 192);
    EXPECT_EQ(intro.SampleRate, 44100);
    EXPECT_EQ(d.Tracks[1].Title, "日本語");
    EXPECT_EQ(d.Tracks[1].Artist, "Ελλάδα");
    EXPECT_EQ(d.Tracks[1].FileType, "AAC audio file");
    EXPECT_EQ(d.Tracks[1].SampleRate, 48000);
    EXPECT_EQ(SongPathOfLocation(d.Tracks[1].Location), "iPod_Control/Music/F07/ABCD.m4a");
    EXPECT_EQ(d.Tracks[2].Title, "Smile 😀");
    // What the iPod knew of the song, as libgpod stores it.
    EXPECT_EQ(intro.Rating, 4);
    EXPECT_EQ(intro.PlayCount, 12u);
    EXPECT_EQ(intro.SkipCount, 3u);
    EXPECT_EQ(intro.DateAdded, 1100000000);
    EXPECT_EQ(intro.LastPlayed, 1200000000);
    EXPECT_EQ(intro.LastSkipped, 1210000000);
    EXPECT_TRUE(intro.Compilation);
    EXPECT_EQ(intro.AlbumArtist, "Various Artists");
    EXPECT_EQ(intro.MediaKind, kMediaAudio);
    EXPECT_EQ(d.Tracks[1].MediaKind, kMediaPodcast);
    EXPECT_EQ(d.Tracks[1].Rating, 0);
    EXPECT_FALSE(d.Tracks[1].Compilation);
    EXPECT_EQ(d.Tracks[2].FileType, "Apple Lossless audio file");

    // Playlists hold ids, so titles are looked up by id; an unknown id returns a marker text that
    // shows in the failure message.
    auto titleOf = [&d](std::uint32_t id) {
        for (const DbTrack& t : d.Tracks)
            if (t.Id == id) return std::string(t.Title);
        return std::string("(no track ") + std::to_string(id) + ")";
    };
    ASSERT_EQ(d.Playlists.size(), 3u);
    EXPECT_TRUE(d.Playlists[0].Master);
    EXPECT_EQ(d.Playlists[0].Name, "Orlune's iPod");
    EXPECT_EQ(d.Playlists[0].TrackIds.size(), 3u);
    EXPECT_FALSE(d.Playlists[1].Master);
    EXPECT_EQ(d.Playlists[1].Name, "Road Trip");
    ASSERT_EQ(d.Playlists[1].TrackIds.size(), 2u);
    // The second playlist's order is the reverse of the tracks' order, so reading items in file
    // order is checked.
    EXPECT_EQ(titleOf(d.Playlists[1].TrackIds[0]), "Smile 😀");
    EXPECT_EQ(titleOf(d.Playlists[1].TrackIds[1]), "Intro");
    EXPECT_EQ(d.Playlists[2].Name, "Empty");
    EXPECT_TRUE(d.Playlists[2].TrackIds.empty());
}
#endif

}  // namespace
}  // namespace tavrin
