#include "tags/id3v2_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "base/byte_source.h"
#include "base/text.h"
#include "tags/genre.h"
#include "tags/id3_primitives.h"

namespace tavrin {

namespace {

// Bodies up to this size are read whole in one go; larger ones (pictures,
// embedded lyrics) are walked frame by frame so that the content of frames we
// pass over is never read.
constexpr std::int64_t kWholeReadLimit = 16 * 1024;

// Zero bytes kept after the real bytes of a frame whose content runs past the
// end of the file. The decoders stop at the first NUL, so these decode exactly
// as the longer run of zeros the frame claims would.
constexpr std::int64_t kZeroPad = 16;

// The body of one tag as the frame loop sees it: `length` bytes that start in the
// file at `start`, reading as 0 wherever the file has no bytes. Holds a single
// window of real bytes; positions outside it are fetched on demand.
class TagBody {
  public:
    TagBody(FileReader& file, std::int64_t start, std::int64_t length)
        : file_(file), start_(start), length_(length) {}

    std::int64_t Length() const { return length_; }

    // Reads a small body whole in one go: a single read both fetches it and
    // finds where the file ends, without asking the file for its size.
    // Larger bodies are measured against the file and read frame by frame.
    void Load() {
        if (length_ <= kWholeReadLimit) {
            // Through a fixed buffer, so the window holds no more than the file does.
            std::array<std::uint8_t, kWholeReadLimit> buffer;
            auto n = static_cast<std::size_t>(length_);
            realEnd_ = static_cast<std::int64_t>(file_.ReadAt(start_, std::span(buffer).first(n)));
            window_.assign(buffer.begin(), buffer.begin() + realEnd_);
            window_.resize(static_cast<std::size_t>(std::min(length_, realEnd_ + kZeroPad)), 0);
            return;
        }
        realEnd_ = std::min(length_, std::max<std::int64_t>(0, file_.Size() - start_));
        if (realEnd_ <= kWholeReadLimit) Fill(0, realEnd_ + std::min(kZeroPad, length_ - realEnd_));
    }

    // Tag-wide unsynchronisation (versions 2 and 3) must decode the whole body
    // before any frame can be found. One zero past the real bytes is enough to
    // decode an FF at the very end as the full zero-padded body would.
    void LoadUnsynchronised() {
        realEnd_ = std::min(length_, std::max<std::int64_t>(0, file_.Size() - start_));
        Fill(0, realEnd_ + std::min<std::int64_t>(1, length_ - realEnd_));
        std::size_t removed = RemoveUnsync(window_);
        window_.resize(window_.size() - removed);
        length_ -= static_cast<std::int64_t>(removed);
        // From here on the window holds decoded bytes, not the file's.
        fileBacked_ = false;
        realEnd_ = std::min(static_cast<std::int64_t>(window_.size()), length_);
        window_.resize(static_cast<std::size_t>(std::min(length_, realEnd_ + kZeroPad)), 0);
    }

    // Brings [pos, pos + n) into the window ahead of use, so that the checks
    // made before a frame's content is taken do not cost a read of their own.
    void Prefetch(std::int64_t pos, std::int64_t n) {
        n = std::min(n, RealFrom(pos) + kZeroPad);
        if (n > 0 && fileBacked_ && !Covers(pos, n)) Fill(pos, n);
    }

    // Copies body bytes [pos, pos + out.size()) into out (already zeroed). On a
    // miss the window moves there, with readAhead more bytes for the next access.
    void Peek(std::int64_t pos, std::span<std::uint8_t> out, std::int64_t readAhead = 0) {
        std::int64_t n = static_cast<std::int64_t>(out.size());
        if (!Covers(pos, n) && fileBacked_) Fill(pos, std::min(n + readAhead, RealFrom(pos) + n));
        CopyOut(pos, out);
    }

    // The bytes of a frame's content, writable for unsynchronisation: [pos, pos + n)
    // cut to the bytes the file holds plus kZeroPad zeros.
    std::span<std::uint8_t> Content(std::int64_t pos, std::int64_t n, std::int64_t readAhead) {
        std::int64_t m = std::min(n, RealFrom(pos) + kZeroPad);
        if (m <= 0) return {};
        if (!Covers(pos, m)) {
            if (!fileBacked_) {
                scratch_.assign(static_cast<std::size_t>(m), 0);
                CopyOut(pos, scratch_);
                return scratch_;
            }
            Fill(pos, m + std::min(readAhead, RealFrom(pos)));
        }
        return std::span(window_).subspan(static_cast<std::size_t>(pos - winStart_),
                                          static_cast<std::size_t>(m));
    }

  private:
    std::int64_t RealFrom(std::int64_t pos) const { return pos >= realEnd_ ? 0 : realEnd_ - pos; }

    bool Covers(std::int64_t pos, std::int64_t n) const {
        return pos >= winStart_ && pos + n <= winStart_ + static_cast<std::int64_t>(window_.size());
    }

