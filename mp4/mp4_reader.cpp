#include "mp4/mp4_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "tags/genre.h"
#include "tags/id3_primitives.h"

namespace tavrin {
namespace {

constexpr std::uint32_t Type(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    return std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d;
}
constexpr std::uint32_t Type(const char (&s)[5]) {
    return Type(static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1]),
                static_cast<unsigned char>(s[2]), static_cast<unsigned char>(s[3]));
}
// The iTunes keys that begin with the copyright sign, stored as the byte A9.
constexpr std::uint32_t CType(const char (&s)[4]) {
    return Type(0xA9, static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1]),
                static_cast<unsigned char>(s[2]));
}

std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint64_t Be64(const std::uint8_t* p) {
    return std::uint64_t{Be32(p)} << 32 | Be32(p + 4);
}
std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// The most of one text field kept: far beyond any real title, and a bound on
// what a damaged size can make the reader allocate.
constexpr std::int64_t kMaxText = 64 * 1024;

struct Box {
    std::uint32_t type = 0;
    std::int64_t start = 0;
    std::int64_t body = 0;  // first byte after the header
    std::int64_t end = 0;   // one past the last byte
};

// Box headers read from the source, each box checked to lie inside its parent
// and the file before anything in it is believed.
class Boxes {
  public:
    explicit Boxes(ByteSource& source)
        : source_(source), size_(std::max<std::int64_t>(source.Size(), 0)) {}

    std::int64_t FileSize() const { return size_; }

    // Reads exactly out.size() bytes at offset; false when the file is shorter.
    bool Read(std::int64_t offset, std::span<std::uint8_t> out) {
        if (offset < 0 || offset > size_ ||
            static_cast<std::int64_t>(out.size()) > size_ - offset) {
            return false;
        }
        return source_.ReadAt(offset, out) == out.size();
    }

    // The box whose header starts at offset, when it fits before limit. A box
    // that only holds other boxes may run past the end of the file where its
    // parent reaches that end: a download cut short, or a writer that put a
    // wrong size on 'moov', still leaves whole the boxes before the cut, and
    // each of those is checked on its own. A size that runs past a parent
    // which ends inside the file is damage, and the box is not believed.
    std::optional<Box> At(std::int64_t offset, std::int64_t limit) {
        limit = std::min(limit, size_);
        if (offset < 0 || limit - offset < 8) return std::nullopt;
        std::array<std::uint8_t, 16> h{};
        const bool longSize = limit - offset >= 16;
        if (!Read(offset, std::span(h).first(longSize ? 16 : 8))) return std::nullopt;
        Box box{.type = Be32(&h[4]), .start = offset, .body = offset + 8, .end = 0};
        const std::uint32_t size = Be32(&h[0]);
        const auto room = static_cast<std::uint64_t>(limit - offset);
        std::uint64_t length = size;
        if (size == 0) {
            length = room;  // runs to the end of its parent
        } else if (size == 1) {
            if (!longSize) return std::nullopt;
            length = Be64(&h[8]);
            box.body = offset + 16;
            if (length < 16) return std::nullopt;
        } else if (size < 8) {
            return std::nullopt;
        }
        if (length > room) {
            if (!HoldsOnlyBoxes(box.type) || limit != size_) return std::nullopt;
            length = room;
        }
        box.end = offset + static_cast<std::int64_t>(length);
        return box;
    }

    // Calls visit(box) for each box in [from, to) until it returns false or a
    // damaged header ends the walk.
    template <typename Visit>
    void Each(std::int64_t from, std::int64_t to, Visit visit) {
        for (std::int64_t offset = from;;) {
            std::optional<Box> box = At(offset, to);
            if (!box || !visit(*box)) return;
            offset = box->end;
        }
    }

    std::optional<Box> Find(std::int64_t from, std::int64_t to, std::uint32_t type) {
        std::optional<Box> found;
        Each(from, to, [&](const Box& box) {
            if (box.type == type) found = box;
            return !found;
        });
        return found;
    }

    std::optional<Box> Child(const Box& parent, std::uint32_t type, std::int64_t skip = 0) {
        return Find(parent.body + skip, parent.end, type);
    }

