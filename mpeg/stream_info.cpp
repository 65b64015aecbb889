#include "mpeg/stream_info.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "base/byte_source.h"
#include "tags/id3_primitives.h"

namespace tavrin {

namespace {

// kbit/s by bitrate index; MPEG-1 per layer, then MPEG-2/2.5 (layer I, layers II and III).
constexpr std::array<std::array<std::int32_t, 16>, 3> kMpeg1Rates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
}};
constexpr std::array<std::array<std::int32_t, 16>, 2> kLsfRates = {{
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
}};

// Nearest whole number, a half going to the even neighbour (the default
// floating-point rounding mode), held to the 32-bit range.
std::int32_t RoundHalfEven(double v) {
    if (std::isnan(v)) return 0;
    double r = std::nearbyint(v);
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(r);
}

// Bits a frame header cannot hold: the reserved version and layer, the
// forbidden bitrate index and the reserved sample rate. Padding and stray
// tag bytes pass the sync test often enough that the search must see past them.
bool IsFrameHeader(const std::uint8_t* b) {
    return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 3) & 3) != 1 &&
           ((b[1] >> 1) & 3) != 0 && (b[2] >> 4) != 15 && ((b[2] >> 2) & 3) != 3;
}

bool BeginsStream(ByteSource& source, std::int64_t pos, std::span<const std::uint8_t, 4> b,
                  std::int64_t audioEnd, std::span<const std::uint8_t> after, bool first);

// The longest free-format frame: 640 kbit/s, MPEG-1 layer II or III at 32 kHz.
constexpr std::size_t kLongestFreeFrame = 144 * 640000 / 32000 + 1;

// Finds the first offset from `pos` holding a frame header that begins the
// stream (BeginsStream), reading the file in blocks. Every offset up to
// size - 4 is tried; the first try happens even when fewer than 4 bytes are
// left, the missing ones reading 0.
std::optional<std::int64_t> FindSync(ByteSource& source, std::int64_t pos, std::int64_t audioEnd) {
    const std::int64_t last = source.Size() - 4;
    // The first frame nearly always follows the tag at once: start small, which
    // keeps the first block inside bytes a caching source already holds.
    std::int64_t blockSize = 1024;
    std::vector<std::uint8_t> block;
    bool first = true;  // no header met yet
    for (;;) {
        // A block tests the offsets [pos, pos + size - 4]; its last three bytes
        // only complete the header of the last offset.
        std::int64_t want = std::max<std::int64_t>(4, std::min(blockSize, last - pos + 4));
        block.assign(static_cast<std::size_t>(want), 0);
        source.ReadAt(pos, block);
        const std::uint8_t* data = block.data();
        const std::size_t tries = block.size() - 3;
        for (std::size_t i = 0; i < tries; ++i) {
            const void* ff = std::memchr(data + i, 0xFF, tries - i);
            if (ff == nullptr) break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - data);
            if (!IsFrameHeader(data + i)) continue;
            // The next header is most often in the block already read.
            const std::span<const std::uint8_t> after(data + i, block.size() - i);
            if (BeginsStream(source, pos + static_cast<std::int64_t>(i), after.first<4>(), audioEnd,
                             after, first))
                return pos + static_cast<std::int64_t>(i);
            first = false;
        }
        pos += static_cast<std::int64_t>(tries);
        if (pos > last) return std::nullopt;
        blockSize = std::min<std::int64_t>(blockSize * 4, 256 * 1024);
    }
}

struct FrameFacts {
    int versionCode;  // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
    int layer;
    double samplesPerFrame;
};

// Only for headers IsFrameHeader accepts.
FrameFacts FactsOf(std::span<const std::uint8_t, 4> b) {
    FrameFacts f{};
    static constexpr int kVersions[] = {3, 0, 2, 1};
    f.versionCode = kVersions[(b[1] >> 3) & 3];
    f.layer = 4 - ((b[1] >> 1) & 3);
    f.samplesPerFrame = f.layer == 1 ? 384 : f.layer == 3 && f.versionCode != 1 ? 576 : 1152;
    return f;
}

