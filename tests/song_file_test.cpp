#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "ipod/song_file.h"
#include "mpeg/song_facts.h"
#include "tags/id3v2_reader.h"
#include "tests/byte_builder.h"

namespace tavrin {
namespace {

using namespace test;

Bytes Box(std::string_view type, const Bytes& body) {
    return Plain32(static_cast<std::uint32_t>(8 + body.size())) + Str(type) + body;
}

// An MP4 file whose tags name only the title, with `media` as its audio data.
Bytes Mp4File(std::string_view title, const Bytes& media = {}) {
    const Bytes ftyp = Box("ftyp", Str("M4A ") + Plain32(0x200) + Str("M4A isom"));
    const Bytes hdlr = Box("hdlr", Zeros(4) + Plain32(0) + Str("mdirappl") + Zeros(9));
    const Bytes name = Box("\xA9nam", Box("data", Plain32(1) + Plain32(0) + Str(title)));
    const Bytes meta = Box("meta", Zeros(4) + hdlr + Box("ilst", name));
    return ftyp + Box("moov", Box("udta", meta)) + Box("mdat", media);
}

// An ID3v2.4 tag placed after the audio, found by its footer.
Bytes AppendedTag(const Bytes& body) {
    const auto size = static_cast<std::uint32_t>(body.size());
    return Header(4, 0x10, size) + body + Str("3DI") + B({4, 0, 0x10}) + Syncsafe32(size);
}

// MPEG-1 layer 3 frames, 128 kbit/s at 44.1 kHz: a second of them.
Bytes MpegFrames() {
    const Bytes frame = B({0xFF, 0xFB, 0x90, 0x44}) + Bytes(413, 0x11);
    Bytes stream;
    while (stream.size() < 16000) stream = stream + frame;
    return stream;
}

TEST(ReadSongFile, TakesTheReaderOfTheFilesFormat) {
    const Bytes mp3 = Tag(3, Frame3("TIT2", Latin("Intro"))) + MpegFrames();
    // Audio data that happens to look like MPEG frames: MP4 audio is never
    // searched for them.
    const Bytes mp4 = Mp4File("Tune", MpegFrames());
    {
        MemorySource source(mp4);
        SongTag tag;
        StreamInfo noise;
        ASSERT_TRUE(ReadSongFacts(source, tag, noise).stream) << "the MP4 case tests nothing";
    }
    struct Case {
        const char* label;
        Bytes file;
        SongParts parts;
        SongFormat format;
        bool tagFound;
        std::string title;
        bool streamFound;  // an MPEG stream, and with it its bitrate
        bool mp4Found;
    } cases[] = {
        {"MP3", mp3, SongParts::TagAndStream, SongFormat::Mpeg, true, "Intro", true, false},
        {"MP3, tag only", mp3, SongParts::Tag, SongFormat::Mpeg, true, "Intro", false, false},
        {"MP3 without a tag", MpegFrames(), SongParts::TagAndStream, SongFormat::Mpeg, false, "",
         true, false},
        {"MP4", mp4, SongParts::TagAndStream, SongFormat::Mp4, true, "Tune", false, false},
        {"MP4, tag only", mp4, SongParts::Tag, SongFormat::Mp4, true, "Tune", false, false},
        {"neither", Zeros(4096), SongParts::TagAndStream, SongFormat::Mpeg, false, "", false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemorySource source(c.file);
        const SongFile song = ReadSongFile(source, c.parts);
        EXPECT_EQ(song.format, c.format);
        EXPECT_EQ(song.tagFound, c.tagFound);
        EXPECT_EQ(song.tag.Title, c.title);
        EXPECT_EQ(song.streamFound, c.streamFound);
        EXPECT_EQ(song.stream.Bitrate, c.streamFound ? 128 : 0);
        EXPECT_EQ(song.mp4Found, c.mp4Found);
        MemorySource again(c.file);
        EXPECT_EQ(FormatOf(again), c.format);
    }

    // A real MP4 song's audio track, when asked for.
    std::optional<FileReader> file =
        FileReader::OpenRegular(std::string(TAVRIN_SEEDS_DIR) + "/aac_tags.m4a");
    ASSERT_TRUE(file);
    const SongFile whole = ReadSongFile(*file);
    EXPECT_TRUE(whole.mp4Found);
    EXPECT_EQ(whole.mp4.Codec, "AAC");
    EXPECT_EQ(whole.stream, StreamInfo{});
    const SongFile tagOnly = ReadSongFile(*file, SongParts::Tag);
    EXPECT_EQ(tagOnly.tag, whole.tag);
    EXPECT_FALSE(tagOnly.mp4Found);
    EXPECT_EQ(tagOnly.mp4, Mp4Stream{});
}

TEST(ReadTitleTag, TheId3TitleFirstThenAnMp4Files) {
    const Bytes band = Frame4("TPE1", Latin("Band"));
    struct Case {
        const char* label;
        Bytes file;
        TitleSource from;
        std::string title;
        std::string artist;  // an ID3 artist stays only beside the ID3 title
    } cases[] = {
        {"ID3 title", Tag(4, Frame4("TIT2", Latin("Intro")) + band) + MpegFrames(),
         TitleSource::Id3, "Intro", "Band"},
        {"blank ID3 title", Tag(4, Frame4("TIT2", Latin("  ")) + band) + MpegFrames(),
         TitleSource::None, "  ", "Band"},
        {"no tag", MpegFrames(), TitleSource::None, "", ""},
        {"MP4 title", Mp4File("Tune"), TitleSource::Mp4, "Tune", ""},
        {"blank MP4 title", Mp4File(" "), TitleSource::None, " ", ""},
        {"MP4 with an ID3 title", Mp4File("Tune") + AppendedTag(Frame4("TIT2", Latin("Intro"))),
         TitleSource::Id3, "Intro", ""},
        {"MP4 with a blank ID3 title", Mp4File("Tune") + AppendedTag(Frame4("TIT2", Latin(" "))),
         TitleSource::Mp4, "Tune", ""},
        {"MP4 with an untitled ID3 tag", Mp4File("Tune") + AppendedTag(band), TitleSource::Mp4,
         "Tune", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemorySource source(c.file);
        SongTag tag;
        EXPECT_EQ(ReadTitleTag(source, tag), c.from);
        EXPECT_EQ(tag.Title, c.title);
        EXPECT_EQ(tag.Artist, c.artist);
    }
}

// A load reads the titles of tens of thousands of songs: one with an ID3 title
// costs the reads of the ID3 reader alone, none spent on the MP4 reader.
TEST(ReadTitleTag, ATitledSongCostsTheId3ReadsAlone) {
    const Bytes file = Tag(3, Frame3("TIT2", Latin("Intro"))) + MpegFrames();
    MemorySource memory(file);
    CountingSource id3Only(memory);
    SongTag tag;
    ASSERT_TRUE(ReadSongTag(id3Only, tag));
    CountingSource title(memory);
    ASSERT_EQ(ReadTitleTag(title, tag), TitleSource::Id3);
    EXPECT_EQ(title.Reads(), id3Only.Reads());
    EXPECT_EQ(title.BytesRead(), id3Only.BytesRead());
}

}  // namespace
}  // namespace tavrin