    // The bytes of [offset, offset + length) that the file holds, at most max.
    std::vector<std::uint8_t> Bytes(std::int64_t offset, std::int64_t length, std::int64_t max) {
        length = std::clamp<std::int64_t>(std::min(length, size_ - offset), 0, max);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
        if (!Read(offset, out)) out.clear();
        return out;
    }

  private:
    // The boxes on the way to the tags and to the sample table.
    static bool HoldsOnlyBoxes(std::uint32_t type) {
        static constexpr std::uint32_t kContainers[] = {
            Type("moov"), Type("trak"), Type("mdia"), Type("minf"),
            Type("stbl"), Type("udta"), Type("meta"), Type("ilst"),
        };
        return std::find(std::begin(kContainers), std::end(kContainers), type) !=
               std::end(kContainers);
    }

    ByteSource& source_;
    std::int64_t size_;
};

bool StartsWithFtyp(Boxes& boxes) {
    std::optional<Box> first = boxes.At(0, boxes.FileSize());
    return first && first->type == Type("ftyp");
}

std::optional<Box> FindMoov(Boxes& boxes) {
    if (!StartsWithFtyp(boxes)) return std::nullopt;
    return boxes.Find(0, boxes.FileSize(), Type("moov"));
}

// An iTunes 'meta' box is a full box (four bytes of version and flags before
// its children); a QuickTime one is not, and its first child follows at once.
std::int64_t MetaChildrenSkip(Boxes& boxes, const Box& meta) {
    std::array<std::uint8_t, 8> head{};
    if (meta.end - meta.body < 8 || !boxes.Read(meta.body, head)) return 4;
    const std::uint32_t firstType = Be32(&head[4]);
    const bool bare = firstType == Type("hdlr") || firstType == Type("ilst") ||
                      firstType == Type("keys") || firstType == Type("free");
    return bare ? 0 : 4;
}

std::optional<Box> FindIlst(Boxes& boxes, const Box& moov) {
    auto inMeta = [&](const Box& holder) -> std::optional<Box> {
        std::optional<Box> meta = boxes.Child(holder, Type("meta"));
        if (!meta) return std::nullopt;
        return boxes.Child(*meta, Type("ilst"), MetaChildrenSkip(boxes, *meta));
    };
    if (std::optional<Box> udta = boxes.Child(moov, Type("udta"))) {
        if (std::optional<Box> ilst = inMeta(*udta)) return ilst;
    }
    return inMeta(moov);
}

// The first 'data' atom of an ilst item: its type indicator and payload.
struct Data {
    std::uint32_t kind = 0;  // 1 UTF-8, 2 UTF-16BE, 0 implicit, 21 integer, ...
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

std::optional<Data> ItemData(Boxes& boxes, const Box& item) {
    std::optional<Box> data = boxes.Child(item, Type("data"));
    std::array<std::uint8_t, 8> head{};
    if (!data || data->end - data->body < 8 || !boxes.Read(data->body, head)) return std::nullopt;
    return Data{.kind = Be32(&head[0]) & 0xFFFFFF,
                .offset = data->body + 8,
                .length = data->end - data->body - 8};
}

std::optional<std::string> ItemText(Boxes& boxes, const Data& data) {
    if (data.kind != 0 && data.kind != 1 && data.kind != 2) return std::nullopt;
    // A few bytes past the bound show whether its last character is whole.
    const std::int64_t wanted = std::min(data.length, kMaxText + 4);
    std::vector<std::uint8_t> bytes = boxes.Bytes(data.offset, wanted, wanted);
    if (static_cast<std::int64_t>(bytes.size()) != wanted) return std::nullopt;
    if (data.kind == 2) {
        bytes.resize(std::min<std::size_t>(bytes.size(), kMaxText) & ~std::size_t{1});
        return BytesToText(bytes, kUtf16Be, true);
    }
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    raw = CutAtChar(raw, static_cast<std::size_t>(kMaxText));
    return BytesToText(std::span(bytes).first(raw.size()), kUtf8, true);
}

// trkn: two reserved bytes, the track, the total.
std::optional<std::string> TrackText(Boxes& boxes, const Data& data) {
    std::array<std::uint8_t, 6> b{};
    if (data.length < 4) return std::nullopt;
    if (!boxes.Read(data.offset, std::span(b).first(data.length >= 6 ? 6 : 4))) return std::nullopt;
    const int track = Be16(&b[2]);
    const int total = Be16(&b[4]);
    if (track == 0) return std::nullopt;
    std::string text = std::to_string(track);
    if (total != 0) text += "/" + std::to_string(total);
    return text;
}

// gnre: the ID3v1 genre number plus one.
std::optional<std::string> GenreText(Boxes& boxes, const Data& data) {
    std::array<std::uint8_t, 2> b{};
    if (data.length < 2 || !boxes.Read(data.offset, b)) return std::nullopt;
    const int number = Be16(b.data());
    std::string name = number >= 1 ? GenreName(number - 1) : std::string();
    if (name.empty()) return std::nullopt;
    return name;
}

std::string YearText(std::string text) {
    const bool digits = text.size() >= 4 && std::all_of(text.begin(), text.begin() + 4, [](char c) {
                            return c >= '0' && c <= '9';
                        });
    if (digits) text.resize(4);
    return text;
}

struct TextKey {
    std::uint32_t type;
    std::string SongTag::*member;
};

const TextKey kTextKeys[] = {
    {CType("nam"), &SongTag::Title},     {CType("ART"), &SongTag::Artist},
    {CType("alb"), &SongTag::Album},     {CType("gen"), &SongTag::Genre},
    {CType("day"), &SongTag::Year},      {CType("cmt"), &SongTag::Comment},
    {CType("wrt"), &SongTag::Composer},  {Type("cprt"), &SongTag::Copyright},
    {CType("too"), &SongTag::EncodedBy},
};

// A length in units of timescale as milliseconds, rounded; 0 when unknown
// (no timescale) or too long to count.
std::int64_t ToMs(std::uint64_t duration, std::uint64_t timescale) {
    if (timescale == 0) return 0;
    const std::uint64_t seconds = duration / timescale;
    if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000 - 1)) {
        return 0;
    }
    const std::uint64_t rest = (duration % timescale * 1000 + timescale / 2) / timescale;
    return static_cast<std::int64_t>(seconds * 1000 + rest);
}