std::int32_t KbpsOf(const FrameFacts& f, std::span<const std::uint8_t, 4> b) {
    int index = b[2] >> 4;
    return f.versionCode == 1 ? kMpeg1Rates[f.layer - 1][index]
                              : kLsfRates[f.layer == 1 ? 0 : 1][index];
}

std::int32_t SampleRateOf(const FrameFacts& f, std::span<const std::uint8_t, 4> b) {
    static constexpr std::int32_t kRates[] = {44100, 48000, 32000, 0};
    static constexpr std::int32_t kDivisors[] = {0, 1, 2, 4};
    return kRates[(b[2] >> 2) & 3] / kDivisors[f.versionCode];
}

// Bytes from this header to the next; 0 for free format, whose length the
// header does not give.
std::int64_t FrameLength(const FrameFacts& f, std::span<const std::uint8_t, 4> b) {
    const std::int64_t bitsPerSecond = std::int64_t{KbpsOf(f, b)} * 1000;
    const std::int64_t rate = SampleRateOf(f, b);
    const std::int64_t padding = (b[2] >> 1) & 1;
    if (bitsPerSecond == 0 || rate == 0) return 0;
    if (f.layer == 1) return (12 * bitsPerSecond / rate + padding) * 4;
    const std::int64_t bytesPer8Samples = std::int64_t(f.samplesPerFrame) / 8;
    return bytesPer8Samples * bitsPerSecond / rate + padding;
}

// Whether the header n continues the stream of header b: the same version,
// layer and sample rate (the bitrate may change from frame to frame).
bool ContinuesStream(std::span<const std::uint8_t, 4> b, const std::uint8_t* n) {
    if (!IsFrameHeader(n)) return false;
    const FrameFacts f = FactsOf(b);
    const FrameFacts nf = FactsOf(std::span<const std::uint8_t, 4>(n, 4));
    return nf.versionCode == f.versionCode && nf.layer == f.layer &&
           ((n[2] >> 2) & 3) == ((b[2] >> 2) & 3);
}

// Whether the header at pos begins the stream: the frame after it follows
// where its length says and agrees with it (version, layer, sample rate).
// Junk or a damaged frame before the audio holds sync-like bytes often
// enough, and a raw AAC (ADTS) file or an MP4 fragment's data holds many; a
// lone header then gave a plainly wrong rate, layer or length. A frame that
// the audio ends within stands alone only as the first header met (a file of
// one frame): met after others, near the end, it is more likely junk.
// after: the bytes from pos on that are at hand.
bool BeginsStream(ByteSource& source, std::int64_t pos, std::span<const std::uint8_t, 4> b,
                  std::int64_t audioEnd, std::span<const std::uint8_t> after, bool first) {
    const FrameFacts f = FactsOf(b);
    const std::int64_t length = FrameLength(f, b);
    if (length == 0) {
        // Free format: the header does not say where the next frame is, so
        // one of the same kind (bitrate index 0 too) must come within the
        // longest frame the format allows.
        std::vector<std::uint8_t> ahead(static_cast<std::size_t>(
            std::clamp<std::int64_t>(audioEnd - pos - 4, 0, kLongestFreeFrame + 4)));
        if (ahead.size() < kLongestFreeFrame + 4) return first;  // the audio ends first
        if (after.size() >= ahead.size() + 4)
            std::memcpy(ahead.data(), after.data() + 4, ahead.size());
        else if (source.ReadAt(pos + 4, ahead) != ahead.size())
            return false;
        auto freeAt = [&](const std::uint8_t* n) {
            return ContinuesStream(b, n) && (n[2] >> 4) == 0;
        };
        for (std::size_t i = 0; i + 4 <= ahead.size(); ++i) {
            if (ahead[i] != 0xFF || !freeAt(&ahead[i])) continue;
            // Free-format frames keep their length (give or take the padding
            // byte): a third header where the second's frame ends confirms
            // what two headers by chance would not.
            const std::int64_t third = pos + 2 * (static_cast<std::int64_t>(i) + 4);
            if (third + 5 > audioEnd) return first;
            std::array<std::uint8_t, 6> n{};
            if (source.ReadAt(third - 1, n) != n.size()) continue;
            if ((n[0] == 0xFF && freeAt(&n[0])) || (n[1] == 0xFF && freeAt(&n[1])) ||
                (n[2] == 0xFF && freeAt(&n[2])))
                return true;
        }
        return false;
    }
    if (pos + length + 4 > audioEnd) return first;
    std::array<std::uint8_t, 4> n{};
    if (static_cast<std::int64_t>(after.size()) >= length + 4)
        std::memcpy(n.data(), after.data() + length, n.size());
    else if (source.ReadAt(pos + length, n) != n.size())
        return false;
    return ContinuesStream(b, n.data());
}