    // Makes the window [pos, pos + n); never larger than the real bytes from pos
    // plus a small allowance of zeros, whatever the tag claims.
    void Fill(std::int64_t pos, std::int64_t n) {
        winStart_ = pos;
        window_.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, n)), 0);
        if (pos >= realEnd_) return;
        std::int64_t real = std::min(n, realEnd_ - pos);
        file_.ReadAt(start_ + pos, std::span(window_).first(static_cast<std::size_t>(real)));
    }

    void CopyOut(std::int64_t pos, std::span<std::uint8_t> out) const {
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::int64_t at = pos + static_cast<std::int64_t>(i) - winStart_;
            if (at >= 0 && at < static_cast<std::int64_t>(window_.size())) {
                out[i] = window_[static_cast<std::size_t>(at)];
            }
        }
    }

    FileReader& file_;
    std::int64_t start_;
    std::int64_t length_;
    std::int64_t realEnd_ = 0;  // body bytes the file holds
    bool fileBacked_ = true;
    std::vector<std::uint8_t> window_;
    std::int64_t winStart_ = 0;
    std::vector<std::uint8_t> scratch_;
};

enum class Field {
    None,
    Artist,
    Album,
    Title,
    Track,
    YearPrefix,
    Year,
    Genre,
    Comment,
    EncodedBy,
    Url,
    Copyright,
    OriginalArtist,
    Composer,
    Seek,
};

Field FieldFor(std::string_view id) {
    struct Entry {
        std::string_view id;
        Field field;
    };
    static constexpr Entry kTable[] = {
        {"TP1", Field::Artist},     {"TPE1", Field::Artist},        {"TAL", Field::Album},
        {"TALB", Field::Album},     {"TT2", Field::Title},          {"TIT2", Field::Title},
        {"TRK", Field::Track},      {"TRCK", Field::Track},         {"TDRC", Field::YearPrefix},
        {"TYE", Field::Year},       {"TYER", Field::Year},          {"TCO", Field::Genre},
        {"TCON", Field::Genre},     {"COM", Field::Comment},        {"COM ", Field::Comment},
        {"COMM", Field::Comment},   {"TEN", Field::EncodedBy},      {"TENC", Field::EncodedBy},
        {"WXX", Field::Url},        {"WXXX", Field::Url},           {"TCR", Field::Copyright},
        {"TCOP", Field::Copyright}, {"TOA", Field::OriginalArtist}, {"TOPE", Field::OriginalArtist},
        {"TCM", Field::Composer},   {"TCOM", Field::Composer},      {"SEEK", Field::Seek},
    };
    for (const Entry& e : kTable) {
        if (e.id == id) return e.field;
    }
    return Field::None;
}

struct Described {
    std::string description;
    std::string text;
};

// Comments and user URLs: encoding, (language,) a NUL-terminated description,
// then the text. The description is skipped by its length in bytes, so what it
// decodes to (a CR vanishes) cannot shift the text.
Described DecodeDescribed(std::span<const std::uint8_t> c, std::size_t descStart) {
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
    if (end < c.size()) out.text = BytesToText(c.subspan(end), mode, true);
    return out;
}

bool IsMachineComment(const std::string& description) {
    // iTunes keeps loudness, gapless and CD lookup data in comments named iTun...
    return description.rfind("iTun", 0) == 0;
}

struct FrameLoop {
    TagBody& body;
    int version;
    bool tagUnsync;
    std::int64_t footer;
    std::int64_t tagOffset;
    SongTag& tag;
    std::int64_t next = -1;

    void Store(Field field, std::span<const std::uint8_t> content, std::string_view id) {
        switch (field) {
            case Field::Comment: {
                Described d = DecodeDescribed(content, 4);
                if (!IsMachineComment(d.description)) tag.Comment = std::move(d.text);
                return;
            }
            case Field::Seek:
                if (content.size() >= 4) {
                    next = tagOffset + 10 + body.Length() +
                           std::int64_t{DecodeTagSize(content.first<4>(), false)};
                }
                return;
            default:
                break;
        }
        std::string text = DecodeFrameContent(content, id);
        switch (field) {
            case Field::Artist:
                tag.Artist = std::move(text);
                break;
            case Field::Album:
                tag.Album = std::move(text);
                break;
            case Field::Title:
                tag.Title = std::move(text);
                break;
            case Field::Track:
                tag.Track = std::move(text);
                break;
            case Field::YearPrefix:
                tag.Year = std::string(FirstChars(text, 4));
                break;
            case Field::Year:
                tag.Year = std::move(text);
                break;
            case Field::Genre:
                tag.Genre = DecodeGenre(text);
                break;
            case Field::EncodedBy:
                tag.EncodedBy = std::move(text);
                break;
            case Field::Url:
                tag.Url = std::move(text);
                break;
            case Field::Copyright:
                tag.Copyright = std::move(text);
                break;
            case Field::OriginalArtist:
                tag.OriginalArtist = std::move(text);
                break;
            case Field::Composer:
                tag.Composer = std::move(text);
                break;
            default:
                break;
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
            Field field = FieldFor(id);
            if (field != Field::None) Store(field, body.Content(pos, size, 6), id);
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
            std::string_view id(reinterpret_cast<const char*>(h.data()), 4);
            Field field = FieldFor(id);
            if (field != Field::None) body.Prefetch(pos, size + 10);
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
            if (field != Field::None) Store(field, FrameContent(pos, size, h[9]), id);
            pos += size;
        }
    }