struct Length {
    std::uint64_t timescale = 0;
    std::uint64_t duration = 0;  // 0 when the header leaves it unknown
};

// The timescale and duration of an mvhd or mdhd body: version 1 holds 64-bit times.
Length HeaderLength(Boxes& boxes, const Box& header) {
    std::array<std::uint8_t, 32> b{};
    const std::int64_t have = std::min<std::int64_t>(header.end - header.body, b.size());
    if (have < 20 || !boxes.Read(header.body, std::span(b).first(static_cast<std::size_t>(have)))) {
        return {};
    }
    if (b[0] == 1) {
        if (have < 32) return {};
        const std::uint64_t duration = Be64(&b[24]);
        return {Be32(&b[20]), duration == std::numeric_limits<std::uint64_t>::max() ? 0 : duration};
    }
    const std::uint32_t duration = Be32(&b[16]);
    return {Be32(&b[12]), duration == 0xFFFFFFFF ? 0 : duration};
}

// The length a track's edit list plays, in the movie's timescale: the sum of
// its edits. Encoders of AAC list the part after their priming samples here,
// the length players show. 0 without a usable list.
std::uint64_t EditedDuration(Boxes& boxes, const Box& trak) {
    std::optional<Box> edts = boxes.Child(trak, Type("edts"));
    std::optional<Box> elst = edts ? boxes.Child(*edts, Type("elst")) : std::nullopt;
    if (!elst) return 0;
    // More edits than this are no song's; the list is then passed over.
    constexpr std::int64_t kMaxListBytes = 8 + 64 * 20;
    std::vector<std::uint8_t> b = boxes.Bytes(elst->body, elst->end - elst->body, kMaxListBytes);
    if (b.size() < 8) return 0;
    const std::size_t entrySize = b[0] == 1 ? 20 : 12;
    const std::uint32_t count = Be32(&b[4]);
    if (count == 0 || count > (b.size() - 8) / entrySize) return 0;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = &b[8 + i * entrySize];
        const std::uint64_t segment = entrySize == 20 ? Be64(e) : Be32(e);
        if (segment > std::numeric_limits<std::uint64_t>::max() - total) return 0;
        total += segment;
    }
    return total;
}

