/*
 * Tests the byte-source and song-reading code. File bytes go into a MemorySource, often wrapped in
 * a CountingSource that counts the reads reaching it. Around that sits either a HeadCachedSource
 * or a call to ReadSongFacts. The cache tests check the bytes returned and the number of inner
 * reads, for reads placed at every edge of the head and tail. The ReadSongFacts tests compare its
 * results with ReadSongTag and ReadStreamInfo run alone on separate sources, and cap the reads the
 * combined call makes.
 */
#include <gtest/gtest.h>

#include <array>

#include "base/byte_source.h"
#include "mpeg/song_facts.h"
#include "mpeg/stream_info.h"
#include "tags/id3v2_reader.h"
#include "tests/byte_builder.h"

namespace tavrin {
namespace {

using namespace test;

constexpr std::size_t kBlock = HeadCachedSource::kBlockSize;

// Byte i is i*7+1 modulo 256, so neighbouring offsets hold different values: byte 0 is 1, byte 1
// is 8, byte 37 is 4.
Bytes Counting(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return out;
}

TEST(HeadCachedSource, ServesTheFirstAndLastBlocksFromMemory) {
    constexpr std::int64_t kBig = 3 * kBlock;
    constexpr std::int64_t kTail = HeadCachedSource::kTailSize;
    struct Case {
        const char* what;
        std::size_t fileSize;
        std::int64_t offset;
        std::size_t length;
        int innerReads;   // including the one that fills the head block
        int repeatReads;  // after the same read once more
    } cases[] = {
        {"inside the head", kBig, 100, 50, 1, 1},
        {"straddles the head's end", kBig, kBlock - 10, 30, 2, 2},
        {"between head and tail", kBig, 2 * kBlock - 100, 30, 2, 2},
        {"straddles into the tail", kBig, kBig - kTail - 10, 30, 2, 2},
        {"inside the tail", kBig, kBig - 128, 128, 2, 2},
        {"runs past the end in the tail", kBig, kBig - 10, 30, 2, 2},
        {"past the end of a long source", kBig, kBig + 10, 30, 2, 2},
        {"source shorter than a block", 1000, 990, 30, 1, 1},
        {"past the end of a short source", 1000, 2000, 30, 1, 1},
        {"source of exactly one block", kBlock, kBlock - 4, 30, 1, 1},
        {"empty source", 0, 0, 30, 1, 1},
    };
    for (const Case& c : cases) {
        const Bytes file = Counting(c.fileSize);
        MemorySource memory(file);
        CountingSource inner(memory);
        HeadCachedSource cached(inner);
        // Expected count, clipped to the file's end: for fileSize 1000, offset 990 and length 30,
        // it is 10. It is 0 at or past the end.
        const std::size_t want = c.offset >= std::int64_t(file.size())
                                     ? 0
                                     : std::min<std::size_t>(c.length, file.size() - c.offset);
        // The read runs twice. Because Reads() is cumulative, a repeatReads equal to innerReads
        // means the second round cost no inner read.
        for (int round = 0; round < 2; ++round) {
            Bytes out(c.length, 0xEE);
            std::size_t got = cached.ReadAt(c.offset, out);
            ASSERT_EQ(got, want) << c.what;
            EXPECT_EQ(Bytes(out.begin(), out.begin() + got),
                      Bytes(file.begin() + c.offset, file.begin() + c.offset + got))
                << c.what;
            // Bytes past the end are left as the caller had them.
            EXPECT_EQ(Bytes(out.begin() + got, out.end()), Bytes(c.length - got, 0xEE)) << c.what;
            EXPECT_EQ(inner.Reads(), round == 0 ? c.innerReads : c.repeatReads) << c.what;
        }
        // BytesRead counts the bytes handed to the caller over both rounds, not the bytes fetched
        // from inner.
        EXPECT_EQ(cached.BytesRead(), 2 * want) << c.what;
    }
    // A negative offset returns 0 without touching the source.
    MemorySource memory(Counting(10));
    HeadCachedSource cached(memory);
    std::array<std::uint8_t, 4> out{};
    EXPECT_EQ(cached.ReadAt(-1, out), 0u);
}

// The frames after a picture too large for the head: header, body, header, ...
// A run of small reads costs one read per block, and a read larger than a
// block goes straight through.
TEST(HeadCachedSource, ARunOfSmallReadsPastTheHeadCostsOneRead) {
    const Bytes file = Counting(5 * kBlock);
    MemorySource memory(file);
    CountingSource inner(memory);
    HeadCachedSource cached(inner);
    std::int64_t at = kBlock + 100;
    // Each read starts where the previous one ended, so together they walk forward through
    // consecutive blocks past the head.
    for (std::size_t length : {10, 290, 10, 1000, 10, 4000, 10, 4000, 10, 200}) {
        Bytes out(length);
        ASSERT_EQ(cached.ReadAt(at, out), length);
        EXPECT_EQ(out, Bytes(file.begin() + at, file.begin() + at + std::int64_t(length))) << at;
        at += std::int64_t(length);
    }
    // The head, the block from the first read, and the next from the read that
    // ran past it.
    EXPECT_EQ(inner.Reads(), 3);
    // A block-sized read at a block boundary costs exactly one more inner read.
    Bytes large(kBlock);
    ASSERT_EQ(cached.ReadAt(kBlock, large), kBlock);
    EXPECT_EQ(large, Bytes(file.begin() + kBlock, file.begin() + 2 * kBlock));
    EXPECT_EQ(inner.Reads(), 4);
    // A block-sized read of what the block already holds (a second reader
    // with a cache of its own over this one) costs nothing more.
    const std::int64_t from = 3 * kBlock + 5;
    // The small read loads the block at `from`, one inner read. The block-sized read from the same
    // offset that follows adds none.
    Bytes small(10);
    ASSERT_EQ(cached.ReadAt(from, small), small.size());
    EXPECT_EQ(inner.Reads(), 5);
    ASSERT_EQ(cached.ReadAt(from, large), kBlock);
    EXPECT_EQ(large, Bytes(file.begin() + from, file.begin() + from + std::int64_t(kBlock)));
    EXPECT_EQ(inner.Reads(), 5);
}

// The 417-byte frame repeats and is then cut to n. For n = 100000, 239 frames fill 99663 bytes and
// the 240th keeps 337.
Bytes Audio(std::size_t n) {
    // Version 1 layer 3 frames at 128 kbit/s, 44.1 kHz.
    Bytes frame = B({0xFF, 0xFB, 0x90, 0x40}) + Zeros(413);
    Bytes out;
    while (out.size() < n) out = out + frame;
    out.resize(n);
    return out;
}

// 128 bytes in all, the fixed size of an ID3v1 tag.
Bytes Id3v1() {
    return Str("TAG") + Zeros(125);
}

TEST(ReadSongFacts, MatchesTheTwoReadersAloneWithFewReads) {
    // The 1500 padding bytes still keep the tag inside the first block. bigTag's 20000-byte PRIV
    // frame pushes it past one block.
    const Bytes smallTag =
        Tag(3, Frame3("TIT2", Latin("Title")) + Frame3("TPE1", Latin("A")) +
                   Frame3("COMM", B({0}) + Str("eng") + B({0}) + Str("c")) + Zeros(1500));
    const Bytes bigTag = Tag(3, Frame3("TIT2", Latin("Big")) + Frame3("PRIV", Zeros(20000)) +
                                    Frame3("TALB", Latin("Album")));
    const Bytes appendedBody = Frame4("TIT2", Latin("Appended"));
    // Header flag 0x10 marks a footer: "3DI" with the same size, so the tag can be found from the
    // file's end.
    const Bytes appended = Header(4, 0x10, uint32_t(appendedBody.size())) + appendedBody +
                           Str("3DI") + B({4, 0, 0x10}) + Syncsafe32(uint32_t(appendedBody.size()));
    struct Case {
        const char* what;
        Bytes file;
        int maxReads;  // reads of the underlying source
    } cases[] = {
        {"leading tag, frame in the first block", smallTag + Audio(100000), 2},
        {"leading tag and ID3v1", smallTag + Audio(100000) + Id3v1(), 2},
        {"small file read in one go", smallTag + Audio(3000) + Id3v1(), 1},
        {"tag larger than the block", bigTag + Audio(100000), 8},
        {"appended tag", Audio(100000) + appended + Id3v1(), 2},
        {"no tag", Audio(50000), 2},
        {"three bytes", B({0xFF, 0xFB, 0x90}), 1},
        {"empty", Bytes{}, 1},
    };
    for (const Case& c : cases) {
        // Non-default starting values (Title "given", Bitrate 7) make the comparison also catch
        // fields that one path keeps and the other clears.
        SongTag tagAlone{.Title = "given"};
        StreamInfo infoAlone;
        infoAlone.Bitrate = 7;
        SongTag tag = tagAlone;
        StreamInfo info = infoAlone;

        MemorySource forTag(c.file);
        bool tagFound = ReadSongTag(forTag, tagAlone);
        MemorySource forStream(c.file);
        bool streamFound = ReadStreamInfo(forStream, infoAlone);

        // Only this third reading is counted. The two reference readings above use sources of
        // their own.
        MemorySource memory(c.file);
        CountingSource source(memory);
        SongFactsFound found = ReadSongFacts(source, tag, info);
        EXPECT_EQ(found.tag, tagFound) << c.what;
        EXPECT_EQ(found.stream, streamFound) << c.what;
        EXPECT_EQ(tag, tagAlone) << c.what;
        EXPECT_EQ(info, infoAlone) << c.what;
        EXPECT_LE(source.Reads(), c.maxReads) << c.what;
    }
}

TEST(ReadSongFacts, ReadsARealFileLikeItsPath) {
    const Bytes file = Tag(4, Frame4("TIT2", Latin("On disk"))) + Audio(20000) + Id3v1();
    TempFile f(file);
    SongTag byPath;
    StreamInfo infoByPath;
    ASSERT_TRUE(ReadSongTag(f.Path(), byPath));
    ASSERT_TRUE(ReadStreamInfo(f.Path(), infoByPath));
    // The combined reader runs on a FileReader over a real file, while the references take the
    // path.
    auto reader = FileReader::OpenRegular(f.Path());
    ASSERT_TRUE(reader);
    SongTag tag;
    StreamInfo info;
    SongFactsFound found = ReadSongFacts(*reader, tag, info);
    EXPECT_TRUE(found.tag);
    EXPECT_TRUE(found.stream);
    EXPECT_EQ(tag, byPath);
    EXPECT_EQ(info, infoByPath);
    EXPECT_EQ(tag.Title, "On disk");
    // FileSize covers the whole file, the tags included.
    EXPECT_EQ(info.FileSize, std::int64_t(file.size()));
}

}  // namespace
}  // namespace tavrin