// The bitrate of the audio after an Info frame at `pos`. ffmpeg-based encoders
// write that frame at a lower bitrate than the stream, so its own header does
// not tell the stream's. The next frame must continue the same stream, and
// where the Info header carries both counts they must fit its bitrate better
// than the Info frame's own: a stray sync in the padding would not.
std::int32_t BitrateAfterInfo(ByteSource& source, std::int64_t pos,
                              std::span<const std::uint8_t, 4> b, const FrameFacts& f,
                              std::uint32_t frames, std::uint32_t bytes) {
    const std::int32_t own = KbpsOf(f, b);
    const std::int64_t length = FrameLength(f, b);
    if (length == 0) return own;
    std::array<std::uint8_t, 4> n{};
    if (source.ReadAt(pos + length, n) != n.size() || !ContinuesStream(b, n.data())) return own;
    const std::int32_t next = KbpsOf(FactsOf(n), n);
    if (next == 0 || next == own) return own;
    if (bytes != 0 && frames != 0) {
        const double counted =
            double(bytes) / frames / f.samplesPerFrame / 125 * SampleRateOf(f, b);
        if (std::abs(counted - next) >= std::abs(counted - own)) return own;
    }
    return next;
}

// audioEnd: where the stream ends (before an ID3v1 tag).
bool DecodeFrame(ByteSource& source, std::int64_t pos, std::span<const std::uint8_t, 4> b,
                 std::int64_t audioEnd, StreamInfo& info) {
    if (!IsFrameHeader(b.data())) return false;
    const FrameFacts f = FactsOf(b);
    static constexpr const char* kVersionNames[] = {"", "1", "2", "2.5"};
    info.VersionLayer = std::string("version ") + kVersionNames[f.versionCode] + " layer " +
                        std::to_string(f.layer);
    info.Protected = (b[1] & 1) == 0;

    int channelMode = b[3] >> 6;
    bool mono = channelMode == 3;
    std::int64_t xingPos = pos + 4 + (f.versionCode == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    std::int64_t vbriPos = pos + 36;
    static constexpr const char* kModes[] = {"Stereo", "Joint stereo", "Dual channel", "Mono"};
    info.ChannelMode = kModes[channelMode];
    info.SampleRate = SampleRateOf(f, b);

    // Xing and VBRI share one buffer: a short read near the end of the file
    // leaves the earlier bytes in place.
    std::array<std::uint8_t, 18> vb{};
    std::uint32_t frames = 0, bytes = 0;
    // "Info" is how LAME and iTunes mark a constant-bitrate stream: the
    // stream's bitrate holds, and only the length comes from the frame count.
    bool constantMark = false;
    source.ReadAt(xingPos, std::span(vb).first<16>());
    bool xing = StartsWithId(vb, "Xing");
    // A header frame is coded at a bitrate of its own, often not the stream's.
    bool headerFrame = xing || StartsWithId(vb, "Info");
    if (headerFrame && (vb[7] & 1)) {
        frames = DecodeTagSize(std::span<const std::uint8_t>(vb).subspan<8, 4>(), false);
        if (vb[7] & 2)
            bytes = DecodeTagSize(std::span<const std::uint8_t>(vb).subspan<12, 4>(), false);
        constantMark = !xing;
    }
    source.ReadAt(vbriPos, vb);
    if (StartsWithId(vb, "VBRI")) {
        bytes = DecodeTagSize(std::span<const std::uint8_t>(vb).subspan<10, 4>(), false);
        frames = DecodeTagSize(std::span<const std::uint8_t>(vb).subspan<14, 4>(), false);
        constantMark = false;
        headerFrame = false;
    }

    const double rate = info.SampleRate;
    const std::int64_t ownLength = FrameLength(f, b);
    if (bytes != 0 && frames != 0 && !constantMark) {
        info.Vbr = true;
        info.Bitrate = RoundHalfEven(double(bytes) / frames / f.samplesPerFrame / 125 * rate);
        info.Duration = rate == 0 ? 0 : RoundHalfEven(double(frames) / rate * f.samplesPerFrame);
    } else if (xing && frames != 0 && rate != 0 && ownLength != 0 && audioEnd > pos + ownLength) {
        // A Xing frame count alone still gives the length; the stream's mean
        // bitrate is then its bytes over that length, not the header frame's.
        info.Vbr = false;
        const double seconds = double(frames) / rate * f.samplesPerFrame;
        info.Duration = RoundHalfEven(seconds);
        info.Bitrate = RoundHalfEven(double(audioEnd - pos - ownLength) / seconds / 125);
    } else {
        info.Vbr = false;
        // Without counts the header frame's bitrate says nothing of the
        // stream: the frame after it does, where it continues the stream.
        std::int32_t kbps = constantMark || (headerFrame && frames == 0)
                                ? BitrateAfterInfo(source, pos, b, f, frames, bytes)
                                : KbpsOf(f, b);
        if (kbps != 0) info.Bitrate = kbps;
        // Free format (index 0) has no bitrate to measure the length by.
        std::int64_t divisor = std::int64_t{info.Bitrate} * 125;
        if (constantMark && frames != 0 && rate != 0) {
            info.Duration = RoundHalfEven(double(frames) / rate * f.samplesPerFrame);
        } else {
            info.Duration = kbps == 0 || divisor == 0
                                ? 0
                                : RoundHalfEven(double(source.Size() - pos) / double(divisor));
        }
    }
    info.Copyrighted = (b[3] & 8) != 0;
    info.Original = (b[3] & 4) != 0;
    info.Emphasis = (b[3] & 3) != 0;
    return true;
}

}  // namespace