// The ES descriptor's length: one to four bytes of seven bits each.
bool DescriptorLength(std::span<const std::uint8_t> b, std::size_t& at, std::size_t& length) {
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= b.size()) return false;
        const std::uint8_t c = b[at++];
        length = length << 7 | (c & 0x7F);
        if (!(c & 0x80)) return true;
    }
    return true;
}

// What an AudioSpecificConfig says the decoder puts out.
struct AudioConfig {
    int objectType = 0;  // the core coder's: a 5 or 29 in front names its SBR/PS layer
    int sampleRate = 0;  // after SBR doubles the core's rate; 0 when it does not say
    int channels = 0;    // 0 leaves the count to other boxes
};

// The bits of a configuration, first bit first; reads past the end give -1.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::int64_t Take(int n) {
        std::int64_t v = 0;
        for (int i = 0; i < n; ++i, ++bit_) {
            if (bit_ / 8 >= bytes_.size()) return -1;
            v = v << 1 | (bytes_[bit_ / 8] >> (7 - bit_ % 8) & 1);
        }
        return v;
    }
    std::int64_t Left() const {
        return static_cast<std::int64_t>(bytes_.size() * 8) - static_cast<std::int64_t>(bit_);
    }
    void AlignToByte() { bit_ = (bit_ + 7) / 8 * 8; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t bit_ = 0;
};

// Five bits, or 32 plus six more when the five are all ones.
int ObjectType(BitReader& r) {
    const std::int64_t type = r.Take(5);
    if (type != 31) return static_cast<int>(type);
    const std::int64_t more = r.Take(6);
    return more < 0 ? -1 : static_cast<int>(32 + more);
}

// A frequency index, or after the index 15 the frequency itself in 24 bits.
int Frequency(BitReader& r) {
    static constexpr std::array<int, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                   22050, 16000, 12000, 11025, 8000,  7350};
    const std::int64_t index = r.Take(4);
    if (index == 15) return static_cast<int>(std::max<std::int64_t>(r.Take(24), 0));
    return index >= 0 && index < static_cast<std::int64_t>(kRates.size())
               ? kRates[static_cast<std::size_t>(index)]
               : 0;
}

// Passes over a program configuration element, which stands in the place of
// channel configuration 0 and lies between the core's fields and any SBR
// extension after them. False when the configuration ends inside it.
bool SkipProgramConfig(BitReader& r) {
    r.Take(4 + 2 + 4);  // element tag, object type, frequency index
    const std::int64_t front = r.Take(4), side = r.Take(4), back = r.Take(4), lfe = r.Take(2),
                       data = r.Take(3), coupling = r.Take(4);
    if (coupling < 0) return false;
    for (int mixdown : {4, 4, 3}) {
        if (r.Take(1) == 1) r.Take(mixdown);
    }
    r.Take(static_cast<int>((front + side + back) * 5 + lfe * 4 + data * 4 + coupling * 5));
    r.AlignToByte();
    const std::int64_t comment = r.Take(8);
    if (comment < 0 || r.Left() < comment * 8) return false;
    for (std::int64_t i = 0; i < comment; ++i) r.Take(8);
    return true;
}