    // Applies the frame's format flags; an ignored frame (compressed or
    // encrypted) has empty content.
    std::span<const std::uint8_t> FrameContent(std::int64_t pos, std::int64_t size,
                                               std::uint8_t flags) {
        std::int64_t skip = 0;
        bool ignored = false, unsync = false;
        if (version == 3) {
            ignored = (flags & 0xC0) != 0;
            if (flags & 0x20) skip += 1;
        } else {
            if (flags & 0x40) skip += 1;
            ignored = (flags & 0x0C) != 0;
            unsync = !ignored && ((flags & 0x02) != 0 || tagUnsync);
            if (flags & 0x01) skip += 4;
        }
        if (ignored) return {};
        std::span<std::uint8_t> data = body.Content(pos, size, 10);
        std::int64_t removed = unsync ? static_cast<std::int64_t>(RemoveUnsync(data)) : 0;
        std::int64_t n = static_cast<std::int64_t>(data.size()) - removed - skip;
        if (n <= 0) return {};
        return data.subspan(static_cast<std::size_t>(skip), static_cast<std::size_t>(n));
    }
};

std::int64_t ParseTag(FileReader& file, std::int64_t offset, std::span<const std::uint8_t, 10> h,
                      SongTag& tag) {
    int version = h[3];
    if (version < 2 || version > 4) return -1;
    std::uint8_t flags = h[5];
    std::int64_t length = DecodeTagSize(h.subspan<6, 4>(), true);
    bool tagUnsync = (flags & 0x80) != 0;
    bool extended = version >= 3 && (flags & 0x40) != 0;
    std::int64_t footer = 0;
    if (version == 4 && (flags & 0x10) != 0) {
        footer = 10;
        length += 10;
    }
    TagBody body(file, offset + 10, length);
    if (version <= 3 && tagUnsync) {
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
            pos = DecodeTagSize(sizeBytes, true);
            update = (e[5] & 0x40) != 0;
        }
    }
    if (!update) ClearSongTag(tag);

    FrameLoop loop{body, version, tagUnsync, footer, offset, tag};
    if (version == 2) {
        loop.RunVersion2(pos);
    } else {
        loop.RunVersion3Or4(pos);
    }
    return loop.next;
}

}  // namespace

std::string DecodeFrameContent(std::span<const std::uint8_t> c, std::string_view id) {
    if (c.empty()) return {};
    if (id.substr(0, 1) == "T") return BytesToText(c.subspan(1), c[0], true);
    if (id == "COMM" || id == "COM " || id == "COM") return DecodeDescribed(c, 4).text;
    if (id == "WXXX" || id == "WXX") return DecodeDescribed(c, 1).text;
    if (id == "SEEK") {
        if (c.size() < 4) return {};
        return std::to_string(DecodeTagSize(c.first<4>(), false));
    }
    return {};
}

std::int64_t ParseId3v2Tag(FileReader& file, std::int64_t offset, SongTag& tag) {
    std::array<std::uint8_t, 10> h{};
    file.ReadAt(offset, h);
    return ParseTag(file, offset, h, tag);
}

bool ReadSongTag(FileReader& file, SongTag& tag) {
    bool found = false;
    // A SEEK target always lies at least 10 bytes past the tag that names it,
    // so the chain only moves forward and ends at the end of the file.
    for (std::int64_t offset = 0; offset >= 0;) {
        std::array<std::uint8_t, 10> h{};
        file.ReadAt(offset, h);
        if (!StartsWithId(h, "ID3")) break;
        found = true;
        offset = ParseTag(file, offset, h, tag);
    }
    if (found) return true;
    if (!file.IsRegular()) return false;

    std::int64_t n = file.Size();
    std::int64_t at = n - 10;
    if (n >= 128) {
        std::array<std::uint8_t, 3> v1{};
        file.ReadAt(n - 128, v1);
        if (StartsWithId(v1, "TAG")) at = n - 138;
    }
    at = std::max<std::int64_t>(at, 0);
    std::array<std::uint8_t, 10> f{};
    file.ReadAt(at, f);
    if (!StartsWithId(f, "3DI")) return false;
    std::int64_t start =
        at - DecodeTagSize(std::span<const std::uint8_t>(f).subspan<6, 4>(), true) - 10;
    if (start < 0) return false;
    ParseId3v2Tag(file, start, tag);
    return true;
}

bool ReadSongTag(const std::string& path, SongTag& tag) {
    std::optional<FileReader> file = FileReader::Open(path);
    if (!file) return false;
    return ReadSongTag(*file, tag);
}

}  // namespace tavrin
