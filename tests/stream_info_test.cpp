#include <gtest/gtest.h>

#include "base/byte_source.h"
#include "mpeg/stream_info.h"
#include "tests/byte_builder.h"

namespace tavrin {
namespace {

using namespace test;

struct FrameHeader {
    int version = 3;  // bits: 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    int layer = 1;    // bits: 1 Layer III, 2 Layer II, 3 Layer I, 0 reserved
    int protection = 1;
    int bitrate = 9;
    int rate = 0;
    int mode = 1;
    int copyright = 0, original = 0, emphasis = 0;
};

Bytes Frame(const FrameHeader& h) {
    return B({0xFF, 0xE0 | h.version << 3 | h.layer << 1 | h.protection,
              h.bitrate << 4 | h.rate << 2,
              h.mode << 6 | h.copyright << 3 | h.original << 2 | h.emphasis});
}

// Bytes from a header to the next by the standard's tables (0 for free format).
std::size_t FrameBytes(const FrameHeader& h) {
    static constexpr int kMpeg1[3][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    };
    static constexpr int kMpeg2[2][16] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    };
    static constexpr int kRates[] = {44100, 48000, 32000};
    const int layer = 4 - h.layer;
    const bool mpeg1 = h.version == 3;
    const int bps =
        1000 * (mpeg1 ? kMpeg1[layer - 1][h.bitrate] : kMpeg2[layer == 1 ? 0 : 1][h.bitrate]);
    const int rate = kRates[h.rate] / (mpeg1 ? 1 : h.version == 2 ? 2 : 4);
    if (bps == 0) return 0;
    if (layer == 1) return std::size_t(12 * bps / rate) * 4;
    return std::size_t((layer == 3 && !mpeg1 ? 72 : 144) * bps / rate);
}

// A stream of frames of header h, `bytes` long: each the header and silence,
// the last cut where the stream ends.
Bytes Frames(const FrameHeader& h, std::size_t bytes = 604) {
    const std::size_t length = FrameBytes(h);
    Bytes out;
    out.reserve(bytes + length + 4);
    if (length == 0) out = Frame(h);
    while (length != 0 && out.size() < bytes) {
        const Bytes one = Frame(h) + Zeros(length - 4);
        out.insert(out.end(), one.begin(), one.end());
    }
    out.resize(bytes, 0);
    return out;
}

// A first frame with a VBR header `at` bytes after the frame's start, and the
// stream's frames after it.
Bytes WithVbrHeader(const FrameHeader& h, std::size_t at, const Bytes& vbr) {
    Bytes f = Frame(h) + Zeros(at - 4) + vbr;
    f.resize(std::max(f.size(), FrameBytes(h)), 0);
    return f + Frames(h, 1200);
}

Bytes Xing(const char* magic, int flags, std::uint32_t frames, std::uint32_t bytes) {
    return Str(magic) + Plain32(flags) + Plain32(frames) + Plain32(bytes);
}

Bytes Vbri(std::uint32_t bytes, std::uint32_t frames) {
    return Str("VBRI") + B({0, 1, 0, 0, 0, 50}) + Plain32(bytes) + Plain32(frames);
}

bool Read(const Bytes& file, StreamInfo& info) {
    MemorySource source(file);
    return ReadStreamInfo(source, info);
}

StreamInfo Info(const Bytes& file, bool expectFound = true) {
    StreamInfo info;
    EXPECT_EQ(Read(file, info), expectFound);
    return info;
}

TEST(ReadStreamInfo, VersionLayerAndSampleRateTables) {
    struct Case {
        int version, layer, rate;
        const char* versionLayer;
        int sampleRate;
    } cases[] = {
        {3, 1, 0, "version 1 layer 3", 44100},   {3, 2, 1, "version 1 layer 2", 48000},
        {3, 3, 2, "version 1 layer 1", 32000},   {2, 1, 0, "version 2 layer 3", 22050},
        {2, 1, 1, "version 2 layer 3", 24000},   {2, 2, 2, "version 2 layer 2", 16000},
        {0, 1, 0, "version 2.5 layer 3", 11025}, {0, 1, 1, "version 2.5 layer 3", 12000},
        {0, 1, 2, "version 2.5 layer 3", 8000},
    };
    for (const Case& c : cases) {
        StreamInfo info = Info(Frames({.version = c.version, .layer = c.layer, .rate = c.rate}));
        EXPECT_EQ(info.VersionLayer, c.versionLayer);
        EXPECT_EQ(info.SampleRate, c.sampleRate) << c.versionLayer;
    }
}

TEST(ReadStreamInfo, HeaderBitsAndCbrBitrates) {
    StreamInfo info = Info(Frames(
        {.protection = 0, .bitrate = 14, .mode = 3, .copyright = 1, .original = 1, .emphasis = 2}));
    EXPECT_TRUE(info.Protected);
    EXPECT_EQ(info.Bitrate, 320);
    EXPECT_EQ(info.ChannelMode, "Mono");
    EXPECT_TRUE(info.Copyrighted);
    EXPECT_TRUE(info.Original);
    EXPECT_TRUE(info.Emphasis);
    EXPECT_FALSE(info.Vbr);

    struct Case {
        int version, layer, index, kbps;
        const char* mode;
        int modeBits;
    } cases[] = {
        {3, 3, 14, 448, "Stereo", 0},     {3, 2, 14, 384, "Joint stereo", 1},
        {3, 1, 1, 32, "Dual channel", 2}, {2, 3, 14, 256, "Mono", 3},
        {2, 2, 1, 8, "Stereo", 0},        {0, 1, 14, 160, "Stereo", 0},
    };
    for (const Case& c : cases) {
        info = Info(Frames(
            {.version = c.version, .layer = c.layer, .bitrate = c.index, .mode = c.modeBits}));
        EXPECT_EQ(info.Bitrate, c.kbps);
        EXPECT_EQ(info.ChannelMode, c.mode);
    }
}

// An ADTS frame of raw AAC whose data holds MPEG-like sync bytes.
Bytes Adts(std::size_t gap) {
    // Two free-format look-alikes 54 bytes apart, with no third 54 bytes on.
    Bytes f = B({0xFF, 0xF1, 0x50, 0x80, 0x05, 0x7F, 0xFC}) + Zeros(9) +
              B({0xFF, 0xFB, 0x90, 0x64}) + Zeros(100) + B({0xFF, 0xFA, 0x52, 0x00}) +
              B({0xFF, 0xFD, 0x00, 0x00}) + Zeros(50) + B({0xFF, 0xFD, 0x00, 0x00});
    return f + Zeros(gap);
}

TEST(ReadStreamInfo, FindsTheFirstFrameAfterTheTag) {
    const Bytes frame = Frame({.bitrate = 5});  // version 1 layer 3, 64 kbit/s
    const Bytes stream = Frames({.bitrate = 5});
    const Bytes body = Frame4("TIT2", Latin("x"));
    const Bytes withFooter = Header(4, 0x10, uint32_t(body.size())) + body + Str("3DI") +
                             B({4, 0, 0x10}) + Syncsafe32(uint32_t(body.size()));
    struct Case {
        const char* what;
        Bytes file;
        bool found;
        const char* versionLayer;
        int bitrate;
        int id3v2Version;
    } cases[] = {
        // Junk is skipped a byte at a time; sync bytes inside the tag are not seen.
        {"junk after the tag",
         Tag(3, Frame3("TIT2", Latin("\xFF\xFB")) + Zeros(20)) + B({0xFF, 0x00, 0x12}) + stream,
         true, "version 1 layer 3", 64, 3},
        {"version 4 footer skipped", withFooter + stream, true, "version 1 layer 3", 64, 4},
        // Headers no frame can have are passed over, and leave nothing behind
        // when no frame follows.
        {"reserved version", B({1, 0xFF, 0xE8, 0}) + stream, true, "version 1 layer 3", 64, -1},
        {"reserved layer", Frame({.layer = 0}) + stream, true, "version 1 layer 3", 64, -1},
        {"bitrate index 15, frame 300 bytes on", Frame({.bitrate = 15}) + Zeros(296) + stream, true,
         "version 1 layer 3", 64, -1},
        {"sample rate index 3", Frame({.version = 0, .rate = 3}) + Zeros(296) + stream, true,
         "version 1 layer 3", 64, -1},
        {"FF padding after a tag-only file", Tag(3, Frame3("TIT2", Latin("x"))) + Bytes(300, 0xFF),
         false, "", 0, 3},
        {"FF padding before the frame", Bytes(300, 0xFF) + stream, true, "version 1 layer 3", 64,
         -1},
        {"only reserved headers", Frame({.layer = 0}) + Frame({.bitrate = 15}) + Zeros(600), false,
         "", 0, -1},
        {"no sync anywhere", Zeros(5000), false, "", 0, -1},
        {"tag longer than the file", Header(3, 0, 100000) + stream, false, "", 0, 3},
        {"last header four bytes before the end", Zeros(5000) + frame, true, "version 1 layer 3",
         64, -1},
        {"sync pair in the last three bytes", Zeros(5000) + B({0xFF, 0xFB, 0x50}), false, "", 0,
         -1},
        // A header is the stream only where the next frame follows at its
        // length and agrees with it: a damaged frame or a look-alike in junk
        // before the audio is passed over.
        {"48 kHz 192 kbit/s look-alike before a 24 kHz stream",
         Frame({.bitrate = 11, .rate = 1}) + Zeros(20) +
             Frames({.version = 2, .bitrate = 8, .rate = 1}),
         true, "version 2 layer 3", 64, -1},
        {"layer 1 look-alike before the stream",
         Frame({.layer = 3, .bitrate = 4}) + Zeros(7) + stream, true, "version 1 layer 3", 64, -1},
        {"next frame of another version",
         Frame({.bitrate = 5}) + Zeros(204) + Frames({.version = 2, .bitrate = 8}), true,
         "version 2 layer 3", 64, -1},
        // Raw AAC: ADTS headers (layer bits 00) and, in the data, a byte pair
        // that reads as an MPEG header with nothing of its stream after it.
        {"ADTS frames", Adts(600) + Adts(677) + Adts(761) + Adts(853) + Adts(947) + Adts(1051),
         false, "", 0, -1},
    };
    for (const Case& c : cases) {
        StreamInfo info;
        EXPECT_EQ(Read(c.file, info), c.found) << c.what;
        EXPECT_EQ(info.VersionLayer, c.versionLayer) << c.what;
        EXPECT_EQ(info.Bitrate, c.bitrate) << c.what;
        EXPECT_EQ(info.Id3v2Version, c.id3v2Version) << c.what;
        EXPECT_EQ(info.FileSize, std::int64_t(c.file.size())) << c.what;
    }
}

TEST(ReadStreamInfo, SkipsEveryTagBeforeTheAudio) {
    const Bytes frame = Frame({.bitrate = 9});  // version 1 layer 3, 44.1 kHz, 128 kbit/s
    const Bytes stream = Frames({.bitrate = 9});
    // A UTF-16 byte-order mark and the text after it read as a layer I header
    // at 32 kHz: the search must not start inside a tag.
    const Bytes second = Tag(4, Frame4("TIT2", Text(1, Utf16Le("x"))));
    const Bytes footerBody = Frame4("TALB", Text(1, Utf16Le("y")));
    const Bytes withFooter = Header(4, 0x10, uint32_t(footerBody.size())) + footerBody +
                             Str("3DI") + B({4, 0, 0x10}) + Syncsafe32(uint32_t(footerBody.size()));
    struct Case {
        const char* what;
        Bytes file;
        bool found;
        const char* versionLayer;
        int sampleRate;
    } cases[] = {
        {"two tags", Tag(3, Frame3("TIT2", Latin("old"))) + second + stream, true,
         "version 1 layer 3", 44100},
        {"three tags, one with a footer", Tag(3, Zeros(20)) + withFooter + second + stream, true,
         "version 1 layer 3", 44100},
        {"second tag running past the end", Tag(3, Zeros(20)) + Header(4, 0, 100000) + frame, false,
         "", 0},
    };
    for (const Case& c : cases) {
        StreamInfo info;
        EXPECT_EQ(Read(c.file, info), c.found) << c.what;
        EXPECT_EQ(info.VersionLayer, c.versionLayer) << c.what;
        EXPECT_EQ(info.SampleRate, c.sampleRate) << c.what;
        EXPECT_EQ(info.Id3v2Version, 3) << c.what;  // the first tag's
    }
}

TEST(ReadStreamInfo, VbrHeadersAtTheirPositions) {
    const Bytes xing = Xing("Xing", 3, 11484, 4600000);
    struct Case {
        const char* what;
        FrameHeader h;
        std::size_t at;
    } cases[] = {
        {"MPEG-1 stereo", {.mode = 0}, 36},
        {"MPEG-1 joint", {.mode = 1}, 36},
        {"MPEG-1 dual", {.mode = 2}, 36},
        {"MPEG-1 mono", {.mode = 3}, 21},
        {"MPEG-2 stereo", {.version = 2, .mode = 0}, 21},
        {"MPEG-2 mono", {.version = 2, .mode = 3}, 13},
        {"MPEG-2.5 joint", {.version = 0, .mode = 1}, 21},
        {"MPEG-2.5 mono", {.version = 0, .mode = 3}, 13},
    };
    for (const Case& c : cases) {
        StreamInfo info = Info(WithVbrHeader(c.h, c.at, xing));
        EXPECT_TRUE(info.Vbr) << c.what;
        // The same header anywhere else is not seen.
        EXPECT_FALSE(Info(WithVbrHeader(c.h, c.at + 1, xing)).Vbr) << c.what;
    }
    // The VBR example: 4600000 bytes in 11484 frames of MPEG-1 Layer III at 44.1 kHz.
    StreamInfo info = Info(WithVbrHeader({.mode = 0}, 36, xing));
    EXPECT_EQ(info.Bitrate, 123);   // 122.67
    EXPECT_EQ(info.Duration, 300);  // 299.99
    // VBRI sits at +36 whatever the mode and version.
    info = Info(WithVbrHeader({.version = 2, .mode = 3}, 36, Vbri(4600000, 11484)));
    EXPECT_TRUE(info.Vbr);
    EXPECT_EQ(info.Duration, 300);  // 576 samples a frame at 22050 Hz
}

TEST(ReadStreamInfo, VbrHeaderFlagsAndPrecedence) {
    const FrameHeader h{.mode = 0};
    // "Info" marks a CBR stream: the header's bitrate holds whatever the byte
    // count works out to, and the frame count gives the length.
    struct InfoCase {
        const char* what;
        int bitrateIndex;
        int flags;
        std::uint32_t bytes;
        int bitrate;
    } infoCases[] = {
        {"lame 128 kbit/s, counts working out to 129", 9, 3, 4824390, 128},
        {"iTunes 192 kbit/s, counts working out to 288", 11, 3, 10799647, 192},
        {"frame count alone", 9, 1, 0, 128},
    };
    for (const InfoCase& c : infoCases) {
        StreamInfo cbr = Info(WithVbrHeader({.bitrate = c.bitrateIndex, .mode = 0}, 36,
                                            Xing("Info", c.flags, 11484, c.bytes)));
        EXPECT_FALSE(cbr.Vbr) << c.what;
        EXPECT_EQ(cbr.Bitrate, c.bitrate) << c.what;
        EXPECT_EQ(cbr.Duration, 300) << c.what;  // 11484 frames of 1152 samples at 44.1 kHz
    }
    // Without the frames flag no counts are taken: CBR from the header.
    StreamInfo info = Info(WithVbrHeader(h, 36, Xing("Xing", 2, 11484, 4600000)));
    EXPECT_FALSE(info.Vbr);
    EXPECT_EQ(info.Bitrate, 128);
    // Frames without bytes: CBR too.
    EXPECT_FALSE(Info(WithVbrHeader(h, 36, Xing("Xing", 1, 11484, 4600000))).Vbr);
    // A VBRI header replaces Xing's counts. Xing for MPEG-2 mono sits at +13,
    // clear of VBRI at +36.
    Bytes both = Frame({.version = 2, .mode = 3}) + Zeros(9) + Xing("Xing", 3, 1000, 1000) +
                 Zeros(7) + Vbri(4600000, 11484);
    both.resize(FrameBytes({.version = 2, .mode = 3}), 0);
    both = both + Frames({.version = 2, .mode = 3});
    info = Info(both);
    EXPECT_TRUE(info.Vbr);
    EXPECT_EQ(info.Bitrate, 123);
}

// A Xing or Info frame is coded at a bitrate of its own: the stream's comes
// from its counts, else from the frame after it.
TEST(ReadStreamInfo, HeaderFrameBitrateFromTheAudioAfterIt) {
    // 64 kbit/s at 44.1 kHz: 208 bytes to the next frame.
    const FrameHeader at64{.bitrate = 5, .mode = 0};
    auto infoFrame = [](const FrameHeader& h, std::size_t length, const Bytes& xing) {
        Bytes f = Frame(h) + Zeros(32) + xing;
        return f + Zeros(length - f.size());
    };
    // What ffmpeg-based encoders write after their 64 kbit/s Info frame.
    const Bytes audio128 = B({0xFF, 0xFB, 0x90, 0x64}) + Zeros(413);
    Bytes audio;
    for (int i = 0; i < 6; ++i) audio = audio + audio128;
    struct Case {
        const char* what;
        Bytes file;
        int bitrate, duration;
    } cases[] = {
        {"ffmpeg: 6 frames, 0x0A9B bytes", infoFrame(at64, 208, Xing("Info", 3, 6, 0x0A9B)) + audio,
         128, 0},
        {"frame count alone", infoFrame(at64, 208, Xing("Info", 1, 11484, 0)) + audio, 128, 300},
        {"lame: Info frame at the stream's bitrate",
         infoFrame({.bitrate = 9, .mode = 0}, 417, Xing("Info", 3, 6, 2925)) + audio, 128, 0},
        // Counts that fit the Info frame's own bitrate outweigh what follows.
        {"counts fitting 64 kbit/s", infoFrame(at64, 208, Xing("Info", 3, 6, 6 * 209)) + audio, 64,
         0},
        // A header frame that no frame of its stream follows is not the
        // stream: the frames after it are.
        {"next header at another sample rate",
         infoFrame(at64, 208, Xing("Info", 1, 6, 0)) + Frames({.bitrate = 9, .rate = 1}), 128, 0},
        {"next header of another layer",
         infoFrame(at64, 208, Xing("Info", 1, 6, 0)) + Frames({.layer = 2, .bitrate = 9}), 160, 0},
        {"no frame where the next should be",
         infoFrame(at64, 208, Xing("Info", 1, 6, 0)) + Zeros(1) + audio, 128, 0},
        // Without a frame count nothing gives the length but the bitrate.
        {"Info without counts", infoFrame(at64, 208, Xing("Info", 0, 0, 0)) + audio, 128, 0},
        {"Xing with a byte count alone", infoFrame(at64, 208, Xing("Xing", 2, 0, 2502)) + audio,
         128, 0},
        // A Xing frame count alone gives the length, and the stream's bytes
        // over it the bitrate.
        {"Xing frame count alone", infoFrame(at64, 208, Xing("Xing", 1, 6, 0)) + audio, 128, 0},
        {"Xing frame count alone, 300 s", infoFrame(at64, 208, Xing("Xing", 1, 11484, 0)) + audio,
         0, 300},
    };
    for (const Case& c : cases) {
        StreamInfo info = Info(c.file);
        EXPECT_FALSE(info.Vbr) << c.what;
        EXPECT_EQ(info.Bitrate, c.bitrate) << c.what;
        EXPECT_EQ(info.Duration, c.duration) << c.what;
    }
}

TEST(ReadStreamInfo, CbrLengthRoundsHalfToEven) {
    struct Case {
        std::int64_t frameAt, size;
        int duration;
    } cases[] = {
        {1000, 4801000, 300},
        {0, 3000000, 188},  // 187.5
        {0, 3016000, 188},  // 188.5
    };
    for (const Case& c : cases) {
        Bytes file =
            Zeros(std::size_t(c.frameAt)) + Frames({.bitrate = 9}, std::size_t(c.size - c.frameAt));
        StreamInfo info;
        ASSERT_TRUE(Read(file, info));
        EXPECT_EQ(info.Duration, c.duration) << c.size;
        EXPECT_EQ(info.FileSize, c.size);
    }
    // Free format has no tabled bitrate: the bitrate stays as it was and no length is made up.
    StreamInfo info;
    info.Bitrate = 77;
    ASSERT_TRUE(Read(Frame({.bitrate = 0}) + Zeros(600), info));
    EXPECT_EQ(info.Bitrate, 77);
    EXPECT_EQ(info.Duration, 0);
}

TEST(ReadStreamInfo, TagKindsAndFilesTooSmallToRead) {
    Bytes frame = Frame({}) + Zeros(200);
    auto v1 = [](int b125, int b126) {
        Bytes t = Str("TAG") + Zeros(125);
        t[125] = std::uint8_t(b125);
        t[126] = std::uint8_t(b126);
        return t;
    };
    EXPECT_EQ(Info(frame + v1(0, 5)).Id3v1Kind, 1);
    EXPECT_EQ(Info(frame + v1(0, 0)).Id3v1Kind, 0);
    EXPECT_EQ(Info(frame + v1(7, 5)).Id3v1Kind, 0);
    EXPECT_EQ(Info(Frame({}) + Zeros(123)).Id3v1Kind, -1);  // 127 bytes
    EXPECT_EQ(Info(frame).Id3v2Version, -1);
    EXPECT_EQ(Info(Tag(4, Zeros(20)) + frame).Id3v2Version, 4);

    StreamInfo given;
    given.Bitrate = 5;
    given.Id3v1Kind = 9;
    StreamInfo info = given;
    EXPECT_FALSE(Read(B({0xFF, 0xFB, 0x90}), info));
    EXPECT_EQ(info, given);
    EXPECT_FALSE(ReadStreamInfo("/nonexistent/song.mp3", info));
    EXPECT_EQ(info, given);
}

}  // namespace
}  // namespace tavrin
