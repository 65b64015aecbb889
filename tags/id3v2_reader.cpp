#include "tags/id3v2_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/byte_source.h"
#include "base/text.h"
#include "tags/embedded_picture.h"
#include "tags/genre.h"
#include "tags/id3_primitives.h"
#include "tags/id3v2_header.h"
#include "tags/tag_body.h"

namespace tavrin {

namespace {

// How a frame's content becomes the text of its field.
enum class Decoder {
    Text,
    YearPrefix,  // a recording time: its first four characters are the year
    Genre,
    DescribedComment,
    DescribedUrl,
    Seek,  // not a field: the offset of the next tag
};

struct FrameRule {
    std::string_view id;
    std::string SongTag::*field;
    Decoder decoder;
};

constexpr FrameRule kFrameRules[] = {
    {"TPE1", &SongTag::Artist, Decoder::Text},
    {"TALB", &SongTag::Album, Decoder::Text},
    {"TIT2", &SongTag::Title, Decoder::Text},
    {"TRCK", &SongTag::Track, Decoder::Text},
    {"TDRC", &SongTag::Year, Decoder::YearPrefix},
    {"TYER", &SongTag::Year, Decoder::Text},
    {"TCON", &SongTag::Genre, Decoder::Genre},
    {"COMM", &SongTag::Comment, Decoder::DescribedComment},
    {"TENC", &SongTag::EncodedBy, Decoder::Text},
    {"WXXX", &SongTag::Url, Decoder::DescribedUrl},
    {"TCOP", &SongTag::Copyright, Decoder::Text},
    {"TOPE", &SongTag::OriginalArtist, Decoder::Text},
    {"TCOM", &SongTag::Composer, Decoder::Text},
    {"TPE2", &SongTag::AlbumArtist, Decoder::Text},
    {"TPOS", &SongTag::Disc, Decoder::Text},
    {"SEEK", nullptr, Decoder::Seek},
};

// Version 2.2 names its frames with three letters; some writers also stored
// the comment of later versions as "COM ".
std::string_view CanonicalFrameId(std::string_view id) {
    struct Rename {
        std::string_view from, to;
    };
    static constexpr Rename kRenames[] = {
        {"TT2", "TIT2"}, {"TP1", "TPE1"}, {"TAL", "TALB"},  {"TRK", "TRCK"}, {"TYE", "TYER"},
        {"TCO", "TCON"}, {"COM", "COMM"}, {"TEN", "TENC"},  {"WXX", "WXXX"}, {"TCR", "TCOP"},
        {"TOA", "TOPE"}, {"TCM", "TCOM"}, {"COM ", "COMM"}, {"TP2", "TPE2"}, {"TPA", "TPOS"},
    };
    for (const Rename& r : kRenames) {
        if (r.from == id) return r.to;
    }
    return id;
}

// Three identifier characters and a 0 byte.
bool IsPaddedVersion2Id(std::span<const std::uint8_t, 4> b) {
    auto idChar = [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    return idChar(b[0]) && idChar(b[1]) && idChar(b[2]) && b[3] == 0;
}

const FrameRule* RuleFor(std::string_view id) {
    id = CanonicalFrameId(id);
    for (const FrameRule& rule : kFrameRules) {
        if (rule.id == id) return &rule;
    }
    return nullptr;
}

struct Described {
    std::string description;
    std::string text;
};

// Comments and user URLs: encoding, (language,) a NUL-terminated description,
// then the text. The description is skipped by its length in bytes, so what it
// decodes to (a CR vanishes) cannot shift the text. A URL is always ISO-8859-1:
// the encoding byte covers only its description.
Described DecodeDescribed(std::span<const std::uint8_t> c, std::size_t descStart,
                          bool latin1Text = false) {
    Described out;
    if (c.empty()) return out;
    int mode = c[0];
    if (c.size() <= descStart) return out;
    bool wide = mode == kUtf16Bom || mode == kUtf16Be;
    std::size_t end = c.size();  // no terminator: the description takes everything
    if (wide) {
        for (std::size_t i = descStart; i + 1 < c.size(); i += 2) {
            if (c[i] == 0 && c[i + 1] == 0) {
                end = i + 2;
                break;
            }
        }
    } else {
        const void* nul = std::memchr(c.data() + descStart, 0, c.size() - descStart);
        if (nul != nullptr)
            end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - c.data()) + 1;
    }
    out.description = BytesToText(c.subspan(descStart, end - descStart), mode, true);
    if (end < c.size()) out.text = BytesToText(c.subspan(end), latin1Text ? kLatin1 : mode, true);
    return out;
}

constexpr std::size_t kCommentDescriptionStart = 4;  // encoding and language
constexpr std::size_t kUrlDescriptionStart = 1;      // encoding

// The frame's text as the record shows it, before any field-specific rule.
std::string RawText(Decoder decoder, std::span<const std::uint8_t> c) {
    if (c.empty()) return {};
    switch (decoder) {
        case Decoder::Text:
        case Decoder::YearPrefix:
        case Decoder::Genre:
            return BytesToText(c.subspan(1), c[0], true);
        case Decoder::DescribedComment:
            return DecodeDescribed(c, kCommentDescriptionStart).text;
        case Decoder::DescribedUrl:
            return DecodeDescribed(c, kUrlDescriptionStart, true).text;
        case Decoder::Seek:
            if (c.size() < 4) return {};
            return std::to_string(DecodeTagSize(c.first<4>(), false));
    }
    return {};
}

bool IsMachineComment(const std::string& description) {
    // iTunes keeps loudness, gapless and CD lookup data in comments named iTun...
    return description.rfind("iTun", 0) == 0;
}

// Takes the pictures of a tag as the frame loop meets them: the front cover
// (picture type 3) wins over any other, else the first one stays.
// With a head size, only that many bytes of each picture frame are read,
// enough to tell the picture's type and size; the data then holds its first
// bytes only, and bytes what the whole has.
struct PictureSink {
    EmbeddedPicture& out;
    std::int64_t head = 0;  // 0: whole pictures
    bool found = false;
    bool front = false;
    std::uint64_t bytes = 0;  // of the picture taken