bool ReadStreamInfo(ByteSource& source, StreamInfo& info) {
    if (!source.IsRegular()) return false;
    const std::int64_t size = source.Size();
    std::array<std::uint8_t, 10> head{};
    source.ReadAt(0, head);
    if (size < 4) return false;

    std::int32_t id3v1Kind = -1;
    if (size >= 128) {
        std::array<std::uint8_t, 128> tail{};
        source.ReadAt(size - 128, tail);
        if (StartsWithId(tail, "TAG")) id3v1Kind = tail[125] == 0 && tail[126] != 0 ? 1 : 0;
    }

    bool found = false;
    // Some taggers add a new tag in front of the audio instead of rewriting
    // the old one, so tags can follow each other before the first frame.
    std::int64_t start = Id3v2TagSize(head);
    for (std::int64_t next = start; next != 0 && start < size; start += next) {
        next = Id3v2TagSize(source, start);
    }
    const std::int64_t audioEnd = id3v1Kind == -1 ? size : size - 128;
    if (std::optional<std::int64_t> pos = FindSync(source, start, audioEnd)) {
        std::array<std::uint8_t, 4> b{};
        source.ReadAt(*pos, b);
        found = DecodeFrame(source, *pos, b, audioEnd, info);
    }
    info.Id3v1Kind = id3v1Kind;
    info.Id3v2Version = StartsWithId(head, "ID3") ? head[3] : -1;
    info.FileSize = size;
    return found;
}

bool ReadStreamInfo(const std::string& path, StreamInfo& info) {
    std::optional<FileReader> file = FileReader::OpenRegular(path);
    if (!file) return false;
    return ReadStreamInfo(*file, info);
}

}  // namespace tavrin
