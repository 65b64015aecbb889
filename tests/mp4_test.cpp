/*
 * Tests the MP4 reader: IsMp4, ReadMp4Tag for iTunes-style tags and ReadMp4Stream for the first
 * audio track's codec, bitrate, rate, channels and length. Most tests build whole files in memory
 * from nested box builders. Box adds the size and type, FullBox adds version and flags, and
 * TaggedFile and Movie put ftyp first and moov with its tags or tracks after it. Each table-driven
 * case reads its file through a MemorySource and compares the result, or nullopt for a refused
 * file, with what it expects. The last group, outside Windows, writes real files with ffmpeg,
 * mutagen and AtomicParsley and checks the reader against ffprobe; it fails rather than skips when
 * a tool is missing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/byte_source.h"
#include "mp4/mp4_reader.h"
#include "tests/byte_builder.h"

namespace tavrin {
namespace {

using namespace test;

// Two big-endian bytes of the low 16 bits: U16(0x1234) is 12 34, and bits above 16 are dropped.
Bytes U16(int v) {
    return B({v >> 8 & 255, v & 255});
}
// The high 32 bits first, then the low 32, each through Plain32, giving 8 big-endian bytes.
Bytes U64(std::uint64_t v) {
    return Plain32(static_cast<std::uint32_t>(v >> 32)) + Plain32(static_cast<std::uint32_t>(v));
}

// The 32-bit size counts the 8-byte header: a body of 10 bytes gives a size of 18. The type is
// expected to be 4 bytes.
Bytes Box(std::string_view type, const Bytes& body) {
    return Plain32(static_cast<std::uint32_t>(body.size() + 8)) + Str(type) + body;
}
// Version byte then three zero flag bytes in front of the body, all counted in the box's size.
Bytes FullBox(std::string_view type, int version, const Bytes& body) {
    return Box(type, B({version, 0, 0, 0}) + body);
}
// A box with the 64-bit size form.
Bytes WideBox(std::string_view type, const Bytes& body) {
    // A size field of 1 says the real size follows the type as 64 bits, and that size counts the
    // 16-byte header.
    return Plain32(1) + Str(type) + U64(body.size() + 16) + body;
}
// The iTunes keys that start with the copyright sign (byte A9).
std::string C(std::string_view rest) {
    return "\xA9" + std::string(rest);
}

// A data atom: the kind as 32 bits, four zero bytes, then the payload. The tests use kind 1 for
// UTF-8 text, 2 for UTF-16BE, 0 for trkn, disk and gnre numbers, and 21 for an integer.
Bytes Data(int kind, const Bytes& payload) {
    return Box("data", Plain32(static_cast<std::uint32_t>(kind)) + Plain32(0) + payload);
}
Bytes Item(std::string_view key, const Bytes& data) {
    return Box(key, data);
}
Bytes TextItem(std::string_view key, std::string_view text) {
    return Item(key, Data(1, Str(text)));
}
// An 8-byte payload of two zero bytes, the track, the total and two zero bytes; Trkn(3, 12) is
// read as "3/12".
Bytes Trkn(int track, int total) {
    return Item("trkn", Data(0, U16(0) + U16(track) + U16(total) + U16(0)));
}
// The genre as one 16-bit number, the form the gnre cases expect mapped to a genre name.
Bytes Gnre(int number) {
    return Item("gnre", Data(0, U16(number)));
}

// 24 bytes: the 8-byte header, the brand "M4A ", a 32-bit minor version and two compatible brands.
// IsMp4's "ftyp past the end" case patches the size to 25, one byte more than there is.
const Bytes kFtyp = Box("ftyp", Str("M4A ") + Plain32(0x200) + Str("M4A isom"));
// A handler box of type mdir, with "appl" and zero bytes after it, as iTunes-style meta boxes
// carry.
const Bytes kHdlrMdir = FullBox("hdlr", 0, Plain32(0) + Str("mdirappl") + Zeros(9));

// An iTunes-style file: ftyp, then moov.udta.meta (a full box).ilst.
Bytes TaggedFile(const Bytes& items, const Bytes& afterMoov = {}) {
    // afterMoov puts bytes after moov; DamagedSizes uses it so that a box running past moov still
    // lies inside the file.
    return kFtyp + Box("moov", Box("udta", FullBox("meta", 0, kHdlrMdir + Box("ilst", items)))) +
           afterMoov;
}

// The starting tag is a parameter so that tests can see which fields a read leaves as they were.
// nullopt when ReadMp4Tag returns false, else the tag after the read.
std::optional<SongTag> ReadTag(const Bytes& file, SongTag tag = {}) {
    MemorySource source(file);
    if (!ReadMp4Tag(source, tag)) return std::nullopt;
    return tag;
}

// One item for each key the reader maps to a field. ©lyr is read past with no field changed, which
// is why expected has no lyrics.
TEST(ReadMp4Tag, EveryKeyGoesToItsField) {
    Bytes items = TextItem(C("nam"), "Intro") + TextItem(C("ART"), "Artist") +
                  TextItem(C("alb"), "Album") + TextItem(C("gen"), "Trip-Hop") + Trkn(3, 12) +
                  TextItem(C("day"), "2004") + TextItem(C("cmt"), "A comment") +
                  TextItem(C("wrt"), "Composer") + TextItem("cprt", "(c) Label") +
                  TextItem(C("too"), "Encoder 1.0") + TextItem("aART", "Album Artist") +
                  TextItem(C("lyr"), "not a field we keep");
    SongTag expected{.Artist = "Artist",
                     .Album = "Album",
                     .Title = "Intro",
                     .Year = "2004",
                     .Genre = "Trip-Hop",
                     .Comment = "A comment",
                     .Track = "3/12",
                     .EncodedBy = "Encoder 1.0",
                     .Copyright = "(c) Label",
                     .Composer = "Composer",
                     .AlbumArtist = "Album Artist"};
    EXPECT_EQ(ReadTag(TaggedFile(items)), expected);
}

// Only the fields present in the file are written: here only Title changes, while Artist and Url
// keep the caller's values.
TEST(ReadMp4Tag, FieldsTheFileLacksKeepTheCallersValues) {
    SongTag before{.Artist = "old artist", .Title = "old title", .Url = "http://x"};
    SongTag expected = before;
    expected.Title = "new title";
    EXPECT_EQ(ReadTag(TaggedFile(TextItem(C("nam"), "new title")), before), expected);
    // An empty ilst is still an ilst: found, and nothing changes.
    EXPECT_EQ(ReadTag(TaggedFile({}), before), before);
}

// Each case is a file of its own with its expected tag starting from empty. The genre cases show
// the gnre numbers counting from 1 (1 Blues, 18 Rock), with 0 and 1000 naming nothing, and ©gen
// winning over gnre in either order.
TEST(ReadMp4Tag, AlternativeFormsOfFields) {
    struct Case {
        const char* what;
        Bytes items;
        SongTag expected;
    } cases[] = {
        {"aART stands in for a missing artist",
         TextItem("aART", "AA"),
         {.Artist = "AA", .AlbumArtist = "AA"}},
        {"©ART wins over an earlier aART",
         TextItem("aART", "AA") + TextItem(C("ART"), "Art"),
         {.Artist = "Art", .AlbumArtist = "AA"}},
        {"disk as trkn is", Item("disk", Data(0, U16(0) + U16(2) + U16(3))), {.Disc = "2/3"}},
        {"gnre numbers the ID3v1 genres from one", Gnre(18), {.Genre = "Rock"}},
        {"gnre 1 is Blues", Gnre(1), {.Genre = "Blues"}},
        {"gnre 0 names nothing", Gnre(0), {}},
        {"gnre past the table names nothing", Gnre(1000), {}},
        {"©gen wins over gnre, either order",
         Gnre(18) + TextItem(C("gen"), "Shoegaze"),
         {.Genre = "Shoegaze"}},
        {"trkn without a total", Trkn(3, 0), {.Track = "3"}},
        {"trkn without a track number", Trkn(0, 12), {}},
        {"trkn of four bytes", Item("trkn", Data(0, U16(0) + U16(7))), {.Track = "7"}},
        {"trkn too short", Item("trkn", Data(0, U16(0))), {}},
        {"trkn of the largest numbers", Trkn(65535, 65535), {.Track = "65535/65535"}},
        {"a full date keeps its year",
         TextItem(C("day"), "2004-05-01T07:00:00Z"),
         {.Year = "2004"}},
        {"a year that is not four digits stays as stored",
         TextItem(C("day"), "c. 99"),
         {.Year = "c. 99"}},
        {"UTF-8 text", TextItem(C("nam"), "Ünïcode 東京"), {.Title = "Ünïcode 東京"}},
        {"UTF-16BE text (kind 2)",
         Item(C("nam"), Data(2, B({0, 'H', 0, 'i', 0x6C, 0x34}))),
         {.Title = "Hi水"}},
        {"text padded with NULs", TextItem(C("alb"), std::string("Al\0\0", 4)), {.Album = "Al"}},
        {"the first data atom of an item counts",
         Item(C("nam"), Data(1, Str("one")) + Data(1, Str("two"))),
         {.Title = "one"}},
        {"a name atom before the data atom",
         Item(C("nam"), Box("name", Zeros(4)) + Data(1, Str("after"))),
         {.Title = "after"}},
        {"an integer atom in a text key is no text", Item(C("nam"), Data(21, B({1}))), {}},
        {"an item without data", Item(C("nam"), {}), {}},
    };
    // what is printed with a failure to name the case.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadTag(TaggedFile(c.items)), c.expected) << c.what;
    }
}

// Where the reader looks for the ilst, and which placements make ReadMp4Tag return false. A
// QuickTime meta without version and flags is accepted as well as the full box.
TEST(ReadMp4Tag, WhereTheIlstLies) {
    const Bytes ilst = Box("ilst", TextItem(C("nam"), "T"));
    // 3000 bytes of media data before moov, so the reader has to step over a box it does not read.
    const Bytes mdat = Box("mdat", Zeros(3000));
    struct Case {
        const char* what;
        Bytes file;
        bool found;
    } cases[] = {
        {"QuickTime meta without version and flags",
         kFtyp + Box("moov", Box("udta", Box("meta", kHdlrMdir + ilst))), true},
        {"QuickTime meta whose first child is the ilst",
         kFtyp + Box("moov", Box("udta", Box("meta", ilst))), true},
        {"meta directly in moov", kFtyp + Box("moov", FullBox("meta", 0, kHdlrMdir + ilst)), true},
        {"moov after the media data",
         kFtyp + mdat + Box("moov", Box("udta", FullBox("meta", 0, ilst))), true},
        {"moov after media data with a 64-bit size",
         kFtyp + WideBox("mdat", Zeros(100)) + Box("moov", Box("udta", FullBox("meta", 0, ilst))),
         true},
        {"other boxes around it",
         kFtyp + Box("free", Zeros(16)) +
             Box("moov", Box("mvhd", Zeros(100)) +
                             Box("udta", Box("chpl", Zeros(9)) + FullBox("meta", 0, ilst))) +
             Box("free", {}),
         true},
        {"no ftyp first", Box("moov", Box("udta", FullBox("meta", 0, kHdlrMdir + ilst))), false},
        {"an ilst outside moov", kFtyp + Box("udta", FullBox("meta", 0, ilst)), false},
        {"no meta", kFtyp + Box("moov", Box("udta", ilst)), false},
        {"media data to the end of the file hides a later moov",
         kFtyp + Plain32(0) + Str("mdat") + Zeros(50) +
             Box("moov", Box("udta", FullBox("meta", 0, ilst))),
         false},
    };
    // When a file is found, the title T from its ilst must also come out, so finding the box alone
    // is not enough.
    for (const Case& c : cases) {
        std::optional<SongTag> tag = ReadTag(c.file);
        EXPECT_EQ(tag.has_value(), c.found) << c.what;
        if (tag) {
            EXPECT_EQ(tag->Title, "T") << c.what;
        }
    }
}

// Replaces the 4 bytes at offset with a big-endian value.
Bytes Patch(Bytes file, std::size_t offset, const Bytes& value) {
    // The file is taken by value, so each case patches its own copy of good and leaves the others
    // intact.
    std::copy(value.begin(), value.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    return file;
}

TEST(ReadMp4Tag, DamagedSizes) {
    // Two items, title T then artist A, so a case can show the first kept while the second is
    // lost.
    const Bytes two = TextItem(C("nam"), "T") + TextItem(C("ART"), "A");
    // Room after moov, so that a box past its parent still lies inside the file.
    const Bytes trailer = Box("free", Zeros(32));
    const Bytes good = TaggedFile(two, trailer);
    // With kFtyp of 24 bytes and kHdlrMdir of 33: moov 24, udta 32, meta 40, ilst 40 + 12 + 33 =
    // 85, first 93, second 93 + 25 = 118, and moovEnd 118 + 25 = 143; the trailer makes good 183
    // bytes long.
    const std::size_t moov = kFtyp.size(), udta = moov + 8, meta = udta + 8,
                      ilst = meta + 12 + kHdlrMdir.size(), first = ilst + 8,
                      second = first + TextItem(C("nam"), "T").size(),
                      moovEnd = good.size() - trailer.size();
    // Guards the offsets above, so that each Patch writes over the header it means to.
    ASSERT_EQ(moovEnd, second + TextItem(C("ART"), "A").size());
    // A 32-bit size field; size(moovEnd - udta + 1) makes udta end one byte past moov, though
    // still inside the file.
    auto size = [](std::size_t n) { return Plain32(static_cast<std::uint32_t>(n)); };
    const SongTag both{.Artist = "A", .Title = "T"}, titleOnly{.Title = "T"};
    // The cases show which sizes are believed. A moov of size 1000 in a file of 183 bytes is read
    // as far as the file goes, while a child past its parent loses the whole tag. A data atom
    // whose size is set to 25, the size of its item, runs 8 bytes past the item's 17-byte body. A
    // cut at moovEnd - 3 = 140 falls inside the second item, and one at 24 + 6 = 30 falls inside
    // moov's header.
    struct Case {
        const char* what;
        Bytes file;
        std::optional<SongTag> expected;
    } cases[] = {
        {"intact", good, both},
        {"moov past the end of the file", Patch(good, moov, Plain32(1000)), both},
        {"moov size below its header", Patch(good, moov, Plain32(4)), std::nullopt},
        {"ftyp past the end of the file", Patch(good, 0, Plain32(5000)), std::nullopt},
        {"udta past its parent", Patch(good, udta, size(moovEnd - udta + 1)), std::nullopt},
        {"meta past its parent", Patch(good, meta, size(moovEnd - meta + 1)), std::nullopt},
        {"ilst past its parent", Patch(good, ilst, size(moovEnd - ilst + 1)), std::nullopt},
        {"second item past the ilst: the first is kept", Patch(good, second, Plain32(200)),
         titleOnly},
        {"second item of size 0 runs to the ilst's end", Patch(good, second, Plain32(0)), both},
        {"first item of size 0 swallows the second", Patch(good, first, Plain32(0)), titleOnly},
        {"second item of size 3 ends the walk", Patch(good, second, Plain32(3)), titleOnly},
        {"data atom past its item", Patch(good, second + 8, size(TextItem(C("ART"), "A").size())),
         titleOnly},
        {"data atom too short for its type and locale",
         TaggedFile(TextItem(C("nam"), "T") + Item(C("ART"), Box("data", Zeros(7)))), titleOnly},
        {"file cut inside the ilst: the whole item before the cut is kept",
         Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(moovEnd - 3)), titleOnly},
        {"file cut inside the moov header", Bytes(good.begin(), good.begin() + moov + 6),
         std::nullopt},
        {"64-bit moov size",
         kFtyp + WideBox("moov", Box("udta", FullBox("meta", 0, Box("ilst", two)))), both},
        {"64-bit size below its header", kFtyp + Plain32(1) + Str("moov") + U64(15) + Zeros(40),
         std::nullopt},
        {"64-bit size past the end",
         kFtyp + Plain32(1) + Str("moov") + U64(std::uint64_t{1} << 63) + Zeros(40), std::nullopt},
        {"64-bit size of all ones",
         kFtyp + Plain32(1) + Str("moov") + U64(~std::uint64_t{0}) + Zeros(40), std::nullopt},
        {"64-bit size cut off", kFtyp + Plain32(1) + Str("moov") + B({0, 0}), std::nullopt},
        {"nothing after ftyp", kFtyp, std::nullopt},
        {"empty file", {}, std::nullopt},
    };
    // Failures name their case through what.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadTag(c.file), c.expected) << c.what;
    }
}

// Text longer than 64 KiB is cut, and never in the middle of a UTF-8 character.
TEST(ReadMp4Tag, LongTextIsCutOnAWholeCharacter) {
    // 70,000 bytes of two-byte characters, offset by one so that 64 KiB falls mid-character.
    std::string text = "x";
    while (text.size() < 70000) text += "é";
    // After "x" each é starts at an odd offset, so 65535 is the start of an é whose second byte
    // would be byte 65536: the cut falls before it, leaving 65535 bytes.
    std::optional<SongTag> tag = ReadTag(TaggedFile(TextItem(C("nam"), text)));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->Title.size(), 64u * 1024 - 1);
    EXPECT_TRUE(tag->Title == text.substr(0, 64 * 1024 - 1));
}

// A 1 MiB mdat before moov: reading fewer than 1000 bytes shows it was stepped over, not read.
TEST(ReadMp4Tag, SkipsTheMediaDataUnread) {
    Bytes file = kFtyp + Box("mdat", Zeros(1 << 20)) +
                 Box("moov", Box("udta", FullBox("meta", 0, Box("ilst", TextItem(C("nam"), "T")))));
    MemorySource source(file);
    SongTag tag;
    ASSERT_TRUE(ReadMp4Tag(source, tag));
    EXPECT_EQ(tag.Title, "T");
    EXPECT_LT(source.BytesRead(), 1000u);
}

// Only a file that starts with an ftyp box lying wholly inside it counts. The 7-byte case is too
// short for the 8-byte header, and a 64-bit ftyp size counts too.
TEST(IsMp4, OnlyAWholeFtypBoxFirst) {
    struct Case {
        const char* what;
        Bytes file;
        bool mp4;
    } cases[] = {
        {"ftyp", kFtyp, true},
        {"ftyp with a 64-bit size", WideBox("ftyp", Str("M4A ")), true},
        {"ftyp past the end", Patch(kFtyp, 0, Plain32(25)), false},
        {"moov first", Box("moov", {}), false},
        {"an MP3 with an ID3 tag", Str("ID3") + B({3, 0, 0, 0, 0, 0, 10}) + Zeros(20), false},
        {"seven bytes", Bytes(kFtyp.begin(), kFtyp.begin() + 7), false},
        {"empty", {}, false},
    };
    // IsMp4 is asked directly, with no tag or stream read.
    for (const Case& c : cases) {
        MemorySource source(c.file);
        EXPECT_EQ(IsMp4(source), c.mp4) << c.what;
    }
}

// ---- Stream facts ----

Bytes Mdhd(int version, std::uint32_t timescale, std::uint64_t duration) {
    // Version 1 lays out the creation and modification times and the duration in 64 bits, version
    // 0 in 32, so version 0 cuts the duration to 32 bits. The last four bytes are left zero.
    if (version == 1)
        return FullBox("mdhd", 1, U64(0) + U64(0) + Plain32(timescale) + U64(duration) + Zeros(4));
    return FullBox("mdhd", 0,
                   Plain32(0) + Plain32(0) + Plain32(timescale) +
                       Plain32(static_cast<std::uint32_t>(duration)) + Zeros(4));
}
// Timescale and duration after two zero 32-bit times, then 80 zero bytes for the rest of the box.
Bytes Mvhd(std::uint32_t timescale, std::uint32_t duration) {
    return FullBox("mvhd", 0,
                   Plain32(0) + Plain32(0) + Plain32(timescale) + Plain32(duration) + Zeros(80));
}
// The handler type, such as soun or vide, follows a zero field; a track counts as audio only with
// soun.
Bytes Hdlr(std::string_view handler) {
    return FullBox("hdlr", 0, Plain32(0) + Str(handler) + Zeros(13));
}
// An audio sample entry (version 0 sound description) with its child boxes.
Bytes AudioEntry(std::string_view type, int channels, std::uint32_t rate, const Bytes& children) {
    // Six reserved bytes, data reference 1, eight zero bytes, the channel count, a sample size of
    // 16, four zero bytes, then the rate as 16.16 fixed point: 44100 becomes 0xAC440000. The
    // children, such as esds or alac, follow.
    return Box(type, Zeros(6) + U16(1) + Zeros(8) + U16(channels) + U16(16) + Zeros(4) +
                         Plain32(rate << 16) + children);
}
// A QuickTime sound description of version 1 (16 more bytes) or 2 (36 more,
// with the rate as a double and the channels as a 32-bit count).
Bytes QuickTimeEntry(int version, int channels, double rate, const Bytes& children) {
    // The double's bytes are copied as they lie in memory and then written by U64.
    std::uint64_t rateBits = 0;
    std::memcpy(&rateBits, &rate, sizeof rate);
    // Version 2 adds, after the 32-bit 72, the rate as a double and the channels as 32 bits;
    // version 1 adds 16 zero bytes.
    Bytes more =
        version == 1 ? Zeros(16) : Plain32(72) + U64(rateBits) + Plain32(channels) + Zeros(20);
    // Version 2 leaves the 16-bit rate at 0 and the 16-bit channels at 3, so the case can pass
    // only if the double and the 32-bit count are read.
    int shortRate = version == 1 ? static_cast<int>(rate) : 0;
    return Box("mp4a", Zeros(6) + U16(1) + U16(version) + Zeros(6) +
                           U16(version == 1 ? channels : 3) + U16(16) + Zeros(4) +
                           Plain32(static_cast<std::uint32_t>(shortRate) << 16) + more + children);
}
// The AAC configurations: object type 2 at 44,100 Hz in stereo and in mono.
const Bytes kStereo = B({0x12, 0x10}), kMono = B({0x12, 0x08});
// A bit field of an audio configuration: its value and how many bits it takes.
struct Field {
    // Only the low bits bits of value are written, the highest of them first.
    std::uint32_t value;
    int bits;
};
// The fields one after the other, first bit first, the last byte filled with zeros.
Bytes Fields(std::initializer_list<Field> fields) {
    Bytes out;
    int used = 0;
    for (Field f : fields) {
        // used counts the bits written so far. A fresh zero byte is opened whenever it reaches a
        // multiple of 8, and each bit goes to position 7 - used % 8, so the first lands in the top
        // bit: {2, 5} and then {4, 4} give 00010 0100, the bytes 0x12 0x00.
        for (int i = f.bits - 1; i >= 0; --i, ++used) {
            if (used % 8 == 0) out.push_back(0);
            out.back() =
                static_cast<std::uint8_t>(out.back() | (f.value >> i & 1) << (7 - used % 8));
        }
    }
    return out;
}
// An MPEG-4 elementary stream descriptor, tag 3, holding a decoder configuration, tag 4, with the
// object type and bitrates. Its tag 5 carries the audio configuration aac, and a tag 6 descriptor
// of one byte follows. The maximum bitrate is the average plus 1000, so that a case expecting 128
// from 128000 shows the average is the one read.
Bytes Esds(int objectType, std::uint32_t averageBitrate, const Bytes& aac = kStereo,
           bool longLengths = false) {
    // The long form sets the top bit on the first three bytes and puts n in the last, so each
    // length here must stay below 128.
    auto length = [&](int n) { return longLengths ? B({0x80, 0x80, 0x80, n}) : B({n}); };
    Bytes config = B({objectType, 0x15, 0, 0, 0}) + Plain32(averageBitrate + 1000) +
                   Plain32(averageBitrate) + B({5}) + length(static_cast<int>(aac.size())) + aac;
    Bytes es = U16(1) + B({0}) + B({4}) + length(static_cast<int>(config.size())) + config +
               B({6}) + length(1) + B({2});
    return FullBox("esds", 0, B({3}) + length(static_cast<int>(es.size())) + es);
}
Bytes AlacConfig(int channels, std::uint32_t averageBitrate, std::uint32_t rate) {
    // A frame length of 4096, then six bytes of which the last is the channel count, then 16 bits,
    // a zero word, the average bitrate and the sample rate. The tests expect the channel count,
    // the average and the rate to be read.
    return FullBox("alac", 0,
                   Plain32(4096) + B({0, 16, 40, 10, 14, channels}) + U16(255) + Plain32(0) +
                       Plain32(averageBitrate) + Plain32(rate));
}
// A nonzero common size means every sample has that size and no table follows; otherwise sizes
// should hold count 32-bit entries.
Bytes Stsz(std::uint32_t common, std::uint32_t count, const Bytes& sizes = {}) {
    return FullBox("stsz", 0, Plain32(common) + Plain32(count) + sizes);
}
Bytes Trak(std::string_view handler, const Bytes& mdhd, const Bytes& entry, const Bytes& stsz = {},
           const Bytes& edts = {}) {
    // trak holds tkhd, then the edit list if any, then mdia with mdhd, hdlr and minf.stbl, whose
    // stsd holds the one given entry. An empty stsz or edts adds nothing.
    return Box("trak",
               Box("tkhd", Zeros(84)) + edts +
                   Box("mdia", mdhd + Hdlr(handler) +
                                   Box("minf", Box("stbl", FullBox("stsd", 0, Plain32(1) + entry) +
                                                               stsz))));
}
// An edit list of version 0 (32-bit times) or 1, each edit a segment length in
// the movie's timescale and where in the media it starts.
Bytes Edits(int version, std::initializer_list<std::pair<std::uint64_t, std::int64_t>> edits,
            std::uint32_t count = 0) {
    // A nonzero count overrides the number of edits written, so a list can claim more edits than
    // it holds.
    Bytes list = Plain32(count ? count : static_cast<std::uint32_t>(edits.size()));
    // Each edit is the segment length and the media start, 32 or 64 bits by version, then a media
    // rate of 1.0 in 16.16 form.
    for (auto [segment, start] : edits) {
        list = list +
               (version == 1 ? U64(segment) + U64(static_cast<std::uint64_t>(start))
                             : Plain32(static_cast<std::uint32_t>(segment)) +
                                   Plain32(static_cast<std::uint32_t>(start))) +
               Plain32(0x10000);
    }
    return Box("edts", FullBox("elst", version, list));
}
// The media data comes before moov, so ReadMp4Stream must step over it first.
Bytes Movie(const Bytes& moovBody, const Bytes& mdat = Box("mdat", Zeros(64))) {
    return kFtyp + mdat + Box("moov", moovBody);
}

// nullopt when ReadMp4Stream returns false, else the stream it filled.
std::optional<Mp4Stream> ReadStream(const Bytes& file) {
    MemorySource source(file);
    Mp4Stream stream;
    if (!ReadMp4Stream(source, stream)) return std::nullopt;
    return stream;
}

TEST(ReadMp4Stream, FactsOfTheFirstAudioTrack) {
    // An average of 128000 bit/s is reported as Bitrate 128: the tests expect kbit/s.
    const Bytes aac = AudioEntry("mp4a", 2, 44100, Esds(0x40, 128000));
    // 5000 units at 1000 per second, 5000 ms, the length used when mdhd gives none.
    const Bytes mvhd = Mvhd(1000, 5000);
    // Lengths are mdhd samples over its timescale, rounded to the nearest millisecond: 44100 * 3 +
    // 1024 samples at 44100 are 3023.2 ms, giving 3023. Version 1 with 48000 * 100000 + 24 samples
    // at 48000 is 100000000.5 ms, giving 100000001.
    struct Case {
        // An edit list's segments, in mvhd's 1000 per second, win over mdhd: 3000 gives 3000 ms,
        // and 500 plus 2^33, the empty edit counted, give 2^33 + 500. A list claiming two edits
        // while holding one, of length 0, or whose sum overflows falls back to mdhd.
        const char* what;
        // With no stated bitrate, the stsz sample bytes over the length give it: 10000 + 10000 +
        // 12000 bytes over 2 s are 128 kbit/s, 80 samples of 400 bytes over 1 s are 256. An stsz
        // claiming 0xFFFFFFFF entries but holding one of 16000 gives 128.
        Bytes moov;
        // ALAC: 2000000 configured gives 2000, but sample sizes of 50000 + 62500 bytes in 1 s give
        // 900. With mdhd's timescale 0 or length 0xFFFFFFFF, mvhd's 5000 ms is used; a length of
        // 2^64 - 2 seconds with no mvhd gives 0.
        Mp4Stream expected;  // FileSize filled in below
    } cases[] = {
        {"AAC, stated bitrate, version 0 mdhd",
         mvhd + Trak("soun", Mdhd(0, 44100, 44100 * 3 + 1024), aac),
         {.Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 3023}},
        {"the edit list's length leaves out the priming samples",
         mvhd + Trak("soun", Mdhd(0, 44100, 44100 * 3 + 1024), aac, {}, Edits(0, {{3000, 1024}})),
         {.Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 3000}},
        {"edits of version 1 add up, an empty edit too",
         mvhd + Trak("soun", Mdhd(0, 44100, 44100 * 9), aac, {},
                     Edits(1, {{500, -1}, {std::uint64_t{1} << 33, 0}})),
         {.Codec = "AAC",
          .Bitrate = 128,
          .SampleRate = 44100,
          .Channels = 2,
          .DurationMs = (std::int64_t{1} << 33) + 500}},
        {"an edit list that claims more edits than it holds is passed over",
         mvhd + Trak("soun", Mdhd(0, 44100, 44100 * 3), aac, {}, Edits(0, {{1000, 0}}, 2)),
         {.Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 3000}},
        {"an edit list of length 0 is passed over",
         mvhd + Trak("soun", Mdhd(0, 44100, 44100 * 3), aac, {}, Edits(0, {{0, 0}})),
         {.Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 3000}},
        {"edits that overflow together are passed over",
         mvhd + Trak("soun", Mdhd(0, 44100, 44100 * 3), aac, {},
                     Edits(1, {{~std::uint64_t{0}, 0}, {2, 0}})),
         {.Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 3000}},
        {"version 1 mdhd with a length past 32 bits",
         mvhd + Trak("soun", Mdhd(1, 48000, std::uint64_t{48000} * 100000 + 24), aac),
         {.Codec = "AAC",
          .Bitrate = 128,
          .SampleRate = 44100,
          .Channels = 2,
          .DurationMs = 100000001}},
        {"descriptor lengths in their four-byte form",
         mvhd + Trak("soun", Mdhd(0, 1000, 2000),
                     AudioEntry("mp4a", 1, 22050, Esds(0x40, 64000, B({0x13, 0x88}), true))),
         {.Codec = "AAC", .Bitrate = 64, .SampleRate = 22050, .Channels = 1, .DurationMs = 2000}},
        {"the AAC configuration's channels win over a plain MP4 sample entry's",
         mvhd + Trak("soun", Mdhd(0, 1000, 1000),
                     AudioEntry("mp4a", 2, 44100, Esds(0x40, 96000, kMono))),
         {.Codec = "AAC", .Bitrate = 96, .SampleRate = 44100, .Channels = 1, .DurationMs = 1000}},
        {"AAC configuration with an explicit frequency, six channels",
         mvhd + Trak("soun", Mdhd(0, 1000, 1000),
                     AudioEntry("mp4a", 2, 44100,
                                Esds(0x40, 96000, B({0x17, 0x80, 0x56, 0x22, 0x30})))),
         {.Codec = "AAC", .Bitrate = 96, .SampleRate = 44100, .Channels = 6, .DurationMs = 1000}},
        {"AAC configuration with an escaped object type, configuration 7 is eight channels",
         mvhd + Trak("soun", Mdhd(0, 1000, 1000),
                     AudioEntry("mp4a", 2, 44100, Esds(0x40, 96000, B({0xF8, 0xE8, 0xE0})))),
         {.Codec = "AAC", .Bitrate = 96, .SampleRate = 44100, .Channels = 8, .DurationMs = 1000}},
        {"AAC configuration 0 leaves the sample entry's count",
         mvhd + Trak("soun", Mdhd(0, 1000, 1000),
                     AudioEntry("mp4a", 3, 44100, Esds(0x40, 96000, B({0x12, 0x00})))),
         {.Codec = "AAC", .Bitrate = 96, .SampleRate = 44100, .Channels = 3, .DurationMs = 1000}},
        {"a cut-off AAC configuration leaves the sample entry's count",
         mvhd + Trak("soun", Mdhd(0, 1000, 1000),
                     AudioEntry("mp4a", 3, 44100, Esds(0x40, 96000, B({0x12})))),
         {.Codec = "AAC", .Bitrate = 96, .SampleRate = 44100, .Channels = 3, .DurationMs = 1000}},
        {"QuickTime sound description version 1",
         mvhd + Trak("soun", Mdhd(0, 1000, 1000),
                     QuickTimeEntry(1, 2, 32000, Esds(0x40, 96000, B({0x12, 0x90})))),
         {.Codec = "AAC", .Bitrate = 96, .SampleRate = 32000, .Channels = 2, .DurationMs = 1000}},
        {"QuickTime sound description version 2",
         mvhd + Trak("soun", Mdhd(0, 1000, 1000),
                     QuickTimeEntry(
                         2, 5, 192000,
                         Esds(0x40, 96000, Fields({{2, 5}, {15, 4}, {192000, 24}, {0, 4}})))),
         {.Codec = "AAC", .Bitrate = 96, .SampleRate = 192000, .Channels = 5, .DurationMs = 1000}},
        {"no stated bitrate: sample bytes over the length",
         mvhd + Trak("soun", Mdhd(0, 1000, 2000), AudioEntry("mp4a", 2, 44100, Esds(0x40, 0)),
                     Stsz(0, 3, Plain32(10000) + Plain32(10000) + Plain32(12000))),
         {.Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 2000}},
        {"one size for every sample",
         mvhd + Trak("soun", Mdhd(0, 1000, 1000), AudioEntry("mp4a", 2, 44100, Esds(0x40, 0)),
                     Stsz(400, 80)),
         {.Codec = "AAC", .Bitrate = 256, .SampleRate = 44100, .Channels = 2, .DurationMs = 1000}},
        {"a sample table that claims more entries than it holds",
         mvhd + Trak("soun", Mdhd(0, 1000, 1000), AudioEntry("mp4a", 2, 44100, Esds(0x40, 0)),
                     Stsz(0, 0xFFFFFFFF, Plain32(16000))),
         {.Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 1000}},
        {"ALAC with its configuration's rate and channels",
         mvhd + Trak("soun", Mdhd(0, 96000, 96000 * 4),
                     AudioEntry("alac", 2, 0, AlacConfig(6, 2000000, 96000))),
         {.Codec = "ALAC",
          .Bitrate = 2000,
          .SampleRate = 96000,
          .Channels = 6,
          .DurationMs = 4000}},
        {"ALAC's sample bytes win over its configured average",
         mvhd + Trak("soun", Mdhd(0, 44100, 44100),
                     AudioEntry("alac", 2, 44100, AlacConfig(2, 1411200, 44100)),
                     Stsz(0, 2, Plain32(50000) + Plain32(62500))),
         {.Codec = "ALAC", .Bitrate = 900, .SampleRate = 44100, .Channels = 2, .DurationMs = 1000}},
        {"MPEG audio in an mp4a entry",
         mvhd + Trak("soun", Mdhd(0, 1000, 1000), AudioEntry("mp4a", 2, 44100, Esds(0x6B, 192000))),
         {.Codec = "MP3", .Bitrate = 192, .SampleRate = 44100, .Channels = 2, .DurationMs = 1000}},
        {"another codec keeps its four letters",
         mvhd + Trak("soun", Mdhd(0, 48000, 48000), AudioEntry("Opus", 2, 48000, {})),
         {.Codec = "Opus", .SampleRate = 48000, .Channels = 2, .DurationMs = 1000}},
        {"a video track first is passed over",
         mvhd + Trak("vide", Mdhd(0, 600, 600), Box("avc1", Zeros(78))) +
             Trak("soun", Mdhd(0, 44100, 44100), aac),
         {.Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 1000}},
        {"mdhd of timescale 0 gives way to mvhd",
         mvhd + Trak("soun", Mdhd(0, 0, 100), aac),
         {.Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 5000}},
        {"mdhd of unknown length gives way to mvhd",
         mvhd + Trak("soun", Mdhd(0, 44100, 0xFFFFFFFF), aac),
         {.Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 5000}},
        {"a length too long for milliseconds is none",
         Trak("soun", Mdhd(1, 1, ~std::uint64_t{0} - 1), aac),
         {.Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 0}},
    };
    // Every case gets the same ftyp and 64-byte mdat ahead of its moov.
    for (const Case& c : cases) {
        Bytes file = Movie(c.moov);
        Mp4Stream expected = c.expected;
        // FileSize is the whole file's byte count, so it is known only once the file is built.
        expected.FileSize = static_cast<std::int64_t>(file.size());
        EXPECT_EQ(ReadStream(file), expected) << c.what;
    }
}

// The sample entry of each case says 22,050 Hz and three channels: whatever the
// configuration tells wins over it.
TEST(ReadMp4Stream, RateChannelsAndCoderFromTheAudioConfiguration) {
    // The 11-bit sync words the cases write before an SBR and a PS extension.
    constexpr std::uint32_t kSync = 0x2B7, kPsSync = 0x548;
    const Field ga = {0, 3};  // frame length, core coder, extension flags
    // Each case's expected rate and channels, in place of the entry's 22050 Hz and 3. Frequency
    // index 5 gives 32000, and index 13 is reserved and leaves 22050. An escaped object type is 32
    // plus its 6 bits: 4 is 36 (ALS), 5 is 37 (SLS), 2 is 34 (MP3). HE-AAC plays at its
    // extension's index 4, 44100, and parametric stereo makes a mono core 2 channels.
    struct Case {
        const char* what;
        Bytes config;
        const char* codec;
        int rate;
        // In the program configuration case, channel configuration 0 keeps the entry's 3 channels,
        // while the sync extension found after the configuration and its one-byte comment still
        // gives 48000.
        int channels;
    } cases[] = {
        {"plain AAC at another rate than the entry's", Fields({{2, 5}, {5, 4}, {2, 4}, ga}), "AAC",
         32000, 2},
        {"an explicit frequency", Fields({{2, 5}, {15, 4}, {32000, 24}, {1, 4}, ga}), "AAC", 32000,
         1},
        {"a reserved frequency index leaves the entry's rate",
         Fields({{2, 5}, {13, 4}, {2, 4}, ga}), "AAC", 22050, 2},
        {"HE-AAC named up front plays at its extension's rate",
         Fields({{5, 5}, {7, 4}, {2, 4}, {4, 4}, {2, 5}, ga}), "AAC", 44100, 2},
        {"HE-AAC up front with an explicit extension frequency",
         Fields({{5, 5}, {7, 4}, {2, 4}, {15, 4}, {48000, 24}, {2, 5}, ga}), "AAC", 48000, 2},
        {"HE-AAC v2 up front: parametric stereo of a mono core",
         Fields({{29, 5}, {7, 4}, {1, 4}, {4, 4}, {2, 5}, ga}), "AAC", 44100, 2},
        {"SBR in a sync extension after the core",
         Fields({{2, 5}, {7, 4}, {2, 4}, ga, {kSync, 11}, {5, 5}, {1, 1}, {4, 4}}), "AAC", 44100,
         2},
        {"a sync extension that says there is no SBR",
         Fields({{2, 5}, {8, 4}, {2, 4}, ga, {kSync, 11}, {5, 5}, {0, 1}}), "AAC", 16000, 2},
        {"parametric stereo in a sync extension",
         Fields({{2, 5},
                 {7, 4},
                 {1, 4},
                 ga,
                 {kSync, 11},
                 {5, 5},
                 {1, 1},
                 {4, 4},
                 {kPsSync, 11},
                 {1, 1}}),
         "AAC", 44100, 2},
        {"a sync extension after a program configuration",
         Fields({{2, 5},
                 {7, 4},
                 {0, 4},
                 ga,
                 // tag, object type, frequency index; one front element and no other
                 {0, 4},
                 {1, 2},
                 {7, 4},
                 {1, 4},
                 {0, 4},
                 {0, 4},
                 {0, 2},
                 {0, 3},
                 {0, 4},
                 {0, 3},     // no mixdowns
                 {0x10, 5},  // the front element: a channel pair
                 {0, 1},     // to the byte
                 {1, 8},
                 {'x', 8},  // a comment of one byte
                 {kSync, 11},
                 {5, 5},
                 {1, 1},
                 {3, 4}}),
         "AAC", 48000, 3},
        {"an escaped object type 36 is ALS", Fields({{31, 5}, {4, 6}, {3, 4}, {2, 4}}), "ALS",
         48000, 2},
        {"an escaped object type 37 is SLS", Fields({{31, 5}, {5, 6}, {4, 4}, {2, 4}}), "SLS",
         44100, 2},
        {"object type 34 is MPEG layer 3", Fields({{31, 5}, {2, 6}, {6, 4}, {2, 4}}), "MP3", 24000,
         2},
    };
    // Each file has a 1000 ms mdhd and an average of 96000, so only codec, rate and channels vary
    // between cases.
    for (const Case& c : cases) {
        Bytes file = Movie(Trak("soun", Mdhd(0, 1000, 1000),
                                AudioEntry("mp4a", 3, 22050, Esds(0x40, 96000, c.config))));
        const Mp4Stream want{.Codec = c.codec,
                             .Bitrate = 96,
                             .SampleRate = c.rate,
                             .Channels = c.channels,
                             .DurationMs = 1000,
                             .FileSize = static_cast<std::int64_t>(file.size())};
        EXPECT_EQ(ReadStream(file), want) << c.what;
    }
}

// Files ReadMp4Stream must refuse: no audio track, a fragmented movie (mvex, zero lengths), a
// sample entry of only 20 bytes or one claiming 500 bytes inside its stsd, no ftyp, and an MP3.
TEST(ReadMp4Stream, NoAudioTrackOrNoWayToTell) {
    const Bytes aac = AudioEntry("mp4a", 2, 44100, Esds(0x40, 128000));
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"video only", Movie(Trak("vide", Mdhd(0, 600, 600), Box("avc1", Zeros(78))))},
        {"no tracks", Movie(Mvhd(1000, 1000))},
        {"fragmented",
         Movie(Mvhd(1000, 0) + Trak("soun", Mdhd(0, 44100, 0), aac) + Box("mvex", Zeros(32)))},
        {"sample entry too short", Movie(Trak("soun", Mdhd(0, 1, 1), Box("mp4a", Zeros(20))))},
        {"sample entry past its stsd",
         Movie(Trak("soun", Mdhd(0, 1, 1), Plain32(500) + Str("mp4a") + Zeros(28)))},
        {"no ftyp", Box("moov", Trak("soun", Mdhd(0, 1, 1), aac))},
        {"an MP3",
         Str("ID3") + B({3, 0, 0, 0, 0, 0, 0}) + B({0xFF, 0xFB, 0x90, 0x64}) + Zeros(400)},
    };
    for (const Case& c : cases) {
        // A refused file must leave the caller's stream as it was, shown by a Codec no read would
        // give.
        Mp4Stream untouched{.Codec = "caller's"};
        MemorySource source(c.file);
        Mp4Stream stream = untouched;
        EXPECT_FALSE(ReadMp4Stream(source, stream)) << c.what;
        EXPECT_EQ(stream, untouched) << c.what;
    }
}

TEST(ReadMp4Stream, SkipsTheMediaDataUnread) {
    // Two samples of 8000 bytes in 1 s are 128 kbit/s, while 1 MiB of media data lies before moov.
    Bytes file = Movie(Mvhd(1000, 1000) + Trak("soun", Mdhd(0, 1000, 1000),
                                               AudioEntry("mp4a", 2, 44100, Esds(0x40, 0)),
                                               Stsz(0, 2, Plain32(8000) + Plain32(8000))),
                       Box("mdat", Zeros(1 << 20)));
    MemorySource source(file);
    Mp4Stream stream;
    ASSERT_TRUE(ReadMp4Stream(source, stream));
    EXPECT_EQ(stream.Bitrate, 128);
    // Fewer than 2000 bytes read shows the mdat was stepped over, though moov comes after it.
    EXPECT_LT(source.BytesRead(), 2000u);
}

// A download cut short, or a writer that put a wrong size on moov, leaves a
// moov that runs past the end of the file: what lies whole before the end is
// read as from the whole file, and nothing of a box the end cuts is believed.
TEST(ReadMp4, MoovPastTheEndOfTheFile) {
    // 3000 units at 1000 per second, 3000 ms, matching the AAC track's 44100 * 3 samples.
    const Bytes mvhd = Mvhd(1000, 3000);
    const Bytes udta =
        Box("udta",
            FullBox("meta", 0,
                    kHdlrMdir + Box("ilst", TextItem(C("nam"), "T") + TextItem(C("ART"), "A"))));
    const Bytes aac =
        Trak("soun", Mdhd(0, 44100, 44100 * 3), AudioEntry("mp4a", 2, 44100, Esds(0x40, 128000)));
    // 100 samples of 1000 bytes in 1 s give ALAC's 800 kbit/s in alacFacts.
    Bytes sizes;
    for (int i = 0; i < 100; ++i) sizes = sizes + Plain32(1000);
    // Without sample sizes ALAC's bitrate is its configuration's 1,411 kbit/s.
    const Bytes alac =
        Trak("soun", Mdhd(0, 44100, 44100),
             AudioEntry("alac", 2, 44100, AlacConfig(2, 1411200, 44100)), Stsz(0, 100, sizes));
    const Bytes mdat = Box("mdat", Zeros(64));
    // Drops the last drop bytes, as a download cut short would.
    auto cut = [](Bytes file, std::size_t drop) {
        file.resize(file.size() - drop);
        return file;
    };
    // The moov last in the file, its size patched to claim more than there is.
    auto claiming = [&](const Bytes& body, std::uint32_t extra) {
        // moov's size field lies after ftyp's 24 bytes and mdat's 72, at 96; it is made to claim
        // extra bytes beyond the file.
        return Patch(kFtyp + mdat + Box("moov", body), kFtyp.size() + mdat.size(),
                     Plain32(static_cast<std::uint32_t>(body.size() + 8 + extra)));
    };
    const SongTag both{.Artist = "A", .Title = "T"}, titleOnly{.Title = "T"};
    const Mp4Stream aacFacts{
        .Codec = "AAC", .Bitrate = 128, .SampleRate = 44100, .Channels = 2, .DurationMs = 3000};
    const Mp4Stream alacFacts{
        .Codec = "ALAC", .Bitrate = 800, .SampleRate = 44100, .Channels = 2, .DurationMs = 1000};
    // 1411200 bit/s in the ALAC configuration gives 1411 kbit/s.
    Mp4Stream alacWithoutSizes = alacFacts;
    alacWithoutSizes.Bitrate = 1411;
    // Cutting 40 bytes from a file ending in alac falls inside its stsz, so no sample size is
    // believed and the configured average is used. Cutting 10 from one ending in aac falls inside
    // its sample entry: no track is found, but the tags, whole before the cut, are kept.
    struct Case {
        const char* what;
        Bytes file;
        std::optional<SongTag> tag;
        std::optional<Mp4Stream> stream;  // FileSize filled in below
    } cases[] = {
        {"a wrong moov size", claiming(mvhd + aac + udta, 5000), both, aacFacts},
        {"a wrong 64-bit moov size",
         kFtyp + mdat + Plain32(1) + Str("moov") + U64(std::uint64_t{1} << 40) + mvhd + alac + udta,
         both, alacFacts},
        {"cut inside a box after the track and the tags",
         cut(Movie(mvhd + alac + udta + Box("free", Zeros(200))), 100), both, alacFacts},
        {"cut inside the ilst: the whole item before the cut is kept",
         cut(Movie(mvhd + aac + udta), 3), titleOnly, aacFacts},
        {"cut inside the sample sizes: none of them is believed",
         cut(Movie(mvhd + udta + alac), 40), both, alacWithoutSizes},
        {"cut inside the sample entry: no track, the tags before it kept",
         cut(Movie(mvhd + udta + aac), 10), both, std::nullopt},
    };
    for (const Case& c : cases) {
        // The tag and the stream are read from the same damaged file, each on its own.
        EXPECT_EQ(ReadTag(c.file), c.tag) << c.what;
        std::optional<Mp4Stream> expected = c.stream;
        // A stream is expected only when the case has one, and then with the size of the cut or
        // patched file.
        if (expected) expected->FileSize = static_cast<std::int64_t>(c.file.size());
        EXPECT_EQ(ReadStream(c.file), expected) << c.what;
    }
}

// ---- Files made by tools nobody here wrote ----
#ifndef _WIN32

bool HaveTool(const std::string& check) {
    // True when the shell command exits with 0; its output is thrown away.
    return std::system((check + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Output(const std::string& command) {
    std::string out;
    // The command's whole standard output, or an empty string when popen fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A key=value line of ffprobe's plain output; nullopt when absent or "N/A".
std::optional<double> ProbeValue(const std::string& probe, const std::string& key) {
    // The first "key=" anywhere in the output is taken, with the number read from just after the
    // equals sign.
    std::size_t at = probe.find(key + "=");
    if (at == std::string::npos) return std::nullopt;
    try {
        // stod reads the leading number and ignores what follows; "N/A" throws, which gives
        // nullopt.
        return std::stod(probe.substr(at + key.size() + 1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

class Mp4ToolFiles : public ::testing::Test {
  protected:
    // A missing ffmpeg or ffprobe fails the test instead of skipping it. Each test gets its own
    // directory, named by process id and test name, so runs side by side do not share files.
    void SetUp() override {
        if (!HaveTool("ffmpeg -version") || !HaveTool("ffprobe -version")) {
            GTEST_FAIL() << "ffmpeg and ffprobe make and measure these files; not installed "
                            "(scripts/deps.sh test installs them)";
        }
        dir_ = std::filesystem::temp_directory_path() /
               ("tavrin-mp4-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // Removal errors go to ec and are ignored, so TearDown never throws.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // A 3-second 440 Hz sine from ffmpeg's lavfi source, encoded with the given options to a file
    // in the test's directory. A failed command is recorded with EXPECT, and the path is still
    // returned.
    std::string Make(const std::string& name, const std::string& options) {
        std::string path = (dir_ / name).string();
        std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=3 " + options +
            " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    static std::string Probe(const std::string& path) {
        // Only the first audio stream's codec, rate, channels, bitrate and duration, as key=value
        // lines without section wrappers.
        return Output(
            "ffprobe -v error -select_streams a:0 -show_entries "
            "stream=codec_name,sample_rate,channels,bit_rate,duration -of default=nw=1 '" +
            path + "'");
    }

    // The stream facts, checked against what ffprobe reports of the same file.
    static Mp4Stream StreamOf(const std::string& path) {
        // Rate and channels must match ffprobe exactly, the length to within 2 ms, and FileSize
        // the size on disk.
        auto file = FileReader::OpenRegular(path);
        Mp4Stream stream;
        EXPECT_TRUE(file && IsMp4(*file));
        EXPECT_TRUE(file && ReadMp4Stream(*file, stream)) << path;
        const std::string probe = Probe(path);
        EXPECT_EQ(ProbeValue(probe, "sample_rate"), stream.SampleRate) << probe;
        EXPECT_EQ(ProbeValue(probe, "channels"), stream.Channels) << probe;
        std::optional<double> seconds = ProbeValue(probe, "duration");
        // value_or(-1) makes a missing duration fail the check instead of matching.
        EXPECT_NEAR(stream.DurationMs, seconds.value_or(-1) * 1000, 2) << probe;
        EXPECT_EQ(stream.FileSize, static_cast<std::int64_t>(std::filesystem::file_size(path)));
        return stream;
    }

    // Only that a tag is found is checked here; the tests compare its fields.
    static SongTag TagOf(const std::string& path) {
        auto file = FileReader::OpenRegular(path);
        SongTag tag;
        EXPECT_TRUE(file && ReadMp4Tag(*file, tag)) << path;
        return tag;
    }

    std::filesystem::path dir_;
};

TEST_F(Mp4ToolFiles, FfmpegAac) {
    std::string path = Make("aac.m4a",
                            "-ac 2 -c:a aac -b:a 128k -metadata title='Intro' "
                            "-metadata artist='The Artist' -metadata album='The Album' "
                            "-metadata track=3/12 -metadata genre='Trip-Hop' -metadata date=2004 "
                            "-metadata comment='A comment' -metadata composer='Someone' "
                            "-metadata copyright='(c) 2004 Label'");
    SongTag tag = TagOf(path);
    EXPECT_EQ(tag.Title, "Intro");
    EXPECT_EQ(tag.Artist, "The Artist");
    EXPECT_EQ(tag.Album, "The Album");
    EXPECT_EQ(tag.Track, "3/12");
    EXPECT_EQ(tag.Genre, "Trip-Hop");
    EXPECT_EQ(tag.Year, "2004");
    EXPECT_EQ(tag.Comment, "A comment");
    EXPECT_EQ(tag.Composer, "Someone");
    EXPECT_EQ(tag.Copyright, "(c) 2004 Label");
    // ffmpeg writes its own encoder name as ©too; rfind at 0 checks that it begins with Lavf.
    EXPECT_EQ(tag.EncodedBy.rfind("Lavf", 0), 0u) << tag.EncodedBy;

    Mp4Stream stream = StreamOf(path);
    EXPECT_EQ(stream.Codec, "AAC");
    EXPECT_EQ(stream.SampleRate, 44100);
    EXPECT_EQ(stream.Channels, 2);
    EXPECT_NEAR(stream.DurationMs, 3000, 50);
    // Near the requested 128k within 12, and within 1 kbit/s of ffprobe's figure.
    EXPECT_NEAR(stream.Bitrate, 128, 12);
    std::optional<double> probed = ProbeValue(Probe(path), "bit_rate");
    ASSERT_TRUE(probed);
    EXPECT_NEAR(stream.Bitrate, *probed / 1000, 1.0);
}

TEST_F(Mp4ToolFiles, FfmpegAlac) {
    // No -ac is given, and the test expects the resulting single channel.
    std::string path = Make("alac.m4a", "-c:a alac -metadata title='Lossless' -metadata track=5");
    SongTag tag = TagOf(path);
    EXPECT_EQ(tag.Title, "Lossless");
    EXPECT_EQ(tag.Track, "5");

    Mp4Stream stream = StreamOf(path);
    EXPECT_EQ(stream.Codec, "ALAC");
    EXPECT_EQ(stream.SampleRate, 44100);
    EXPECT_EQ(stream.Channels, 1);
    EXPECT_NEAR(stream.DurationMs, 3000, 50);
    // ffmpeg states the uncompressed rate as the average: the sample bytes
    // over the length give the real one, as ffprobe reckons it.
    std::optional<double> probed = ProbeValue(Probe(path), "bit_rate");
    ASSERT_TRUE(probed);
    EXPECT_GT(stream.Bitrate, 0);
    // ffprobe's bit_rate is in bit/s and the reader's in kbit/s, so it is divided by 1000.
    EXPECT_NEAR(stream.Bitrate, *probed / 1000, 2.0);
}

TEST_F(Mp4ToolFiles, MutagenTags) {
    // A missing python3 with mutagen fails the test instead of skipping it.
    if (!HaveTool("/usr/bin/python3 -c 'import mutagen.mp4'")) {
        GTEST_FAIL() << "Debian's python3 with mutagen writes these tags; not installed "
                        "(scripts/deps.sh test installs python3-mutagen)";
    }
    std::string path = Make("mutagen.m4a", "-c:a aac -b:a 96k");
    std::string script = (dir_ / "tag.py").string();
    // The escapes are doubled so that the Python script gets \xa9, its way of writing the © key
    // byte. delete() first drops ffmpeg's tags, so ©too holds only mutagen's.
    std::ofstream(script) << "import sys\n"
                             "from mutagen.mp4 import MP4\n"
                             "f = MP4(sys.argv[1])\n"
                             "f.delete()\n"
                             "f['\\xa9nam'] = ['Ünïcode 東京']\n"
                             "f['aART'] = ['Album Artist ☃']\n"
                             "f['\\xa9alb'] = ['Ålbum']\n"
                             "f['trkn'] = [(3, 12)]\n"
                             "f['\\xa9gen'] = ['Électro']\n"
                             "f['\\xa9day'] = ['2004-05-01T07:00:00Z']\n"
                             "f['\\xa9cmt'] = ['Çomment']\n"
                             "f['\\xa9wrt'] = ['Compöser']\n"
                             "f['cprt'] = ['© 2004']\n"
                             "f['\\xa9too'] = ['mutagen']\n"
                             "f.save()\n";
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " '" + path + "'").c_str()), 0);
    // The file has aART but no ©ART, so Artist comes from the album artist, and the full date
    // keeps only its year.
    SongTag expected{.Artist = "Album Artist ☃",
                     .Album = "Ålbum",
                     .Title = "Ünïcode 東京",
                     .Year = "2004",
                     .Genre = "Électro",
                     .Comment = "Çomment",
                     .Track = "3/12",
                     .EncodedBy = "mutagen",
                     .Copyright = "© 2004",
                     .Composer = "Compöser",
                     .AlbumArtist = "Album Artist ☃"};
    EXPECT_EQ(TagOf(path), expected);
    Mp4Stream stream = StreamOf(path);
    EXPECT_EQ(stream.Codec, "AAC");
    EXPECT_NEAR(stream.DurationMs, 3000, 50);
}

// AtomicParsley stores a genre of the ID3v1 list as its number (gnre), which
// neither ffmpeg nor mutagen writes.
TEST_F(Mp4ToolFiles, AtomicParsleyGenreNumber) {
    if (!HaveTool("AtomicParsley --version")) {
        GTEST_FAIL() << "AtomicParsley writes numbered genres; not installed "
                        "(scripts/deps.sh test installs atomicparsley)";
    }
    std::string path = Make("gnre.m4a", "-c:a aac -metadata title=Numbered");
    // AtomicParsley writes the genre in place of the one ffmpeg left; --overWrite writes into the
    // same file.
    ASSERT_EQ(std::system(
                  ("AtomicParsley '" + path + "' --genre Rock --tracknum 7 --overWrite >/dev/null")
                      .c_str()),
              0);
    // grep -c prints the number of matching lines, so "0\n" means no gnre was written and the
    // genre check would test nothing.
    ASSERT_NE(Output("grep -c gnre '" + path + "'"), "0\n") << "no gnre atom written";
    SongTag tag = TagOf(path);
    EXPECT_EQ(tag.Title, "Numbered");
    // The gnre number read back through the ID3v1 list must name Rock, as the gnre cases above
    // expect of number 18.
    EXPECT_EQ(tag.Genre, "Rock");
    EXPECT_EQ(tag.Track, "7");
}

#endif

}  // namespace
}  // namespace tavrin