    // content: APIC (encoding, MIME type, type, description, data) or, in
    // version 2.2, PIC (encoding, three-letter format, type, description, data);
    // whole is the content's whole length where c holds only its head. False
    // where the head is not enough to tell the picture's size: it is then to
    // be taken whole.
    bool Take(std::span<const std::uint8_t> c, bool version2, std::size_t whole = 0) {
        whole = std::max(whole, c.size());
        if (front || c.size() < 2) return true;
        const std::uint8_t encoding = c[0];
        std::size_t at = 1;
        std::string mime;
        if (version2) {
            if (c.size() < 5) return true;
            const std::string format(reinterpret_cast<const char*>(&c[1]), 3);
            if (format == "-->") return true;  // a link, not a picture
            at = 4;
        } else {
            const void* nul = std::memchr(&c[1], 0, c.size() - 1);
            if (nul == nullptr) return true;
            const auto end =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - c.data());
            mime.assign(reinterpret_cast<const char*>(&c[1]), end - 1);
            if (mime == "-->") return true;
            at = end + 1;
        }
        if (at >= c.size()) return true;
        const bool isFront = c[at] == 3;
        if (found && !isFront) return true;
        ++at;
        // The description ends at a NUL of its encoding.
        const bool wide = encoding == kUtf16Bom || encoding == kUtf16Be;
        if (wide) {
            while (at + 1 < c.size() && (c[at] != 0 || c[at + 1] != 0)) at += 2;
            at += 2;
        } else {
            while (at < c.size() && c[at] != 0) ++at;
            at += 1;
        }
        if (at >= c.size() || whole - at > kMaxPictureBytes) return true;
        const std::span<const std::uint8_t> data = c.subspan(at);
        const std::string sniffed = ImageMimeType(data);
        EmbeddedPicture picture;
        picture.MimeType = !sniffed.empty() ? sniffed : mime.empty() ? "image/unknown" : mime;
        picture.Data.assign(data.begin(), data.end());
        // A JPEG's size may lie past a long first segment (EXIF).
        if (!ImageSize(data, picture.Width, picture.Height) && !sniffed.empty() && c.size() < whole)
            return false;
        out = std::move(picture);
        bytes = whole - at;
        found = true;
        front = isFront;
        return true;
    }
};

struct FrameLoop {
    TagBody& body;
    int version;
    bool tagUnsync;
    std::int64_t footer;
    std::int64_t tagOffset;
    SongTag& tag;
    PictureSink* pictures = nullptr;
    std::int64_t next = -1;

    void Store(const FrameRule& rule, std::span<const std::uint8_t> content) {
        switch (rule.decoder) {
            case Decoder::DescribedComment: {
                Described d = DecodeDescribed(content, kCommentDescriptionStart);
                if (!IsMachineComment(d.description)) tag.*rule.field = std::move(d.text);
                return;
            }
            case Decoder::Seek:
                if (content.size() >= 4) {
                    next = tagOffset + 10 + body.Length() +
                           std::int64_t{DecodeTagSize(content.first<4>(), false)};
                }
                return;
            case Decoder::YearPrefix:
                tag.*rule.field = std::string(FirstChars(RawText(rule.decoder, content), 4));
                return;
            case Decoder::Genre:
                tag.*rule.field = DecodeGenre(RawText(rule.decoder, content));
                return;
            case Decoder::Text:
            case Decoder::DescribedUrl:
                tag.*rule.field = RawText(rule.decoder, content);
                return;
        }
    }

