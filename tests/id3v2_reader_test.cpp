#include <gtest/gtest.h>

#include "base/byte_source.h"
#include "tags/embedded_picture.h"
#include "tags/id3v2_reader.h"
#include "tests/byte_builder.h"

namespace tavrin {
namespace {

using namespace test;

SongTag Read(const Bytes& file, bool* found = nullptr, SongTag start = {}) {
    MemorySource source(file);
    bool ok = ReadSongTag(source, start);
    if (found) *found = ok;
    return start;
}

// Some audio-like bytes to follow a tag.
Bytes Audio(std::size_t n = 64) {
    return Bytes(n, 0x55);
}

TEST(DecodeFrameContent, TextCommentUrlAndSeek) {
    struct Case {
        const char* what;
        Bytes content;
        const char* id;
        std::string want;
    } cases[] = {
        {"text", Latin("Song"), "TIT2", "Song"},
        {"text stops at NUL", Latin(std::string_view("A\0B", 3)), "TPE1", "A"},
        {"TXXX gives its description", Latin(std::string_view("desc\0value", 10)), "TXXX", "desc"},
        {"comment", B({0}) + Str("eng") + B({0}) + Str("Nice"), "COMM", "Nice"},
        {"comment v2 id", B({0}) + Str("eng") + Str("d") + B({0}) + Str("Nice"), "COM", "Nice"},
        {"comment blank id", B({0}) + Str("eng") + B({0}) + Str("Nice"), "COM ", "Nice"},
        {"comment UTF-16", B({1}) + Str("eng") + Utf16Le("") + B({0, 0}) + Utf16Le("Nice"), "COMM",
         "Nice"},
        {"comment UTF-16BE", B({2}) + Str("eng") + B({0, 'd', 0, 0, 0, 'N'}), "COMM", "N"},
        // A CR or LF in the description must not shift where the comment starts.
        {"CR in description", B({0}) + Str("eng") + Str("a\rb") + B({0}) + Str("Nice"), "COMM",
         "Nice"},
        {"LF in description", B({0}) + Str("eng") + Str("a\nb") + B({0}) + Str("Nice"), "COMM",
         "Nice"},
        {"description without end", B({0}) + Str("eng") + Str("desc"), "COMM", ""},
        {"comment too short", B({0, 'e'}), "COMM", ""},
        {"url", B({0}) + Str("home") + B({0}) + Str("http://x"), "WXXX", "http://x"},
        {"url v2", B({0, 0}) + Str("http://x"), "WXX", "http://x"},
        // The encoding covers only the description: the URL stays ISO-8859-1.
        {"url after UTF-16 description", B({1}) + Utf16Le("home") + B({0, 0}) + Str("http://x"),
         "WXXX", "http://x"},
        {"url after UTF-16BE description", B({2, 0, 'd', 0, 0}) + Str("http://x"), "WXXX",
         "http://x"},
        {"url after UTF-8 description", B({3}) + Str("d") + B({0}) + Str("http://é"), "WXXX",
         "http://Ã©"},
        {"url v2 after UTF-16 description", B({1}) + Utf16Le("") + B({0, 0}) + Str("http://x"),
         "WXX", "http://x"},
        {"seek", Plain32(300), "SEEK", "300"},
        {"seek too short", B({0, 1, 0}), "SEEK", ""},
        {"other frame", Latin("x"), "APIC", ""},
        {"empty", Bytes{}, "TIT2", ""},
        {"unknown encoding", Text(7, Str("Song")), "TIT2", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeFrameContent(c.content, c.id), c.want) << c.what;
}

TEST(ReadSongTag, FillsEveryFieldFromEachVersion) {
    Bytes v2 = Tag(2, Frame2("TT2", Latin("Title")) + Frame2("TP1", Latin("Artist")) +
                          Frame2("TAL", Latin("Album")) + Frame2("TRK", Latin("3/12")) +
                          Frame2("TYE", Latin("1999")) + Frame2("TCO", Latin("(17)")) +
                          Frame2("COM", B({0}) + Str("eng") + B({0}) + Str("Comment")) +
                          Frame2("TEN", Latin("Enc")) + Frame2("WXX", B({0, 0}) + Str("http://u")) +
                          Frame2("TCR", Latin("(c)")) + Frame2("TCM", Latin("Comp")) +
                          Frame2("TOA", Latin("Orig")));
    SongTag want{.Artist = "Artist",
                 .Album = "Album",
                 .Title = "Title",
                 .Year = "1999",
                 .Genre = "Rock",
                 .Comment = "Comment",
                 .Track = "3/12",
                 .EncodedBy = "Enc",
                 .Url = "http://u",
                 .Copyright = "(c)",
                 .Composer = "Comp",
                 .OriginalArtist = "Orig"};
    bool found = false;
    EXPECT_EQ(Read(v2 + Audio(), &found), want);
    EXPECT_TRUE(found);

    auto frames = [](auto frame) {
        return frame("TIT2", Latin("Title")) + frame("TPE1", Latin("Artist")) +
               frame("TALB", Latin("Album")) + frame("TRCK", Latin("3/12")) +
               frame("TYER", Latin("1999")) + frame("TCON", Latin("(17)")) +
               frame("COMM", B({0}) + Str("eng") + B({0}) + Str("Comment")) +
               frame("TENC", Latin("Enc")) + frame("WXXX", B({0, 0}) + Str("http://u")) +
               frame("TCOP", Latin("(c)")) + frame("TCOM", Latin("Comp")) +
               frame("TOPE", Latin("Orig"));
    };
    auto f3 = [](std::string_view id, const Bytes& c) { return Frame3(id, c); };
    auto f4 = [](std::string_view id, const Bytes& c) { return Frame4(id, c); };
    EXPECT_EQ(Read(Tag(3, frames(f3)) + Audio()), want);
    EXPECT_EQ(Read(Tag(4, frames(f4)) + Audio()), want);
}

// iTunes wrote version 2.2 identifiers padded with a 0 byte into version 2.3
// tags; read by their 4 bytes, such a song had no title and left the list.
TEST(ReadSongTag, PaddedVersion2IdsInLaterTags) {
    auto id = [](std::string_view three) { return std::string(three) + '\0'; };
    auto frames = [&](auto frame) {
        return frame(id("TT2"), Latin("Title")) + frame(id("TP1"), Latin("Artist")) +
               frame(id("TAL"), Latin("Album")) + frame(id("TRK"), Latin("3/12")) +
               frame(id("COM"), B({0}) + Str("eng") + B({0}) + Str("Comment")) +
               frame(id("WXX"), B({0, 0}) + Str("http://u"));
    };
    auto f3 = [](std::string_view i, const Bytes& c) { return Frame3(i, c); };
    auto f4 = [](std::string_view i, const Bytes& c) { return Frame4(i, c); };
    SongTag want{.Artist = "Artist",
                 .Album = "Album",
                 .Title = "Title",
                 .Comment = "Comment",
                 .Track = "3/12",
                 .Url = "http://u"};
    EXPECT_EQ(Read(Tag(3, frames(f3)) + Audio()), want);
    EXPECT_EQ(Read(Tag(4, frames(f4)) + Audio()), want);
    // A padded identifier after a long version 4 frame still counts as a frame
    // identifier, so the syncsafe size is kept.
    std::string title(200, 't');
    SongTag t =
        Read(Tag(4, Frame4(id("TT2"), Latin(title)) + Frame4(id("TP1"), Latin("A"))) + Audio());
    EXPECT_EQ(t.Title, title);
    EXPECT_EQ(t.Artist, "A");
}

TEST(ReadSongTag, DecodesUnicodeTitlesInEveryEncoding) {
    Bytes tag = Tag(4, Frame4("TIT2", Text(3, Str("\xE6\x97\xA5\xE6\x9C\xAC"))) +
                           Frame4("TPE1", Text(1, B({0xFF, 0xFE, 0x9A, 0x03, 0xB1, 0x03}))) +
                           Frame4("TALB", Text(2, B({0x04, 0x1C, 0x04, 0x38}))) +
                           Frame4("TCON", Text(0, B({'C', 0xF6, 'r'}))));
    SongTag t = Read(tag + Audio());
    EXPECT_EQ(t.Title, "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(t.Artist, "\xCE\x9A\xCE\xB1");
    EXPECT_EQ(t.Album, "\xD0\x9C\xD0\xB8");
    EXPECT_EQ(t.Genre, "C\xC3\xB6r");
}

TEST(ReadSongTag, GenreFramesNameTheirGenre) {
    struct Case {
        Bytes content;
        const char* want;
    } cases[] = {
        {Latin("12"), "Other"},
        {Latin("(17)"), "Rock"},
        {Text(1, Utf16Le("17")), "Rock"},
        {Latin("Soundtrack (2004)"), "Soundtrack (2004)"},
    };
    for (const Case& c : cases) {
        std::string shown(c.content.begin() + 1, c.content.end());
        EXPECT_EQ(Read(Tag(2, Frame2("TCO", c.content)) + Audio()).Genre, c.want) << shown;
        EXPECT_EQ(Read(Tag(3, Frame3("TCON", c.content)) + Audio()).Genre, c.want) << shown;
        EXPECT_EQ(Read(Tag(4, Frame4("TCON", c.content)) + Audio()).Genre, c.want) << shown;
    }
}

TEST(ReadSongTag, LaterFramesReplaceEarlierOnes) {
    Bytes body = Frame3("TIT2", Latin("First")) + Frame3("TIT2", Latin("Second")) +
                 Frame3("COMM", B({0}) + Str("eng") + B({0}) + Str("one")) +
                 Frame3("COMM", B({0}) + Str("deu") + Str("x") + B({0}) + Str("two")) +
                 Frame3("TDRC", Latin("2004-05-01")) + Frame3("TYER", Latin("1999-12")) +
                 Frame3("TPE1", Latin("A")) + Frame3("TPE1", Bytes{});
    SongTag t = Read(Tag(3, body) + Audio());
    EXPECT_EQ(t.Title, "Second");
    EXPECT_EQ(t.Comment, "two");
    EXPECT_EQ(t.Year, "1999-12");
    EXPECT_EQ(t.Artist, "");  // an empty frame empties its field

    EXPECT_EQ(Read(Tag(4, Frame4("TDRC", Latin("2004-05-01"))) + Audio()).Year, "2004");
    EXPECT_EQ(Read(Tag(4, Frame4("TDRC", Latin("99"))) + Audio()).Year, "99");
}

TEST(ReadSongTag, ItunesMachineCommentsNeverBecomeTheComment) {
    auto comm = [](std::string_view desc, std::string_view text) {
        return Frame3("COMM", B({0}) + Str("eng") + Str(desc) + B({0}) + Str(text));
    };
    Bytes body = comm("", "Loved it") + comm("iTunNORM", " 00000A1B 00000B2C") +
                 comm("iTunes_CDDB_IDs", "11+ABC") + comm("iTunSMPB", " 00000000");
    EXPECT_EQ(Read(Tag(3, body) + Audio()).Comment, "Loved it");
    Bytes v2 = Frame2("COM", B({0}) + Str("eng") + Str("iTunNORM") + B({0}) + Str(" 0000"));
    EXPECT_EQ(Read(Tag(2, v2) + Audio()).Comment, "");
}

TEST(ReadSongTag, UndoesUnsynchronisation) {
    // "\xFF" in a title is stored as FF 00 when the tag is unsynchronised.
    const Bytes title = Latin("A\xFF") + B({0}) + Str("B");
    const std::string decoded =
        "A\xC3\xBF"
        "B";
    // Versions 2 and 3: the whole body is decoded before frames are found, so
    // the frame size counts the decoded bytes. Version 4: per frame, by the
    // frame's flag or the tag's flag; the frame size counts the stored bytes.
    const Bytes v3 = Str("TIT2") + Plain32(4) + B({0, 0}) + title + Frame3("TPE1", Latin("Z"));
    const Bytes v4tag = Str("TIT2") + Syncsafe32(5) + B({0, 0}) + title;
    struct Case {
        const char* what;
        Bytes file;
        std::string title, artist;
    } cases[] = {
        {"v3 tag flag", Tag(3, v3, 0x80), decoded, "Z"},
        {"v2 tag flag", Tag(2, Str("TT2") + B({0, 0, 4}) + title, 0x80), decoded, ""},
        {"v4 frame flag",
         Tag(4, Str("TIT2") + Syncsafe32(5) + B({0, 0x02}) + title + Frame4("TPE1", Latin("Z"))),
         decoded, "Z"},
        {"v4 tag flag", Tag(4, v4tag, 0x80), decoded, ""},
        // Without the flag the zero stays and ends the text.
        {"v4 no flag", Tag(4, v4tag), "A\xC3\xBF", ""},
    };
    for (const Case& c : cases) {
        SongTag t = Read(c.file + Audio());
        EXPECT_EQ(t.Title, c.title) << c.what;
        EXPECT_EQ(t.Artist, c.artist) << c.what;
    }
}

TEST(ReadSongTag, ExtendedHeadersAndTheUpdateFlag) {
    Bytes ext3 = Plain32(6) + B({0, 0}) + Plain32(0);
    EXPECT_EQ(Read(Tag(3, ext3 + Frame3("TIT2", Latin("T3")), 0x40) + Audio()).Title, "T3");
    Bytes ext4 = Syncsafe32(6) + B({1, 0});
    EXPECT_EQ(Read(Tag(4, ext4 + Frame4("TIT2", Latin("T4")), 0x40) + Audio()).Title, "T4");

    // A second tag reached through SEEK: flagged as an update it keeps what the
    // first tag set; otherwise it starts from an empty record.
    auto chain = [](bool update) {
        Bytes second = Tag(4,
                           (update ? Syncsafe32(6) + B({1, 0x40}) : Syncsafe32(6) + B({1, 0})) +
                               Frame4("TALB", Latin("Album2")),
                           0x40);
        Bytes firstBody = Frame4("TIT2", Latin("Title1")) + Frame4("TPE1", Latin("Artist1")) +
                          Frame4("SEEK", Plain32(5));
        return Tag(4, firstBody) + Audio(5) + second + Audio();
    };
    SongTag updated = Read(chain(true));
    EXPECT_EQ(updated.Title, "Title1");
    EXPECT_EQ(updated.Artist, "Artist1");
    EXPECT_EQ(updated.Album, "Album2");
    SongTag replaced = Read(chain(false));
    EXPECT_EQ(replaced, (SongTag{.Album = "Album2"}));
}

TEST(ReadSongTag, FormatFlags) {
    struct Case {
        const char* what;
        int version;
        int flags;
        Bytes content;
        std::string want;
    } cases[] = {
        {"v3 compressed", 3, 0x80, Latin("Song"), ""},
        {"v3 encrypted", 3, 0x40, Latin("Song"), ""},
        {"v3 grouping", 3, 0x20, B({7}) + Latin("Song"), "Song"},
        {"v4 grouping", 4, 0x40, B({7}) + Latin("Song"), "Song"},
        {"v4 length indicator", 4, 0x01, Plain32(5) + Latin("Song"), "Song"},
        {"v4 both", 4, 0x41, B({7}) + Plain32(5) + Latin("Song"), "Song"},
        {"v4 compressed", 4, 0x08, Latin("Song"), ""},
        {"v4 encrypted", 4, 0x04, Latin("Song"), ""},
        {"v4 skip swallows all", 4, 0x41, B({7, 0, 0, 0}), ""},
    };
    for (const Case& c : cases) {
        Bytes first =
            c.version == 3 ? Frame3("TIT2", Latin("Before")) : Frame4("TIT2", Latin("Before"));
        Bytes frame = c.version == 3 ? Frame3("TIT2", c.content, c.flags)
                                     : Frame4("TIT2", c.content, c.flags);
        EXPECT_EQ(Read(Tag(c.version, first + frame) + Audio()).Title, c.want) << c.what;
    }
}

TEST(ReadSongTag, Version4SizeFallbackToPlainSizes) {
    // A 300-byte title stored with a plain size 00 00 01 2C (172 if syncsafe).
    std::string title(299, 'x');
    Bytes plainFrame = Str("TIT2") + Plain32(300) + B({0, 0}) + Latin(title);
    SongTag t = Read(Tag(4, plainFrame + Frame4("TPE1", Latin("Next"))) + Audio());
    EXPECT_EQ(t.Title, title);
    EXPECT_EQ(t.Artist, "Next");
    // A size byte with its top bit set is read plain at once: here it runs past the body.
    Bytes huge = Str("TIT2") + B({0x80, 0, 0, 4}) + B({0, 0}) + Latin("abc");
    EXPECT_EQ(Read(Tag(4, Frame4("TPE1", Latin("A")) + huge) + Audio()).Artist, "A");
}

TEST(ReadSongTag, AppendedTagWithFooter) {
    Bytes body = Frame4("TIT2", Latin("Appended"));
    auto footer = [&] { return Str("3DI") + B({4, 0, 0x10}) + Syncsafe32(uint32_t(body.size())); };
    Bytes appended = Header(4, 0x10, uint32_t(body.size())) + body + footer();
    Bytes id3v1 = Str("TAG") + Zeros(125);
    EXPECT_EQ(Read(Audio(500) + appended).Title, "Appended");
    EXPECT_EQ(Read(Audio(500) + appended + id3v1).Title, "Appended");
    // A footer whose size reaches before the start of the file is not followed.
    bool found = true;
    Bytes bogus = Str("3DI") + B({4, 0, 0x10}) + Syncsafe32(10000);
    EXPECT_EQ(Read(Audio(20) + bogus, &found), SongTag{});
    EXPECT_FALSE(found);
}

TEST(ReadSongTag, LeavesTheRecordAloneWhenNoTagIsRead) {
    SongTag given{.Title = "kept"};
    bool found = true;
    EXPECT_EQ(Read(Audio(300), &found, given), given);
    EXPECT_FALSE(found);
    SongTag untouched = given;
    EXPECT_FALSE(ReadSongTag("/nonexistent/song.mp3", untouched));
    EXPECT_EQ(untouched, given);
    EXPECT_FALSE(ReadSongTag(std::filesystem::temp_directory_path().string(), untouched));
    // Version 5 counts as a tag but is not read, and no appended tag is sought.
    Bytes body = Frame4("TIT2", Latin("Appended"));
    Bytes appended = Header(4, 0x10, uint32_t(body.size())) + body + Str("3DI") + B({4, 0, 0x10}) +
                     Syncsafe32(uint32_t(body.size()));
    EXPECT_EQ(Read(Tag(5, Frame4("TIT2", Latin("Five"))) + Audio() + appended, &found, given),
              given);
    EXPECT_TRUE(found);
}

TEST(ReadSongTag, FrameLoopEndings) {
    // Padding ends the loop; frames after it are not read.
    Bytes padded = Frame3("TIT2", Latin("Kept")) + Zeros(20) + Frame3("TPE1", Latin("Lost"));
    SongTag t = Read(Tag(3, padded) + Audio());
    EXPECT_EQ(t.Title, "Kept");
    EXPECT_EQ(t.Artist, "");
    // A frame that runs past the body ends the loop; the frames before it stay.
    Bytes over =
        Frame3("TIT2", Latin("Kept")) + Str("TPE1") + Plain32(500) + B({0, 0}) + Latin("x");
    EXPECT_EQ(Read(Tag(3, over) + Audio()).Title, "Kept");
    // Frame sizes of 2^31 and more never pass as small or negative.
    Bytes negative = Frame3("TIT2", Latin("Kept")) + Str("TPE1") + Plain32(0xFFFFFFF0u) +
                     B({0, 0}) + Latin("x") + Frame3("TALB", Latin("Lost"));
    t = Read(Tag(3, negative) + Audio());
    EXPECT_EQ(t.Title, "Kept");
    EXPECT_EQ(t.Album, "");
    Bytes ext = Plain32(0xFFFFFFF0u) + B({0, 0}) + Plain32(0) + Frame3("TIT2", Latin("Lost"));
    EXPECT_EQ(Read(Tag(3, ext, 0x40) + Audio()).Title, "");
}

TEST(ReadSongTag, TagsCutShortReadAsZeros) {
    // The header claims 256 MiB; the file ends inside the second frame.
    Bytes body =
        Frame4("TIT2", Latin("Title")) + Str("TPE1") + Syncsafe32(10) + B({0, 0}) + Latin("Art");
    Bytes file = Header(4, 0, (1u << 28) - 1) + body;
    MemorySource reader(file);
    SongTag t;
    EXPECT_TRUE(ReadSongTag(reader, t));
    EXPECT_EQ(t.Title, "Title");
    EXPECT_EQ(t.Artist, "Art");
    EXPECT_LE(reader.BytesRead(), file.size());
    // Tag-wide unsynchronisation reads the whole body, and still only what exists.
    Bytes file3 = Header(3, 0x80, (1u << 28) - 1) + Frame3("TIT2", Latin("Sync")) + B({0xFF});
    MemorySource reader3(file3);
    EXPECT_TRUE(ReadSongTag(reader3, t));
    EXPECT_EQ(t.Title, "Sync");
    EXPECT_LE(reader3.BytesRead(), file3.size());
}

TEST(ReadSongTag, SeekChains) {
    // Tag A links to B, B to C; every link is followed.
    Bytes c = Tag(4, Frame4("TALB", Latin("C")));
    Bytes bBody = Frame4("TPE1", Latin("B")) + Frame4("SEEK", Plain32(3));
    Bytes tagB = Tag(4, bBody);
    Bytes aBody = Frame4("TIT2", Latin("A")) + Frame4("SEEK", Plain32(7));
    Bytes file = Tag(4, aBody) + Audio(7) + tagB + Audio(3) + c + Audio();
    SongTag t = Read(file);
    // Each tag without the update flag empties the record: only C's field is left.
    EXPECT_EQ(t, (SongTag{.Album = "C"}));
    // A link past the end of the file ends the chain; the first tag stands.
    Bytes far = Tag(4, Frame4("TIT2", Latin("A")) + Frame4("SEEK", Plain32(0xFFFFFFFFu)));
    EXPECT_EQ(Read(far + Audio()).Title, "A");
    // A link to something that is not a tag ends it too.
    Bytes junk = Tag(4, Frame4("TIT2", Latin("A")) + Frame4("SEEK", Plain32(0)));
    EXPECT_EQ(Read(junk + Audio()).Title, "A");
}

TEST(ReadSongTag, PicturesAreSkippedUnreadWithTheSameFields) {
    Bytes text = Frame3("TIT2", Latin("Song")) + Frame3("TPE1", Latin("Artist")) +
                 Frame3("TALB", Latin("Album"));
    Bytes picture = Frame3("APIC", B({0}) + Str("image/jpeg") + B({0, 3, 0}) + Bytes(300000, 0xAB));
    Bytes tail = Frame3("TRCK", Latin("7")) + Zeros(256);
    for (const Bytes& body : {text + picture + tail, picture + text + tail}) {
        Bytes file = Tag(3, body) + Audio(4096);
        MemorySource reader(file);
        SongTag t;
        ASSERT_TRUE(ReadSongTag(reader, t));
        EXPECT_EQ(t,
                  (SongTag{.Artist = "Artist", .Album = "Album", .Title = "Song", .Track = "7"}));
        std::size_t needed = 10 + text.size() + 10 + 16;
        EXPECT_LT(reader.BytesRead(), needed + 64) << "read " << reader.BytesRead();
    }
}

TEST(ReadSongTag, LongRunsOfTinyFramesCostFewReads) {
    // About 1 MB of small frames before the title: headers must come through a
    // window that grows, not one read (or two) per frame.
    constexpr int kFrames = 80000;
    auto run = [](auto frame, std::string_view id, const Bytes& content) {
        Bytes body;
        Bytes one = frame(id, content);
        body.reserve(one.size() * kFrames + 64);
        for (int i = 0; i < kFrames; ++i) body.insert(body.end(), one.begin(), one.end());
        return body;
    };
    auto f2 = [](std::string_view id, const Bytes& c) { return Frame2(id, c); };
    auto f3 = [](std::string_view id, const Bytes& c) { return Frame3(id, c); };
    auto f4 = [](std::string_view id, const Bytes& c) { return Frame4(id, c); };
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"v3 skipped frames", Tag(3, run(f3, "PRIV", Str("p")) + Frame3("TIT2", Latin("End")))},
        {"v3 empty frames", Tag(3, run(f3, "XXXX", Bytes{}) + Frame3("TIT2", Latin("End")))},
        {"v4 field frames", Tag(4, run(f4, "TPE1", Latin("a")) + Frame4("TIT2", Latin("End")))},
        {"v2 skipped frames", Tag(2, run(f2, "PIC", Str("p")) + Frame2("TT2", Latin("End")))},
    };
    for (const Case& c : cases) {
        MemorySource memory(c.file);
        CountingSource source(memory);
        SongTag t;
        ASSERT_TRUE(ReadSongTag(source, t)) << c.what;
        EXPECT_EQ(t.Title, "End") << c.what;
        // Each read after the window has grown brings in 64 KiB.
        const auto wholeWindows = static_cast<int>(c.file.size() / (64 * 1024));
        EXPECT_LE(source.Reads(), wholeWindows + 40) << c.what;
        EXPECT_LE(memory.BytesRead(), 2 * c.file.size()) << c.what;
    }
}

// A PNG of w by h pixels as far as its header goes, and the start of a JPEG
// whose frame header follows an APP0 segment.
Bytes PngHead(int w, int h) {
    return Str("\x89PNG\r\n\x1A\n") + Plain32(13) + Str("IHDR") + Plain32(w) + Plain32(h) +
           B({8, 2, 0, 0, 0});
}
Bytes Cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}
Bytes JpegHead(int w, int h) {
    return B({0xFF, 0xD8, 0xFF, 0xE0, 0, 6}) + Str("JFIF") + B({0xFF, 0xC0, 0, 11, 8}) +
           B({h >> 8, h & 255, w >> 8, w & 255, 3}) + Zeros(32);
}

TEST(ImageSize, ReadsEachKindsHeader) {
    struct Case {
        const char* name;
        Bytes image;
        bool ok;
        int w, h;
    };
    const Case cases[] = {
        {"png", PngHead(300, 200), true, 300, 200},
        {"jpeg after APP0", JpegHead(640, 480), true, 640, 480},
        {"progressive jpeg", B({0xFF, 0xD8, 0xFF, 0xC2, 0, 11, 8, 0, 10, 0, 20, 3}), true, 20, 10},
        {"gif", Str("GIF89a") + B({0x2C, 1, 0xC8, 0}), true, 300, 200},
        {"bmp top-down", Str("BM") + Zeros(16) + B({10, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF}), true, 10,
         10},
        {"jpeg cut before its frame", Cut(JpegHead(8, 8), 12), false, 0, 0},
        {"jpeg with a zero-length segment", B({0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0xFF, 0xC0}), false, 0,
         0},
        {"png of zero width", PngHead(0, 5), false, 0, 0},
        {"not an image", Str("hello there, this is text"), false, 0, 0},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(ImageSize(c.image, w, h), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(std::pair(w, h), std::pair(c.w, c.h)) << c.name;
        }
    }
}

EmbeddedPicture ReadPicture(const Bytes& file, bool* found = nullptr) {
    MemorySource source(file);
    EmbeddedPicture picture;
    const bool ok = ReadId3Picture(source, picture);
    if (found) *found = ok;
    return picture;
}

TEST(ReadId3Picture, TakesTheFrontCoverElseTheFirstPicture) {
    const Bytes png = PngHead(300, 200), jpeg = JpegHead(500, 500);
    // APIC: encoding, MIME type, picture type, description, data.
    auto apic = [](int type, const char* mime, const Bytes& description, const Bytes& data,
                   int encoding = 0) {
        return B({encoding}) + Str(mime) + B({0, type}) + description + data;
    };
    // Back cover first, then the front cover with a UTF-16 description whose
    // terminator is two zero bytes on an even boundary.
    Bytes v3 =
        Tag(3, Frame3("TIT2", Latin("Song")) +
                   Frame3("APIC", apic(4, "image/png", Str("back") + B({0}), png)) +
                   Frame3("APIC", apic(3, "image/jpeg", Utf16Le("Fr") + B({0, 0}), jpeg, 1)));
    EmbeddedPicture p = ReadPicture(v3 + Audio());
    EXPECT_EQ(p.MimeType, "image/jpeg");
    EXPECT_EQ(p.Data, jpeg);
    EXPECT_EQ(std::pair(p.Width, p.Height), std::pair(500, 500));

    // No front cover: the first picture; the type comes from the bytes, as
    // "image/jpg" and blank types are common.
    Bytes v4 = Tag(4, Frame4("APIC", apic(0, "image/jpg", B({0}), png)) +
                          Frame4("APIC", apic(8, "image/jpeg", B({0}), jpeg)));
    p = ReadPicture(v4 + Audio());
    EXPECT_EQ(p.MimeType, "image/png");
    EXPECT_EQ(p.Data, png);

    // Version 2.2: PIC with a three-letter format; a link ("-->") is no picture.
    Bytes v2 = Tag(2, Frame2("PIC", B({0}) + Str("-->") + B({3}) + B({0}) + Str("http://x")) +
                          Frame2("PIC", B({0}) + Str("JPG") + B({3}) + Str("c") + B({0}) + jpeg));
    p = ReadPicture(v2 + Audio());
    EXPECT_EQ(p.Data, jpeg);

    bool found = true;
    ReadPicture(Tag(3, Frame3("TIT2", Latin("No picture"))) + Audio(), &found);
    EXPECT_FALSE(found);
    // A frame cut off before its data.
    ReadPicture(Tag(3, Frame3("APIC", B({0}) + Str("image/png"))) + Audio(), &found);
    EXPECT_FALSE(found);
}

// Describing a picture reads its first bytes only, and tells what reading it
// whole would: a large cover, one whose size lies past a long EXIF segment
// (then read whole), a version 2.2 picture and an unsynchronised frame.
TEST(ReadId3PictureFacts, TellsWhatTheWholePictureWouldFromItsHead) {
    auto apic = [](const Bytes& data) {
        return B({0}) + Str("image/jpeg") + B({0, 3}) + B({0}) + data;
    };
    const Bytes bigJpeg = JpegHead(600, 400) + Bytes(300000, 0x11);
    // APP1 (EXIF) segments of 60 KB each before the frame header.
    Bytes exif = B({0xFF, 0xD8});
    for (int i = 0; i < 2; ++i) exif = exif + B({0xFF, 0xE1, 0xEA, 0x60}) + Bytes(0xEA5E, 0x22);
    exif = exif + B({0xFF, 0xC0, 0, 11, 8, 1, 0x2C, 1, 0x90, 3}) + Zeros(500);
    const Bytes png = PngHead(300, 200) + Bytes(50000, 0x33);
    struct Case {
        const char* what;
        Bytes file;
        std::size_t pictureBytes;
        bool readsLittle;  // well under the picture's size
    };
    const Case cases[] = {
        {"300 KB JPEG", Tag(3, Frame3("TIT2", Latin("Song")) + Frame3("APIC", apic(bigJpeg))),
         bigJpeg.size(), true},
        {"version 4 PNG", Tag(4, Frame4("APIC", apic(png))), png.size(), true},
        {"JPEG frame header past its EXIF", Tag(3, Frame3("APIC", apic(exif))), exif.size(), false},
        {"version 2.2", Tag(2, Frame2("PIC", B({0}) + Str("JPG") + B({3, 0}) + bigJpeg)),
         bigJpeg.size(), true},
        {"unsynchronised frame", Tag(4, Frame4("APIC", apic(bigJpeg), 0x02)), bigJpeg.size(),
         false},
    };
    for (const Case& c : cases) {
        const Bytes file = c.file + Audio();
        const EmbeddedPicture whole = ReadPicture(file);
        MemorySource source(file);
        PictureFacts facts;
        ASSERT_TRUE(ReadId3PictureFacts(source, facts)) << c.what;
        EXPECT_EQ(facts,
                  (PictureFacts{whole.MimeType, whole.Data.size(), whole.Width, whole.Height}))
            << c.what;
        EXPECT_EQ(facts.Bytes, c.pictureBytes) << c.what;
        EXPECT_GT(facts.Width, 0) << c.what;
        if (c.readsLittle) {
            EXPECT_LT(source.BytesRead(), 64u * 1024) << c.what;
        }
    }
    const Bytes withoutPicture = Tag(3, Frame3("TIT2", Latin("No picture"))) + Audio();
    MemorySource none(withoutPicture);
    PictureFacts facts;
    EXPECT_FALSE(ReadId3PictureFacts(none, facts));
}

}  // namespace
}  // namespace tavrin