// The AudioSpecificConfig of MPEG-4 audio. An HE-AAC stream is coded as a core
// at half the rate it plays at; its configuration names the rate it plays at
// either up front (object type 5, or 29 when parametric stereo makes stereo
// of a mono core) or, for decoders that know only the core, in a sync
// extension after the core's fields.
AudioConfig ReadAudioConfig(std::span<const std::uint8_t> config) {
    AudioConfig out;
    BitReader r(config);
    out.objectType = ObjectType(r);
    out.sampleRate = Frequency(r);
    const std::int64_t channelConfig = r.Take(4);
    if (channelConfig < 0) return {};
    int extensionRate = 0;
    bool sbr = false, ps = false, hierarchical = false;
    if (out.objectType == 5 || out.objectType == 29) {
        sbr = hierarchical = true;
        ps = out.objectType == 29;
        extensionRate = Frequency(r);
        out.objectType = ObjectType(r);
        if (out.objectType == 22) r.Take(4);  // extension channel configuration
    }
    const int core = out.objectType;
    const bool generalAudio = (core >= 1 && core <= 4) || core == 6 || core == 7 || core == 17 ||
                              (core >= 19 && core <= 23);
    bool coreRead = false;
    if (generalAudio) {
        r.Take(1);                                 // frame length
        if (r.Take(1) == 1) r.Take(14);            // core coder delay
        const std::int64_t extension = r.Take(1);  // more fields for error resilience
        coreRead = channelConfig != 0 || SkipProgramConfig(r);
        if (core == 6 || core == 20) r.Take(3);  // layer
        if (extension == 1) {
            if (core == 22) r.Take(5 + 11);
            if (core == 17 || core == 19 || core == 20 || core == 23) r.Take(3);
            r.Take(1);
        }
        coreRead = coreRead && r.Left() >= 0;
    }
    // Only after a core whose fields were all passed over can an extension be found.
    if (!hierarchical && coreRead && r.Left() >= 16 && r.Take(11) == 0x2B7) {
        const int extensionType = ObjectType(r);
        if (extensionType == 5 && r.Take(1) == 1) {
            sbr = true;
            extensionRate = Frequency(r);
            if (r.Left() >= 12 && r.Take(11) == 0x548) ps = r.Take(1) == 1;
        } else if (extensionType == 22) {
            if (r.Take(1) == 1) {
                sbr = true;
                extensionRate = Frequency(r);
            }
            r.Take(4);
        }
    }
    if (sbr && extensionRate != 0) out.sampleRate = extensionRate;
    if (channelConfig >= 1 && channelConfig <= 6) out.channels = static_cast<int>(channelConfig);
    if (channelConfig == 7) out.channels = 8;
    if (ps && out.channels == 1) out.channels = 2;
    return out;
}

struct CodecFacts {
    int objectType = -1;
    std::uint32_t averageBitrate = 0;  // bit/s
    std::optional<AudioConfig> audio;  // for MPEG-4 audio with its configuration
};

// esds: an ES descriptor (tag 3) that holds a decoder configuration (tag 4)
// with the object type and the average bitrate, and in that the codec's own
// configuration (tag 5).
CodecFacts ReadEsds(Boxes& boxes, const Box& esds) {
    CodecFacts facts;
    std::vector<std::uint8_t> b = boxes.Bytes(esds.body, esds.end - esds.body, 256);
    std::size_t at = 4, length = 0;  // version and flags
    if (at >= b.size() || b[at++] != 3 || !DescriptorLength(b, at, length)) return facts;
    if (at + 3 > b.size()) return facts;
    const std::uint8_t flags = b[at + 2];
    at += 3;
    if (flags & 0x80) at += 2;                               // depends on another stream
    if (flags & 0x40) at += at < b.size() ? b[at] + 1u : 1;  // URL
    if (flags & 0x20) at += 2;                               // OCR stream
    if (at >= b.size() || b[at++] != 4 || !DescriptorLength(b, at, length)) return facts;
    if (at + 13 > b.size()) return facts;
    facts.objectType = b[at];
    facts.averageBitrate = Be32(&b[at + 9]);
    at += 13;
    if (at >= b.size() || b[at++] != 5 || !DescriptorLength(b, at, length)) return facts;
    if (facts.objectType == 0x40 && at < b.size()) {
        facts.audio = ReadAudioConfig(std::span(b).subspan(at, std::min(length, b.size() - at)));
    }
    return facts;
}

// MPEG-4 audio names its coder by the configuration's audio object type.
std::string AudioObjectName(int type) {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 17:
        case 19:
        case 20:
        case 22:
        case 23:
        case 29:
        case 39:
            return "AAC";
        case 32:
            return "MP1";
        case 33:
            return "MP2";
        case 34:
            return "MP3";
        case 36:
            return "ALS";
        case 37:
        case 38:
            return "SLS";
        case 42:
            return "USAC";
        default:
            return "mp4a";
    }
}

std::string CodecName(const CodecFacts& facts) {
    if (facts.audio && facts.audio->objectType > 0) return AudioObjectName(facts.audio->objectType);
    switch (facts.objectType) {
        case 0x69:
        case 0x6B:
            return "MP3";
        case 0x40:
        case 0x66:
        case 0x67:
        case 0x68:
        case -1:  // no configuration read: an 'mp4a' entry is AAC in nearly every file
            return "AAC";
        default:
            return "mp4a";
    }
}