    void RunVersion2(std::int64_t pos) {
        const std::int64_t len = body.Length();
        for (;;) {
            if (pos < 0 || pos > len - 6) return;
            std::array<std::uint8_t, 6> h{};
            body.Peek(pos, h);
            pos += 6;
            if (h[0] == 0 && h[1] == 0 && h[2] == 0) return;
            std::int64_t size = (std::int64_t{h[3]} << 16) | (std::int64_t{h[4]} << 8) | h[5];
            if (pos > len - size) return;
            std::string_view id(reinterpret_cast<const char*>(h.data()), 3);
            if (const FrameRule* rule = RuleFor(id)) {
                Store(*rule, body.Content(pos, size, 6));
            } else if (pictures && id == "PIC") {
                const std::int64_t head =
                    pictures->head > 0 ? std::min(size, pictures->head) : size;
                if (!pictures->Take(body.Content(pos, head, 6), true,
                                    static_cast<std::size_t>(size)))
                    pictures->Take(body.Content(pos, size, 6), true);
            }
            pos += size;
        }
    }

    void RunVersion3Or4(std::int64_t pos) {
        const std::int64_t end = body.Length() - footer;
        for (;;) {
            if (pos < 0 || pos > end - 10) return;
            std::array<std::uint8_t, 10> h{};
            body.Peek(pos, h);
            pos += 10;
            if (h[0] == 0 && h[1] == 0 && h[2] == 0 && h[3] == 0) return;
            auto sizeBytes = std::span<const std::uint8_t>(h).subspan<4, 4>();
            std::int64_t size = DecodeTagSize(sizeBytes, version == 4);
            if (pos > end - size) return;
            // iTunes wrote version 2.2 identifiers padded with a 0 byte
            // ("TT2\0") into later tags: read them as those identifiers.
            const bool padded22 = IsPaddedVersion2Id(std::span(h).first<4>());
            std::string_view id(reinterpret_cast<const char*>(h.data()), padded22 ? 3 : 4);
            const FrameRule* rule = RuleFor(id);
            if (rule != nullptr) body.Prefetch(pos, size + 10);
            // Many writers stored plain sizes in version 4 tags: when the size
            // does not land on a frame identifier, read it as plain.
            if (pos <= end - size - 4) {
                std::array<std::uint8_t, 4> following{};
                body.Peek(pos + size, following, 6);
                if (!IsFrameId(following)) {
                    size = DecodeTagSize(sizeBytes, false);
                    if (pos > end - size) return;
                }
            }
            if (rule != nullptr) {
                Store(*rule, FrameContent(pos, size, h[9]));
            } else if (pictures && id == "APIC") {
                std::size_t whole = 0;
                const std::span<const std::uint8_t> head =
                    FrameContent(pos, size, h[9], pictures->head, &whole);
                if (!pictures->Take(head, false, whole))
                    pictures->Take(FrameContent(pos, size, h[9]), false);
            }
            pos += size;
        }
    }

