#include "ipod/itunes_db.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <span>

#include "base/text.h"

#ifdef TAVRIN_HAVE_ZLIB
#include <zlib.h>
#endif

namespace tavrin {

namespace {

// The whole database is read at once: tens of thousands of small records
// read one by one would cost a system call each, and the file is a few
// megabytes even on a full iPod. Anything far larger is not a database.
constexpr std::int64_t kLargestDatabase = 512LL * 1024 * 1024;

// Every record starts with its kind, its header length and a third word: the
// length with children for most, the number of children for list records.
constexpr std::size_t kRecordStart = 12;

// A string mhod keeps its text after four words that follow the header.
constexpr std::size_t kStringAt = 40;

// A database compresses about eightfold (its headers are mostly zeros, its
// texts UTF-16); a stream that inflates past this many times its size, plus a
// floor for tiny ones, is not a database but a bomb.
constexpr std::size_t kLargestInflation = 128;
constexpr std::size_t kInflationFloor = 1024 * 1024;

Error Damaged(std::string why) {
    return Error(ErrorCode::DatabaseDamaged, {}, std::move(why));
}

using Bytes = std::span<const std::uint8_t>;

std::uint32_t U32(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Record {
    std::size_t at = 0;
    std::uint32_t kind = 0;  // the four letters as a little-endian word
    bool list = false;
    std::size_t headerLength = 0;
    std::uint32_t third = 0;  // total length, or child count for list records

    // A word of the header; fields that an older, shorter header lacks read as 0.
    std::uint32_t Field(Bytes b, std::size_t offset) const {
        return offset + 4 <= headerLength ? U32(b, at + offset) : 0;
    }
    std::int32_t IntField(Bytes b, std::size_t offset) const {
        return static_cast<std::int32_t>(Field(b, offset));
    }
};

constexpr std::uint32_t Kind(const char (&name)[5]) {
    return static_cast<std::uint32_t>(name[0]) | static_cast<std::uint32_t>(name[1]) << 8 |
           static_cast<std::uint32_t>(name[2]) << 16 | static_cast<std::uint32_t>(name[3]) << 24;
}

// The kind for a message: its letters, when it has only letters.
std::string KindName(Bytes b, std::size_t at) {
    std::string_view kind(reinterpret_cast<const char*>(b.data() + at), 4);
    bool letters = std::all_of(kind.begin(), kind.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    return letters ? "an " + std::string(kind) : "an unknown";
}

bool IsList(std::uint32_t kind) {
    return kind == Kind("mhlt") || kind == Kind("mhlp") || kind == Kind("mhla");
}

// Reads the record at `at` into r; false when it does not lie wholly before
// `end` (RecordProblem then says why). A list record spans only its header:
// its children follow it as siblings within the data set.
bool RecordAt(Bytes b, std::size_t at, std::size_t end, Record& r) {
    if (end - at < kRecordStart) return false;
    r.at = at;
    r.kind = U32(b, at);
    r.list = IsList(r.kind);
    r.headerLength = U32(b, at + 4);
    r.third = U32(b, at + 8);
    if (r.headerLength < kRecordStart || r.headerLength > end - at) return false;
    return r.list || (r.third >= r.headerLength && r.third <= end - at);
}

Error RecordProblem(Bytes b, std::size_t at, std::size_t end) {
    if (end - at < kRecordStart) return Damaged("a record is cut off");
    std::size_t headerLength = U32(b, at + 4);
    if (headerLength < kRecordStart || headerLength > end - at)
        return Damaged(KindName(b, at) + " header has an impossible length");
    return Damaged(KindName(b, at) + " record has an impossible length");
}

std::size_t Span(const Record& r) {
    return r.list ? r.headerLength : r.third;
}

// UTF-16LE text as UTF-8, written straight into `out` at its exact size: a
// full iPod holds some hundred thousand strings, most of them ASCII and short
// enough to stay inside the string object.
void Utf16LeToUtf8(Bytes text, std::string& out) {
    auto unitAt = [&text](std::size_t i) -> char32_t { return text[i] | text[i + 1] << 8; };
    std::size_t units = text.size() / 2;
    // ASCII when no unit has a bit above the lowest seven, tried four units at a time.
    std::uint64_t seen = 0;
    std::size_t i = 0;
    constexpr bool kLittle = std::endian::native == std::endian::little;
    if constexpr (kLittle) {
        for (; i + 4 <= units; i += 4) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + 2 * i, 8);
            seen |= word;
        }
    }
    for (; i < units; ++i) seen |= unitAt(2 * i);
    if ((seen & 0xFF80FF80FF80FF80ULL) == 0) {
        out.resize(units);
        for (i = 0; i < units; ++i) out[i] = static_cast<char>(text[2 * i]);
        return;
    }
    std::size_t size = 0;
    for (i = 0; i < units; ++i) {
        char32_t u = unitAt(2 * i);
        size += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;  // a pair: 3 for each half, 4 when joined
    }
    out.resize(size);
    char* p = out.data();
    auto put = [&p](char32_t v) { *p++ = static_cast<char>(v); };
    for (i = 0; i < units; ++i) {
        char32_t cp = unitAt(2 * i);
        if (cp < 0x80) {
            put(cp);
            continue;
        }
        if (cp >= 0xD800 && cp < 0xE000) {
            char32_t low = i + 1 < units ? unitAt(2 * i + 2) : 0;
            if (cp < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                cp = kReplacementChar;
            }
        }
        if (cp < 0x800) {
            put(0xC0 | cp >> 6);
        } else if (cp < 0x10000) {
            put(0xE0 | cp >> 12);
            put(0x80 | (cp >> 6 & 0x3F));
        } else {
            put(0xF0 | cp >> 18);
            put(0x80 | (cp >> 12 & 0x3F));
            put(0x80 | (cp >> 6 & 0x3F));
        }
        put(0x80 | (cp & 0x3F));
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// The text of a string mhod: UTF-16LE, or UTF-8 where the encoding word is 2.
Status ReadString(Bytes b, const Record& mhod, std::string& out) {
    if (mhod.third < kStringAt) return Damaged("a string mhod is too short");
    std::uint32_t encoding = U32(b, mhod.at + 24);
    std::uint32_t length = U32(b, mhod.at + 28);
    if (length > mhod.third - kStringAt) return Damaged("a string runs past its mhod");
    Bytes text = b.subspan(mhod.at + kStringAt, length);
    if (encoding == 2)
        out.assign(text.begin(), text.end());
    else
        Utf16LeToUtf8(text, out);
    return Ok();
}

std::string* TrackString(DbTrack& t, std::uint32_t type) {
    switch (type) {
        case 1:
            return &t.Title;
        case 2:
            return &t.Location;
        case 3:
            return &t.Album;
        case 4:
            return &t.Artist;
        case 5:
            return &t.Genre;
        case 6:
            return &t.FileType;
        case 8:
            return &t.Comment;
        case 12:
            return &t.Composer;
        default:
            return nullptr;
    }
}

Status ReadTrack(Bytes b, const Record& mhit, DbTrack& t) {
    t.Id = mhit.Field(b, 16);
    t.LengthMs = mhit.IntField(b, 40);
    t.TrackNumber = mhit.IntField(b, 44);
    t.TrackCount = mhit.IntField(b, 48);
    t.Year = mhit.IntField(b, 52);
    t.Bitrate = mhit.IntField(b, 56);
    t.SampleRate = static_cast<std::int32_t>(mhit.Field(b, 60) >> 16);
    std::size_t end = mhit.at + mhit.third;
    for (std::size_t at = mhit.at + mhit.headerLength; at < end;) {
        Record child;
        if (!RecordAt(b, at, end, child)) return RecordProblem(b, at, end);
        if (child.kind == Kind("mhod") && child.third >= 16) {
            if (std::string* field = TrackString(t, U32(b, at + 12))) {
                if (auto read = ReadString(b, child, *field); !read) return read;
            }
        }
        at += Span(child);
    }
    return Ok();
}

Status ReadPlaylist(Bytes b, const Record& mhyp, DbPlaylist& p) {
    p.Master = mhyp.headerLength > 20 && b[mhyp.at + 20] != 0;
    std::size_t end = mhyp.at + mhyp.third;
    // An mhip's own mhods lie inside it in newer databases and after it in
    // older ones; walking every record in the playlist reads both.
    for (std::size_t at = mhyp.at + mhyp.headerLength; at < end;) {
        Record child;
        if (!RecordAt(b, at, end, child)) return RecordProblem(b, at, end);
        if (child.kind == Kind("mhip")) {
            if (child.headerLength < 28) return Damaged("an mhip header is too short");
            p.TrackIds.push_back(child.Field(b, 24));
        } else if (child.kind == Kind("mhod") && child.third >= 16 && U32(b, at + 12) == 1) {
            if (auto read = ReadString(b, child, p.Name); !read) return read;
        }
        at += Span(child);
    }
    return Ok();
}

// The records of one data set, in a flat walk: list headers are stepped over
// and their children met in turn, so that no depth comes from the file. Songs
// and playlists are filled in place; a failure discards the whole result.
Status ReadDataSet(Bytes b, const Record& mhsd, ITunesDb& db) {
    std::uint32_t type = mhsd.Field(b, 12);
    if (type != 1 && type != 2) return Ok();
    std::size_t end = mhsd.at + mhsd.third;
    if (type == 1) {
        // Room for the songs that are there, counted by a walk over their
        // records (a count in the file is not trusted), spares moving them all
        // as the list grows. A walk that stops early is reported below.
        std::size_t songs = db.Tracks.size();
        Record r;
        for (std::size_t at = mhsd.at + mhsd.headerLength; at < end && RecordAt(b, at, end, r);
             at += Span(r))
            songs += r.kind == Kind("mhit");
        db.Tracks.reserve(songs);
    }
    for (std::size_t at = mhsd.at + mhsd.headerLength; at < end;) {
        Record r;
        if (!RecordAt(b, at, end, r)) return RecordProblem(b, at, end);
        if (type == 1 && r.kind == Kind("mhit")) {
            if (auto read = ReadTrack(b, r, db.Tracks.emplace_back()); !read) return read;
        } else if (type == 2 && r.kind == Kind("mhyp")) {
            if (auto read = ReadPlaylist(b, r, db.Playlists.emplace_back()); !read) return read;
        }
        at += Span(r);
    }
    return Ok();
}

// An iTunesCDB keeps the mhbd header as it is and compresses the data sets
// that follow it into one zlib stream. Its name tells it apart on the iPod;
// here the stream's own two-byte header does, where a data set would start.
bool IsCompressed(Bytes b, const Record& mhbd) {
    std::size_t at = mhbd.headerLength;
    if (mhbd.third < at + 2) return false;
    unsigned cmf = b[at], flg = b[at + 1];
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf << 8 | flg) % 31 == 0;
}

#ifdef TAVRIN_HAVE_ZLIB
// The header as it is, then the data sets inflated from what follows it, so
// that the result reads as a plain iTunesDB.
Result<std::vector<std::uint8_t>> Inflate(Bytes b, std::size_t headerLength, std::size_t end) {
    Bytes packed = b.subspan(headerLength, end - headerLength);
    std::size_t limit = std::min<std::size_t>(packed.size() * kLargestInflation + kInflationFloor,
                                              static_cast<std::size_t>(kLargestDatabase));
    std::vector<std::uint8_t> out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(headerLength));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Error(ErrorCode::DatabaseCompressed);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        std::size_t have = out.size();
        std::size_t room = std::min<std::size_t>(std::max<std::size_t>(have, 64 * 1024),
                                                 headerLength + limit - have);
        if (room == 0) break;
        out.reserve(have + room);  // no more than asked: the limit bounds every allocation
        out.resize(have + room);
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(have + room - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return Damaged("its compressed data is cut off or corrupt");
    return out;
}
#endif

Result<ITunesDb> ReadBytes(Bytes b) {
    if (b.size() < kRecordStart || std::memcmp(b.data(), "mhbd", 4) != 0)
        return Error(ErrorCode::DatabaseNotRecognised);
    Record mhbd;
    if (!RecordAt(b, 0, b.size(), mhbd)) return RecordProblem(b, 0, b.size());
    ITunesDb db;
    std::size_t end = mhbd.third;
    for (std::size_t at = mhbd.headerLength; at < end;) {
        Record r;
        if (!RecordAt(b, at, end, r)) return RecordProblem(b, at, end);
        if (r.kind == Kind("mhsd")) {
            if (auto read = ReadDataSet(b, r, db); !read) return read.error();
        }
        at += Span(r);
    }
    return db;
}

}  // namespace

Result<ITunesDb> ReadITunesDb(ByteSource& source) {
    std::int64_t size = source.Size();
    if (size > kLargestDatabase) return Damaged("it is far too large");
    // Not zero-filled first: the read covers it, and only what it delivered is used.
    std::size_t capacity = static_cast<std::size_t>(size < 0 ? 0 : size);
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[capacity]);
    Bytes b(bytes.get(), source.ReadAt(0, std::span(bytes.get(), capacity)));
    if (b.size() < kRecordStart || std::memcmp(b.data(), "mhbd", 4) != 0)
        return Error(ErrorCode::DatabaseNotRecognised);
    Record mhbd;
    if (!RecordAt(b, 0, b.size(), mhbd)) return RecordProblem(b, 0, b.size());
    if (IsCompressed(b, mhbd)) {
#ifdef TAVRIN_HAVE_ZLIB
        auto inflated = Inflate(b, mhbd.headerLength, mhbd.third);
        if (!inflated) return inflated.error();
        auto& plain = *inflated;
        std::uint32_t total = static_cast<std::uint32_t>(plain.size());
        for (int i = 0; i < 4; ++i) plain[8 + i] = static_cast<std::uint8_t>(total >> (8 * i));
        return ReadBytes(plain);
#else
        return Error(ErrorCode::DatabaseCompressed);
#endif
    }
    return ReadBytes(b);
}

std::string SongPathOfLocation(std::string_view location) {
    if (location.empty() || location[0] != ':') return {};
    std::string path;
    int parts = 0;
    for (std::size_t at = 1; at <= location.size();) {
        std::size_t colon = location.find(':', at);
        if (colon == std::string_view::npos) colon = location.size();
        std::string_view part = location.substr(at, colon - at);
        if (part.empty() || part.find_first_of(std::string_view("/\\\0", 3)) != part.npos ||
            part.find_first_not_of(". ") == part.npos)
            return {};
        if (parts == 0 && FoldCase(part) != "ipod_control") return {};
        if (parts > 0) path += '/';
        path += part;
        ++parts;
        at = colon + 1;
    }
    return parts >= 3 ? path : std::string();
}

}  // namespace tavrin
