#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/byte_source.h"
#include "mpeg/song_facts.h"
#include "mpeg/stream_info.h"
#include "tags/id3v2_reader.h"

namespace tavrin {
namespace {

// What the reader leaves of a file where it finds no frame: the ID3 tags it met on
// the way and the size; every field of a frame stays empty.
StreamInfo NoStream(std::int32_t id3v1Kind, std::int32_t id3v2Version, std::int64_t fileSize) {
    return {.Id3v1Kind = id3v1Kind, .Id3v2Version = id3v2Version, .FileSize = fileSize};
}

// The fuzzers' seeds are real files from other tools. Each row says which
// fields an independent reader (mutagen 1.46) confirms; the rest are this
// reader's own rules (no ID3v1 fallback, the Xing counts for the bitrate).
TEST(SeedFiles, ReadTheFieldsOtherReadersFind) {
    struct Case {
        const char* file;
        bool tagFound;
        SongTag tag;
        bool streamFound;
        StreamInfo stream;
    } cases[] = {
        // tag and stream: mutagen
        {"chinese_id3.mp3",
         true,
         {.Artist = "\xC3\x8B\xC3\x95\xC3\x94\xC3\x86",
          .Album = "\xC2\xBD\xC3\x87\xC3\x82\xC3\xA4\xC3\x96\xC2\xAE\xC2\xB8\xC3\xA8",
          .Title = "\xC2\xBD\xC3\x87\xC3\x82\xC3\xA4\xC3\x96\xC2\xAE\xC2\xB8\xC3\xA8",
          .Genre = "\xC3\x90\xC3\x9D\xC3\x8F\xC3\x90\xC3\x92\xC3\xB4\xC3\x80\xC3\x96",
          .Track = "1",
          .AlbumArtist = "\xC3\x8B\xC3\x95\xC3\x94\xC3\x86"},
         true,
         {.VersionLayer = "version 1 layer 3",
          .Protected = false,
          .Bitrate = 128,
          .SampleRate = 44100,
          .Vbr = false,
          .ChannelMode = "Joint stereo",
          .Copyrighted = false,
          .Original = true,
          .Emphasis = false,
          .Duration = 264,
          .Id3v1Kind = -1,
          .Id3v2Version = 3,
          .FileSize = 1000}},
        // tag and stream: mutagen
        {"cut_off_titles.mp3",
         true,
         {.Artist = "Epic Rap Battles Of History",
          .Album = "ERB",
          .Title = "Tony Hawk VS Wayne Gretzky"},
         true,
         {.VersionLayer = "version 1 layer 3",
          .Protected = false,
          .Bitrate = 192,
          .SampleRate = 44100,
          .Vbr = false,
          .ChannelMode = "Joint stereo",
          .Copyrighted = false,
          .Original = true,
          .Emphasis = false,
          .Duration = 0,
          .Id3v1Kind = -1,
          .Id3v2Version = 3,
          .FileSize = 1000}},
        // tag: mutagen; stream: mutagen but for the bitrate (127 from its length;
        // its "Info" header marks the 128 kbit/s of the frame header)
        {"demo.mp3",
         true,
         {.Artist = "Orlune Demo",
          .Album = "First Light",
          .Title = "Intro",
          .Year = "2024",
          .Genre = "Rock",
          .Track = "3/12"},
         true,
         {.VersionLayer = "version 1 layer 3",
          .Protected = false,
          .Bitrate = 128,
          .SampleRate = 44100,
          .Vbr = false,
          .ChannelMode = "Joint stereo",
          .Copyrighted = false,
          .Original = true,
          .Emphasis = false,
          .Duration = 3,
          .Id3v1Kind = -1,
          .Id3v2Version = 3,
          .FileSize = 49152}},
        // stream layout: mutagen; mutagen recovers a title the frame sizes rule out
        {"id3_broken_frame_size.mp3",
         true,
         {},
         true,
         {.VersionLayer = "version 1 layer 3",
          .Protected = false,
          .Bitrate = 57,
          .SampleRate = 44100,
          .Vbr = true,
          .ChannelMode = "Mono",
          .Copyrighted = false,
          .Original = true,
          .Emphasis = false,
          .Duration = 0,
          .Id3v1Kind = -1,
          .Id3v2Version = 3,
          .FileSize = 1987}},
        // mutagen refuses the file
        {"id3_comment_utf_16_double_bom.mp3",
         true,
         {.Artist = "Johannes Heil & D.Diggler",
          .Album = "The Embrace",
          .Title = "The Embrace (Romano Alfieri Remix)",
          .Year = "2012",
          .Comment = "Unclear",
          .Track = "04-johannes_heil_and_d.diggler-the_embrace_(romano_alfieri_remix)"},
         false,
         NoStream(-1, 3, 512)},
        // mutagen: no ID3v2 tag and no frame
        {"id3v1-latin1.mp3", false, {}, false, NoStream(1, -1, 256)},
        // mutagen refuses the file
        {"id3v22.TCO.genre.mp3",
         true,
         {.Artist = "Lady GaGa",
          .Album = "ARTPOP",
          .Title = "Applause",
          .Genre = "Pop",
          .EncodedBy = "iTunes 11.0.4"},
         false,
         NoStream(-1, 2, 500)},
        // mutagen refuses the file
        {"id3v24_genre_null_byte.mp3",
         true,
         {.Artist = "aiko",
          .Album = "\xE7\xA7\x98\xE5\xAF\x86",
          .Title = "\xE6\x98\x9F\xE3\x81\xAE\xE3\x81\xAA\xE3\x81\x84\xE4\xB8\x96\xE7\x95\x8C",
          .Year = "2008",
          .Genre = "Pop",
          .Track = "10",
          .AlbumArtist = "aiko",
          .Disc = "1"},
         false,
         NoStream(-1, 4, 256)},
        // mutagen: no tag and no frame
        {"invalid_file_larger.mp3", false, {}, false, NoStream(-1, -1, 816)},
        // stream layout: mutagen
        {"mpeg1_32khz_vbr.mp3",
         false,
         {},
         true,
         {.VersionLayer = "version 1 layer 3",
          .Protected = false,
          .Bitrate = 64,
          .SampleRate = 32000,
          .Vbr = true,
          .ChannelMode = "Joint stereo",
          .Copyrighted = false,
          .Original = true,
          .Emphasis = false,
          .Duration = 0,
          .Id3v1Kind = -1,
          .Id3v2Version = -1,
          .FileSize = 1152}},
        // tag and stream: mutagen
        {"mpeg1_44khz.mp3",
         true,
         {},
         true,
         {.VersionLayer = "version 1 layer 3",
          .Protected = false,
          .Bitrate = 64,
          .SampleRate = 44100,
          .Vbr = false,
          .ChannelMode = "Stereo",
          .Copyrighted = false,
          .Original = false,
          .Emphasis = false,
          .Duration = 0,
          .Id3v1Kind = -1,
          .Id3v2Version = 4,
          .FileSize = 252}},
        // stream layout: mutagen
        {"mpeg25_8khz_vbr.mp3",
         false,
         {},
         true,
         {.VersionLayer = "version 2.5 layer 3",
          .Protected = false,
          .Bitrate = 16,
          .SampleRate = 8000,
          .Vbr = true,
          .ChannelMode = "Joint stereo",
          .Copyrighted = false,
          .Original = true,
          .Emphasis = false,
          .Duration = 0,
          .Id3v1Kind = -1,
          .Id3v2Version = -1,
          .FileSize = 576}},
        // tag and stream layout: mutagen
        {"mpeg2_id3v2.mp3",
         true,
         {.Title = "some title"},
         true,
         {.VersionLayer = "version 2 layer 3",
          .Protected = false,
          .Bitrate = 17,
          .SampleRate = 24000,
          .Vbr = true,
          .ChannelMode = "Joint stereo",
          .Copyrighted = false,
          .Original = true,
          .Emphasis = false,
          .Duration = 0,
          .Id3v1Kind = -1,
          .Id3v2Version = 3,
          .FileSize = 1415}},
        // tag: mutagen; mutagen finds no frame either
        {"title_after_image.mp3",
         true,
         {.Title = "title after image", .Track = "1"},
         false,
         NoStream(-1, 3, 2311)},
        // tag: mutagen; mutagen finds no frame either
        {"utf-8-id3v2.mp3",
         true,
         {.Artist = "Paso a paso",
          .Album = "S/T",
          .Title = "Gran d\xC3\xAD"
                   "a",
          .Year = "2003",
          .Genre = "Acustico",
          .Track = "01/21",
          .Disc = "/0"},
         false,
         NoStream(-1, 4, 2119)},
        // mutagen refuses the file
        {"utf16_no_bom.mp3",
         true,
         {.Artist = "no bom test 2 \xC3\xAB", .Title = "no bom test \xC3\xAB"},
         false,
         NoStream(-1, 3, 1069)},
        // tag: mutagen; mutagen finds no frame either
        {"utf16be.mp3",
         true,
         {.Artist = "The B52s",
          .Album = "party mix",
          .Title = "52-girls",
          .Year = "1981",
          .Genre = "Rock",
          .Track = "6"},
         false,
         NoStream(-1, 3, 2048)},
        // stream layout: mutagen
        {"vbr_xing_header_short.mp3",
         false,
         {},
         true,
         {.VersionLayer = "version 2.5 layer 3",
          .Protected = false,
          .Bitrate = 24,
          .SampleRate = 8000,
          .Vbr = true,
          .ChannelMode = "Mono",
          .Copyrighted = false,
          .Original = true,
          .Emphasis = false,
          .Duration = 0,
          .Id3v1Kind = -1,
          .Id3v2Version = -1,
          .FileSize = 432}},
    };
    for (const Case& c : cases) {
        const std::string path = std::string(TAVRIN_SEEDS_DIR) + "/" + c.file;
        SongTag tag;
        StreamInfo stream;
        EXPECT_EQ(ReadSongTag(path, tag), c.tagFound) << c.file;
        EXPECT_EQ(tag, c.tag) << c.file;
        EXPECT_EQ(ReadStreamInfo(path, stream), c.streamFound) << c.file;
        EXPECT_EQ(stream, c.stream) << c.file;

        auto file = FileReader::OpenRegular(path);
        ASSERT_TRUE(file) << c.file;
        SongTag sharedTag;
        StreamInfo sharedStream;
        SongFactsFound found = ReadSongFacts(*file, sharedTag, sharedStream);
        EXPECT_EQ(found.tag, c.tagFound) << c.file;
        EXPECT_EQ(found.stream, c.streamFound) << c.file;
        EXPECT_EQ(sharedTag, c.tag) << c.file;
        EXPECT_EQ(sharedStream, c.stream) << c.file;
    }
}

}  // namespace
}  // namespace tavrin