    // Applies the frame's format flags; an ignored frame (compressed or
    // encrypted) has empty content.
    // With a head size, only the content's first bytes are read where the frame
    // is not unsynchronised (whose length is known only once decoded), and
    // *whole is told the content's whole length.
    std::span<const std::uint8_t> FrameContent(std::int64_t pos, std::int64_t size,
                                               std::uint8_t flags, std::int64_t head = 0,
                                               std::size_t* whole = nullptr) {
        std::int64_t skip = 0;
        bool ignored = false, unsync = false;
        if (version == 3) {
            using namespace frame_flags_v3;
            ignored = (flags & (kCompressed | kEncrypted)) != 0;
            if (flags & kGrouped) skip += 1;
        } else {
            using namespace frame_flags_v4;
            if (flags & kGrouped) skip += 1;
            ignored = (flags & (kCompressed | kEncrypted)) != 0;
            unsync = !ignored && ((flags & kUnsynchronised) != 0 || tagUnsync);
            if (flags & kDataLength) skip += 4;
        }
        if (ignored) return {};
        if (head > 0 && !unsync && size > head + skip) {
            if (whole) *whole = static_cast<std::size_t>(size - skip);
            std::span<std::uint8_t> data = body.Content(pos, head + skip, 10);
            if (static_cast<std::int64_t>(data.size()) <= skip) return {};
            return data.subspan(static_cast<std::size_t>(skip));
        }
        std::span<std::uint8_t> data = body.Content(pos, size, 10);
        std::int64_t removed = unsync ? static_cast<std::int64_t>(RemoveUnsync(data)) : 0;
        std::int64_t n = static_cast<std::int64_t>(data.size()) - removed - skip;
        if (n <= 0) return {};
        return data.subspan(static_cast<std::size_t>(skip), static_cast<std::size_t>(n));
    }
};

std::int64_t ParseTag(ByteSource& source, std::int64_t offset, const Id3v2Header& header,
                      SongTag& tag, PictureSink* pictures = nullptr) {
    const int version = header.version;
    if (version < 2 || version > 4) return -1;
    std::int64_t length = header.bodySize;
    const bool extended = version >= 3 && header.extended;
    std::int64_t footer = 0;
    if (header.HasFooter()) {
        footer = 10;
        length += 10;
    }
    TagBody body(source, offset + 10, length);
    if (version <= 3 && header.unsynchronisation) {
        body.LoadUnsynchronised();
    } else {
        body.Load();
    }

    std::int64_t pos = 0;
    bool update = false;
    if (extended) {
        std::array<std::uint8_t, 6> e{};
        body.Peek(0, e);
        auto sizeBytes = std::span<const std::uint8_t>(e).first<4>();
        if (version == 3) {
            pos = std::int64_t{DecodeTagSize(sizeBytes, false)} + 4;
        } else {
            constexpr std::uint8_t kUpdateBit = 0x40;
            pos = DecodeTagSize(sizeBytes, true);
            update = (e[5] & kUpdateBit) != 0;
        }
    }
    if (!update) ClearSongTag(tag);

    FrameLoop loop{body, version, header.unsynchronisation, footer, offset, tag, pictures};
    if (version == 2) {
        loop.RunVersion2(pos);
    } else {
        loop.RunVersion3Or4(pos);
    }
    return loop.next;
}

Id3v2Header HeaderAt(ByteSource& source, std::int64_t offset) {
    std::array<std::uint8_t, 10> h{};
    source.ReadAt(offset, h);
    return Id3v2Header::Parse(h);
}

}  // namespace

std::string DecodeFrameContent(std::span<const std::uint8_t> c, std::string_view id) {
    if (const FrameRule* rule = RuleFor(id)) return RawText(rule->decoder, c);
    if (id.substr(0, 1) == "T") return RawText(Decoder::Text, c);
    return {};
}

std::int64_t ParseId3v2Tag(ByteSource& source, std::int64_t offset, SongTag& tag) {
    return ParseTag(source, offset, HeaderAt(source, offset), tag);
}

namespace {

bool ReadTags(ByteSource& source, SongTag& tag, PictureSink* pictures) {
    bool found = false;
    // A SEEK target always lies at least 10 bytes past the tag that names it,
    // so the chain only moves forward and ends at the end of the source.
    for (std::int64_t offset = 0; offset >= 0;) {
        std::array<std::uint8_t, 10> h{};
        source.ReadAt(offset, h);
        std::optional<Id3v2Header> header = Id3v2Header::ParseMarked(h);
        if (!header) break;
        found = true;
        offset = ParseTag(source, offset, *header, tag, pictures);
    }
    if (found) return true;
    if (!source.IsRegular()) return false;

    std::int64_t n = source.Size();
    std::int64_t at = n - 10;
    if (n >= 128) {
        std::array<std::uint8_t, 3> v1{};
        source.ReadAt(n - 128, v1);
        if (StartsWithId(v1, "TAG")) at = n - 138;
    }
    at = std::max<std::int64_t>(at, 0);
    std::array<std::uint8_t, 10> f{};
    source.ReadAt(at, f);
    if (!StartsWithId(f, "3DI")) return false;
    std::int64_t start =
        at - DecodeTagSize(std::span<const std::uint8_t>(f).subspan<6, 4>(), true) - 10;
    if (start < 0) return false;
    ParseTag(source, start, HeaderAt(source, start), tag, pictures);
    return true;
}

}  // namespace

bool ReadSongTag(ByteSource& source, SongTag& tag) {
    return ReadTags(source, tag, nullptr);
}

bool ReadId3Picture(ByteSource& source, EmbeddedPicture& picture) {
    SongTag ignored;
    PictureSink sink{picture};
    ReadTags(source, ignored, &sink);
    return sink.found;
}

bool ReadId3PictureFacts(ByteSource& source, PictureFacts& facts) {
    SongTag ignored;
    EmbeddedPicture head;
    PictureSink sink{head, kPictureHead};
    ReadTags(source, ignored, &sink);
    if (!sink.found) return false;
    facts = PictureFacts{std::move(head.MimeType), sink.bytes, head.Width, head.Height};
    return true;
}

bool ReadSongTag(const std::string& path, SongTag& tag) {
    std::optional<FileReader> file = FileReader::Open(path);
    if (!file) return false;
    return ReadSongTag(*file, tag);
}

}  // namespace tavrin