// The bytes of all samples from the sample size table: one size for all, or one each.
std::int64_t SampleBytes(Boxes& boxes, const Box& stsz) {
    std::array<std::uint8_t, 12> head{};
    if (stsz.end - stsz.body < 12 || !boxes.Read(stsz.body, head)) return 0;
    const std::uint32_t common = Be32(&head[4]);
    const std::int64_t count = Be32(&head[8]);
    constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();
    if (common != 0)
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(std::uint64_t(count) * common, kMost));
    const std::int64_t listed = std::min(count, (stsz.end - stsz.body - 12) / 4);
    std::uint64_t total = 0;
    std::array<std::uint8_t, 16 * 1024> chunk{};
    for (std::int64_t done = 0; done < listed;) {
        const std::int64_t n = std::min<std::int64_t>(listed - done, chunk.size() / 4);
        auto part = std::span(chunk).first(static_cast<std::size_t>(n * 4));
        if (!boxes.Read(stsz.body + 12 + done * 4, part)) return 0;
        for (std::int64_t i = 0; i < n; ++i) total += Be32(&part[static_cast<std::size_t>(i * 4)]);
        done += n;
    }
    return static_cast<std::int64_t>(std::min(total, kMost));
}

// The first sample entry of an audio track: codec, channels, rate, the
// average bitrate an esds states, and the one an ALAC configuration states.
// A sound track of moov ('soun' handler) and the boxes below it that the
// readers use; stbl and stsd are none where the track lacks them.
struct AudioTrack {
    Box trak;
    Box mdia;
    std::optional<Box> stbl;
    std::optional<Box> stsd;
};

// Calls fn(track) for each sound track of moov in order, while fn returns true.
template <typename Fn>
void EachAudioTrack(Boxes& boxes, const Box& moov, Fn&& fn) {
    boxes.Each(moov.body, moov.end, [&](const Box& trak) {
        if (trak.type != Type("trak")) return true;
        std::optional<Box> mdia = boxes.Child(trak, Type("mdia"));
        if (!mdia) return true;
        std::optional<Box> hdlr = boxes.Child(*mdia, Type("hdlr"));
        std::array<std::uint8_t, 12> h{};
        if (!hdlr || hdlr->end - hdlr->body < 12 || !boxes.Read(hdlr->body, h) ||
            Be32(&h[8]) != Type("soun")) {
            return true;
        }
        std::optional<Box> minf = boxes.Child(*mdia, Type("minf"));
        std::optional<Box> stbl = minf ? boxes.Child(*minf, Type("stbl")) : std::nullopt;
        std::optional<Box> stsd = stbl ? boxes.Child(*stbl, Type("stsd")) : std::nullopt;
        return fn(AudioTrack{trak, *mdia, stbl, stsd});
    });
}

bool ReadSampleEntry(Boxes& boxes, const Box& stsd, Mp4Stream& stream, std::uint32_t& statedBitrate,
                     std::uint32_t& configBitrate) {
    std::optional<Box> entry = boxes.At(stsd.body + 8, stsd.end);  // version, flags, count
    std::array<std::uint8_t, 28> b{};
    if (!entry || entry->end - entry->body < 28 || !boxes.Read(entry->body, b)) return false;
    const int version = Be16(&b[8]);  // the sound description's QuickTime version
    stream.Channels = Be16(&b[16]);
    stream.SampleRate = static_cast<std::int32_t>(Be32(&b[24]) >> 16);
    std::int64_t children = entry->body + 28;
    if (version == 1) {
        children += 16;
    } else if (version == 2) {
        std::array<std::uint8_t, 16> v2{};
        if (!boxes.Read(entry->body + 32, v2)) return false;
        double rate = 0;
        const std::uint64_t bits = Be64(&v2[0]);
        std::memcpy(&rate, &bits, sizeof rate);
        stream.SampleRate = rate >= 0 && rate < 1e9 ? static_cast<std::int32_t>(rate + 0.5) : 0;
        stream.Channels = static_cast<std::int32_t>(std::min<std::uint32_t>(Be32(&v2[8]), 0xFFFF));
        children += 36;
    }
    statedBitrate = configBitrate = 0;
    if (entry->type == Type("mp4a")) {
        CodecFacts facts;
        if (std::optional<Box> esds = boxes.Find(children, entry->end, Type("esds"))) {
            facts = ReadEsds(boxes, *esds);
        } else if (std::optional<Box> wave = boxes.Find(children, entry->end, Type("wave"))) {
            // QuickTime keeps the esds inside a 'wave' box.
            if (std::optional<Box> inner = boxes.Child(*wave, Type("esds"))) {
                facts = ReadEsds(boxes, *inner);
            }
        }
        stream.Codec = CodecName(facts);
        // Writers of plain MP4 files put 2 channels and the rate of the core
        // (or any rate) in the sample entry whatever the stream holds; the
        // audio configuration tells.
        if (facts.audio && facts.audio->channels != 0) stream.Channels = facts.audio->channels;
        if (facts.audio && facts.audio->sampleRate != 0)
            stream.SampleRate = facts.audio->sampleRate;
        statedBitrate = facts.averageBitrate;
    } else if (entry->type == Type("alac")) {
        stream.Codec = "ALAC";
        // The ALAC configuration: frame length (4), version, bit depth, three
        // tuning bytes, channels, maximum run (2), maximum frame bytes (4),
        // average bitrate (4), sample rate (4) after four bytes of version and flags.
        std::optional<Box> config = boxes.Find(children, entry->end, Type("alac"));
        std::array<std::uint8_t, 28> c{};
        if (config && config->end - config->body >= 28 && boxes.Read(config->body, c)) {
            stream.Channels = c[13];
            // Encoders disagree on this field: some store the uncompressed
            // rate here, so the sample bytes decide whenever the table has them.
            configBitrate = Be32(&c[20]);
            stream.SampleRate = static_cast<std::int32_t>(
                std::min<std::uint32_t>(Be32(&c[24]), std::numeric_limits<std::int32_t>::max()));
        }
    } else {
        const std::uint32_t t = entry->type;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char c = static_cast<char>(t >> shift & 0xFF);
            stream.Codec += c >= 0x20 && c < 0x7F ? c : '?';
        }
    }
    return true;
}

}  // namespace

bool IsMp4(ByteSource& source) {
    Boxes boxes(source);
    return StartsWithFtyp(boxes);
}

bool FindMp4MediaData(ByteSource& source, std::int64_t& offset, std::int64_t& length) {
    Boxes boxes(source);
    if (!StartsWithFtyp(boxes)) return false;
    std::optional<Box> mdat = boxes.Find(0, boxes.FileSize(), Type("mdat"));
    if (!mdat) return false;
    offset = mdat->body;
    length = mdat->end - mdat->body;
    return true;
}

bool ReadMp4Tag(ByteSource& source, SongTag& tag) {
    Boxes boxes(source);
    std::optional<Box> moov = FindMoov(boxes);
    if (!moov) return false;
    std::optional<Box> ilst = FindIlst(boxes, *moov);
    if (!ilst) return false;
    std::optional<std::string> albumArtist, genreNumber;
    bool artistSet = false, genreSet = false;
    boxes.Each(ilst->body, ilst->end, [&](const Box& item) {
        std::optional<Data> data = ItemData(boxes, item);
        if (!data) return true;
        if (item.type == Type("trkn")) {
            if (auto text = TrackText(boxes, *data)) tag.Track = *text;
        } else if (item.type == Type("disk")) {
            if (auto text = TrackText(boxes, *data)) tag.Disc = *text;
        } else if (item.type == Type("gnre")) {
            genreNumber = GenreText(boxes, *data);
        } else if (item.type == Type("aART")) {
            albumArtist = ItemText(boxes, *data);
        } else {
            for (const TextKey& key : kTextKeys) {
                if (key.type != item.type) continue;
                std::optional<std::string> text = ItemText(boxes, *data);
                if (!text) break;
                if (key.member == &SongTag::Year) *text = YearText(std::move(*text));
                tag.*key.member = std::move(*text);
                artistSet |= key.member == &SongTag::Artist;
                genreSet |= key.member == &SongTag::Genre;
                break;
            }
        }
        return true;
    });
    if (albumArtist) tag.AlbumArtist = *albumArtist;
    if (!artistSet && albumArtist) tag.Artist = *albumArtist;
    if (!genreSet && genreNumber) tag.Genre = *genreNumber;
    return true;
}

bool ReadMp4Picture(ByteSource& source, EmbeddedPicture& picture) {
    Boxes boxes(source);
    std::optional<Box> moov = FindMoov(boxes);
    if (!moov) return false;
    std::optional<Box> ilst = FindIlst(boxes, *moov);
    if (!ilst) return false;
    bool found = false;
    boxes.Each(ilst->body, ilst->end, [&](const Box& item) {
        if (item.type != Type("covr")) return true;
        std::optional<Data> data = ItemData(boxes, item);
        if (!data || data->length <= 0 ||
            data->length > static_cast<std::int64_t>(kMaxPictureBytes))
            return false;
        std::vector<std::uint8_t> bytes = boxes.Bytes(data->offset, data->length, data->length);
        if (static_cast<std::int64_t>(bytes.size()) != data->length) return false;
        // The data's type says 13 for JPEG, 14 for PNG, 27 for BMP; the bytes
        // themselves are the surer word.
        std::string mime = ImageMimeType(bytes);
        if (mime.empty()) mime = data->kind == 14 ? "image/png" : "image/jpeg";
        picture = EmbeddedPicture{std::move(mime), std::move(bytes)};
        ImageSize(picture.Data, picture.Width, picture.Height);
        found = true;
        return false;
    });
    return found;
}

bool IsAppleLossless(ByteSource& source) {
    Boxes boxes(source);
    std::optional<Box> moov = FindMoov(boxes);
    if (!moov) return false;
    bool lossless = false;
    EachAudioTrack(boxes, *moov, [&](const AudioTrack& track) {
        std::optional<Box> entry = track.stsd ? boxes.At(track.stsd->body + 8, track.stsd->end)
                                              : std::nullopt;  // version, flags, count
        lossless = entry && entry->type == Type("alac");
        return false;  // the first audio track decides
    });
    return lossless;
}

bool ReadMp4Stream(ByteSource& source, Mp4Stream& stream) {
    Boxes boxes(source);
    std::optional<Box> moov = FindMoov(boxes);
    if (!moov || boxes.Child(*moov, Type("mvex"))) return false;
    Length movie;
    if (std::optional<Box> mvhd = boxes.Child(*moov, Type("mvhd")))
        movie = HeaderLength(boxes, *mvhd);
    bool found = false;
    Mp4Stream facts;
    std::uint32_t statedBitrate = 0, configBitrate = 0;
    std::int64_t sampleBytes = 0;
    EachAudioTrack(boxes, *moov, [&](const AudioTrack& audio) {
        const Box& trak = audio.trak;
        const Box* mdia = &audio.mdia;
        const std::optional<Box>& stbl = audio.stbl;
        // A track whose entry cannot be read leaves nothing behind for the next.
        Mp4Stream track;
        if (!audio.stsd ||
            !ReadSampleEntry(boxes, *audio.stsd, track, statedBitrate, configBitrate)) {
            return true;
        }
        facts = std::move(track);
        facts.DurationMs = ToMs(EditedDuration(boxes, trak), movie.timescale);
        if (facts.DurationMs == 0) {
            if (std::optional<Box> mdhd = boxes.Child(*mdia, Type("mdhd"))) {
                const Length media = HeaderLength(boxes, *mdhd);
                facts.DurationMs = ToMs(media.duration, media.timescale);
            }
        }
        if (statedBitrate == 0) {
            if (std::optional<Box> stsz = boxes.Child(*stbl, Type("stsz"))) {
                sampleBytes = SampleBytes(boxes, *stsz);
            }
        }
        found = true;
        return false;
    });
    if (!found) return false;
    if (facts.DurationMs == 0) facts.DurationMs = ToMs(movie.duration, movie.timescale);
    if (statedBitrate != 0) {
        facts.Bitrate = static_cast<std::int32_t>((std::uint64_t{statedBitrate} + 500) / 1000);
    } else if (facts.DurationMs > 0 && sampleBytes > 0) {
        // Bytes * 8 / ms is bits per millisecond, that is kbit/s.
        const long double kbps = static_cast<long double>(sampleBytes) * 8 / facts.DurationMs;
        facts.Bitrate = kbps < std::numeric_limits<std::int32_t>::max()
                            ? static_cast<std::int32_t>(kbps + 0.5L)
                            : 0;
    } else {
        facts.Bitrate = static_cast<std::int32_t>((std::uint64_t{configBitrate} + 500) / 1000);
    }
    facts.FileSize = boxes.FileSize();
    stream = std::move(facts);
    return true;
}

}  // namespace tavrin
