/*
 * Checks the ID3 building blocks one function at a time: size decoding, text decoding to UTF-8,
 * frame identifier checks, removal of unsynchronisation, tag measuring and header parsing, then
 * the file readers. Most tests are tables of input bytes and wanted results, each run through the
 * function with a message naming the case when it fails. Byte strings come from the test byte
 * builder (B, Str, Syncsafe32, TempFile), and sources are read through MemorySource or real files
 * in the temporary folder.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "base/byte_source.h"
#include "tags/id3_primitives.h"
#include "tags/id3v2_header.h"
#include "tests/byte_builder.h"

namespace tavrin {
namespace {

using namespace test;

// Views the first four bytes as a fixed-size span; b must hold at least four bytes, and every
// caller here passes exactly four.
std::span<const std::uint8_t, 4> Four(const Bytes& b) {
    return std::span<const std::uint8_t, 4>(b.data(), 4);
}

// Syncsafe sizes take seven bits per byte, plain ones eight: 00 00 02 01 is 2*128+1 = 257 syncsafe
// and 2*256+1 = 513 plain. Any byte with its top bit set cannot be syncsafe, so it is read plain
// even when syncsafe is asked, as the 0x80 and 0xFF cases show.
TEST(DecodeTagSize, SyncsafeAndPlainForms) {
    struct Case {
        Bytes bytes;
        bool syncsafe;
        std::uint32_t want;
    } cases[] = {
        {B({0, 0, 2, 1}), true, 257},
        {B({0, 0, 2, 1}), false, 513},
        {B({0, 0, 0, 0x80}), true, 128},  // a top bit forces the plain form
        {B({0x7F, 0x7F, 0x7F, 0x7F}), true, (1u << 28) - 1},
        {B({0x7F, 0x7F, 0x7F, 0x7F}), false, 0x7F7F7F7Fu},
        // Plain values of 2^31 and more stay large and positive.
        {B({0x80, 0, 0, 0}), false, 0x80000000u},
        {B({0xFF, 0xFF, 0xFF, 0xFF}), true, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeTagSize(Four(c.bytes), c.syncsafe), c.want)
            << int(c.bytes[0]) << " " << int(c.bytes[3]) << " syncsafe " << c.syncsafe;
    }
}

// Modes 0 to 3 are ISO-8859-1, UTF-16 with an optional byte order mark (little-endian without
// one), UTF-16BE and UTF-8; any other mode gives an empty string. With stop set, the first NUL
// character ends the text; CR is dropped in every mode, and bad sequences become U+FFFD.
TEST(BytesToText, DecodesEveryEncodingToUtf8) {
    struct Case {
        const char* what;
        Bytes bytes;
        int mode;
        bool stop;
        std::string want;
    } cases[] = {
        {"CR dropped, LF kept", B({'A', 0x0D, 0x0A, 'B'}), 0, true, "A\nB"},
        {"NUL stops", B({'A', 0, 'B'}), 0, true, "A"},
        {"NUL kept without stop", B({'A', 0, 'B'}), 0, false, std::string("A\0B", 3)},
        {"Latin-1 high bytes", B({'c', 'a', 'f', 0xE9}), 0, true, "caf\xC3\xA9"},
        {"UTF-16 LE mark", B({0xFF, 0xFE, 'A', 0, 'B', 0, 0, 0}), 1, true, "AB"},
        {"UTF-16 BE mark", B({0xFE, 0xFF, 0, 'A'}), 1, true, "A"},
        {"UTF-16 without mark reads LE", B({'A', 0, 'B', 0}), 1, true, "AB"},
        // The characters themselves are Utf16ToUtf8's (text_test.cpp); here, what the
        // tag's text makes of them.
        {"UTF-16 NUL stops after a pair", B({0xFF, 0xFE, 0x3D, 0xD8, 0xB5, 0xDC, 0, 0, 'B', 0}), 1,
         true, "\xF0\x9F\x92\xB5"},
        {"UTF-16 NUL kept without stop", B({0xFF, 0xFE, 'A', 0, 0, 0, 0xE9, 0}), 1, false,
         std::string("A\0\xC3\xA9", 4)},
        {"UTF-16 CR after a lone surrogate", B({0xFF, 0xFE, 0x3D, 0xD8, 0x0D, 0, 'A', 0}), 1, true,
         "\xEF\xBF\xBD"
         "A"},
        {"UTF-16 zero high byte does not stop", B({0xFF, 0xFE, 'A', 0, 0, 1}), 1, true,
         "A\xC4\x80"},
        {"UTF-16 odd trailing byte ignored", B({0xFF, 0xFE, 'A', 0, 'B'}), 1, true, "A"},
        {"UTF-16 CR LF", B({0xFF, 0xFE, 'A', 0, 0x0D, 0, 0x0A, 0, 'B', 0}), 1, true, "A\nB"},
        {"UTF-16BE", B({0, 'A', 0, 'B'}), 2, true, "AB"},
        {"UTF-16BE Japanese", B({0x30, 0x42, 0, 0, 0x30, 0x44}), 2, true, "\xE3\x81\x82"},
        {"UTF-16BE CR dropped", B({0, 'A', 0, 0x0D, 0, 0x0A}), 2, true, "A\n"},
        {"UTF-8 sequences kept", B({0xE2, 0x80, 0x9C, 'x', 0xE2, 0x80, 0x9D}), 3, true,
         "\xE2\x80\x9Cx\xE2\x80\x9D"},
        {"UTF-8 invalid byte", B({'a', 0xFF, 'b'}), 3, true,
         "a\xEF\xBF\xBD"
         "b"},
        {"UTF-8 cut sequence", B({'a', 0xE2, 0x80}), 3, true, "a\xEF\xBF\xBD"},
        {"UTF-8 overlong", B({0xC0, 0xAF}), 3, true, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"unknown mode", B({'A', 'B'}), 4, true, ""},
        {"negative mode", B({'A', 'B'}), -1, false, ""},
        {"empty", Bytes{}, 0, true, ""},
    };
    // Each case's name is printed on failure, since many cases share a mode and differ only in
    // bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(BytesToText(c.bytes, c.mode, c.stop), c.want) << c.what;
    }
}

// Upper-case letters, digits and zero bytes pass, so an all-zero identifier and an identifier
// padded with a trailing zero both count; lower case, punctuation and high bytes do not.
TEST(IsFrameId, AcceptsUpperCaseDigitsAndZero) {
    EXPECT_TRUE(IsFrameId(Four(test::Str("TIT2"))));
    EXPECT_TRUE(IsFrameId(Four(B({'T', 'T', '2', 0}))));
    EXPECT_TRUE(IsFrameId(Four(B({0, 0, 0, 0}))));
    EXPECT_FALSE(IsFrameId(Four(test::Str("tit2"))));
    EXPECT_FALSE(IsFrameId(Four(test::Str("TI-2"))));
    EXPECT_FALSE(IsFrameId(Four(B({'T', 'I', 'T', 0xC9}))));
}

// RemoveUnsync compacts the bytes in place and returns how many it dropped, leaving the vector's
// length unchanged. Only a zero right after FF goes: FF 00 00 loses one zero, FF 00 FF 00 loses
// two, and a lone trailing FF stays.
TEST(RemoveUnsync, RemovesZeroAfterEveryFF) {
    struct Case {
        Bytes in;
        Bytes decoded;
        std::size_t removed;
    } cases[] = {
        {B({0xFF, 0, 'A'}), B({0xFF, 'A'}), 1},
        {B({0xFF, 0xFF, 0}), B({0xFF, 0xFF}), 1},
        {B({'A', 0xFF, 0}), B({'A', 0xFF}), 1},
        {B({0xFF, 0, 0xFF, 0}), B({0xFF, 0xFF}), 2},
        {B({0xFF, 0, 0}), B({0xFF, 0}), 1},
        {B({0xFF, 'A'}), B({0xFF, 'A'}), 0},
        {B({0xFF}), B({0xFF}), 0},
        {Bytes{}, Bytes{}, 0},
    };
    // Taken by value because RemoveUnsync rewrites c.in.
    for (Case c : cases) {
        std::size_t removed = RemoveUnsync(c.in);
        EXPECT_EQ(removed, c.removed);
        // The decoded bytes are the front of the buffer; its last `removed` bytes are leftovers.
        EXPECT_EQ(Bytes(c.in.begin(), c.in.end() - static_cast<long>(removed)), c.decoded);
    }
}

// The total is the 10-byte header, the syncsafe body size, and 10 more for a footer only when the
// version is 4 or more and flag 0x10 is set. Example: size 00 00 01 00 is 128, so 10+128+10 = 148
// for version 4 and 138 for version 3. No "ID3" at the offset gives 0.
TEST(Id3v2TagSize, MeasuresHeaderBodyAndFooter) {
    using test::Str;
    struct Case {
        Bytes file;
        std::int64_t offset;
        std::int64_t want;
    } cases[] = {
        {Str("ID3") + B({4, 0, 0x10, 0, 0, 1, 0}), 0, 148},
        {Str("ID3") + B({3, 0, 0x10, 0, 0, 1, 0}), 0, 138},  // footers only from version 4
        {Str("ID3") + B({5, 0, 0x10, 0, 0, 1, 0}), 0, 148},  // later versions measured too
        {Str("ID3") + B({3, 0, 0, 0, 0, 0, 0}), 0, 10},
        {Str("ID3") + B({3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}), 0, 10 + (1 << 28) - 1},
        {Str("XXXID3") + B({3, 0, 0, 0, 0, 0, 5}), 3, 15},
        {Str("TAG") + B({3, 0, 0, 0, 0, 0, 5}), 0, 0},
        {Str("ID"), 0, 0},
        {Str("ID3"), 0, 10},  // the missing header bytes read as zeros
    };
    for (const Case& c : cases) {
        // MemorySource serves the case's bytes as the source the measuring reads from.
        MemorySource source(c.file);
        EXPECT_EQ(Id3v2TagSize(source, c.offset), c.want)
            << "bytes " << c.file.size() << " at " << c.offset;
    }
}

// Flag bits 0x80, 0x40, 0x20 and 0x10 name unsynchronisation, extended header, experimental and
// footer; TotalSize adds the footer's 10 bytes only from version 4. Parse ignores the three marker
// bytes, while ParseMarked returns a value only when they read "ID3".
TEST(Id3v2Header, NamesEachFlagAndMeasuresTheTag) {
    struct Case {
        const char* what;
        Bytes bytes;
        Id3v2Header want;
        std::int64_t total;
    } cases[] = {
        {"plain v3",
         Str("ID3") + B({3, 1, 0}) + Syncsafe32(300),
         {.version = 3, .revision = 1, .bodySize = 300},
         310},
        {"unsynchronised",
         Str("ID3") + B({3, 0, 0x80}) + Syncsafe32(1),
         {.version = 3, .unsynchronisation = true, .bodySize = 1},
         11},
        {"extended",
         Str("ID3") + B({4, 0, 0x40}) + Syncsafe32(1),
         {.version = 4, .extended = true, .bodySize = 1},
         11},
        {"experimental",
         Str("ID3") + B({4, 0, 0x20}) + Syncsafe32(1),
         {.version = 4, .experimental = true, .bodySize = 1},
         11},
        {"footer counts from v4",
         Str("ID3") + B({4, 0, 0x10}) + Syncsafe32(1),
         {.version = 4, .footer = true, .bodySize = 1},
         21},
        {"footer ignored in v3",
         Str("ID3") + B({3, 0, 0x10}) + Syncsafe32(1),
         {.version = 3, .footer = true, .bodySize = 1},
         11},
        {"every flag",
         Str("ID3") + B({4, 0, 0xF0}) + Syncsafe32(0),
         {.version = 4,
          .unsynchronisation = true,
          .extended = true,
          .experimental = true,
          .footer = true},
         20},
        {"unmarked bytes still parse",
         Str("XYZ") + B({2, 0, 0}) + Syncsafe32(5),
         {.version = 2, .bodySize = 5},
         15},
    };
    for (const Case& c : cases) {
        // Every case builds 3+3+4 = 10 bytes, which the fixed span needs.
        auto h = Id3v2Header::Parse(std::span<const std::uint8_t, 10>(c.bytes.data(), 10));
        EXPECT_EQ(h.version, c.want.version) << c.what;
        EXPECT_EQ(h.revision, c.want.revision) << c.what;
        EXPECT_EQ(h.unsynchronisation, c.want.unsynchronisation) << c.what;
        EXPECT_EQ(h.extended, c.want.extended) << c.what;
        EXPECT_EQ(h.experimental, c.want.experimental) << c.what;
        EXPECT_EQ(h.footer, c.want.footer) << c.what;
        EXPECT_EQ(h.bodySize, c.want.bodySize) << c.what;
        EXPECT_EQ(h.TotalSize(), c.total) << c.what;
        bool marked = StartsWithId(c.bytes, "ID3");
        EXPECT_EQ(Id3v2Header::ParseMarked(std::span<const std::uint8_t, 10>(c.bytes.data(), 10))
                      .has_value(),
                  marked)
            << c.what;
    }
}

// Open accepts a folder, which reports IsRegular false and size 0; OpenRegular refuses folders and
// /dev/null, and both refuse a missing path.
TEST(FileReader, RefusesWhatIsNotARegularFileAndZeroFillsPastTheEnd) {
    EXPECT_FALSE(FileReader::Open("/nonexistent/file.mp3"));
    EXPECT_FALSE(FileReader::OpenRegular(std::filesystem::temp_directory_path().string()));
    EXPECT_FALSE(FileReader::OpenRegular("/dev/null"));
    auto folder = FileReader::Open(std::filesystem::temp_directory_path().string());
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->IsRegular());
    EXPECT_EQ(folder->Size(), 0);

    test::TempFile f(B({1, 2, 3}));
    auto reader = FileReader::Open(f.Path());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Size(), 3);
    std::array<std::uint8_t, 5> buf{9, 9, 9, 9, 9};
    // Reading five bytes at offset 1 of a three-byte file copies two and leaves the rest of buf
    // untouched, still 9.
    EXPECT_EQ(reader->ReadAt(1, buf), 2u);
    EXPECT_EQ(buf, (std::array<std::uint8_t, 5>{2, 3, 9, 9, 9}));
    // An offset at the end or before the start copies nothing.
    EXPECT_EQ(reader->ReadAt(3, buf), 0u);
    EXPECT_EQ(reader->ReadAt(-1, buf), 0u);
    // Only bytes actually copied are counted: 2 from the three reads above.
    EXPECT_EQ(reader->BytesRead(), 2u);
}

// Files opened one after another by the cursor are the files their paths name,
// whichever folders they alternate between, and a vanished folder opens nothing.
TEST(FolderCursor, OpensEachPathsOwnFile) {
    namespace fs = std::filesystem;
    // A clock-based name keeps runs apart; remove_all clears anything left behind before the
    // folders are made.
    const fs::path dir =
        fs::temp_directory_path() /
        ("tavrin-cursor-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(dir);
    for (const char* folder : {"a", "ab", "b"}) fs::create_directories(dir / folder);
    auto put = [&](const fs::path& p, std::uint8_t byte) {
        std::ofstream(p, std::ios::binary).put(static_cast<char>(byte));
    };
    put(dir / "a" / "x", 1);
    put(dir / "ab" / "x", 2);  // a folder whose name starts as the other's
    put(dir / "b" / "x", 3);
    put(dir / "top", 4);
    FolderCursor cursor;
    // Returns the opened file's first byte, -1 when the cursor cannot open the path, or -2 when
    // the read brings nothing.
    auto first = [&](const fs::path& p) -> int {
        std::optional<FileReader> file = cursor.Open(p.string());
        if (!file) return -1;
        std::array<std::uint8_t, 1> byte{};
        return file->ReadAt(0, byte) == 1 ? byte[0] : -2;
    };
    // Each pair is a path and its wanted first byte. The order repeats a, moves to ab and back,
    // then to b, the top folder and a missing file, so a cursor that kept the previous folder open
    // would show it here.
    const std::pair<fs::path, int> reads[] = {
        {dir / "a" / "x", 1}, {dir / "a" / "x", 1}, {dir / "ab" / "x", 2},    {dir / "a" / "x", 1},
        {dir / "b" / "x", 3}, {dir / "top", 4},     {dir / "a" / "none", -1}, {dir / "a" / "x", 1}};
    for (const auto& [path, want] : reads) EXPECT_EQ(first(path), want) << path;
    // With a removed from disk, the path the cursor opened before must now fail.
    fs::remove_all(dir / "a");
    EXPECT_EQ(first(dir / "a" / "x"), -1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin
