#include "ipod/itunes_db.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>

#include "base/text.h"
#include "base/utf8_path.h"

#if defined(TAVRIN_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#elif defined(TAVRIN_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace tavrin {

namespace {

// Anything far larger than a full iPod's database (a few megabytes) is not one.
constexpr std::int64_t kLargestDatabase = 512LL * 1024 * 1024;

// The file is read front to back in pieces of this size, each walked while it
// is still in the cache: tens of thousands of small records read one by one
// would cost a system call each, and the whole file read at once would be
// long gone from the cache by the time the walk reached its end.
constexpr std::size_t kPiece = 256 * 1024;

// Every record starts with its kind, its header length and a third word: the
// length with children for most, the number of children for list records.
constexpr std::size_t kRecordStart = 12;

// A string mhod keeps its text after four words that follow the header.
constexpr std::size_t kStringAt = 40;

// The shortest mhip header that holds the track's id.
constexpr std::size_t kMhipHeader = 28;

// A database compresses about twelvefold (its headers are mostly zeros, its
// texts UTF-16); a stream that inflates past this many times its size, plus a
// floor for tiny ones, is not a database but a bomb, and is refused before it
// costs more memory than that.
constexpr std::size_t kLargestInflation = 32;
constexpr std::size_t kUsualInflation = 16;
constexpr std::size_t kInflationFloor = 1024 * 1024;

Error Damaged(std::string why) {
    return Error(IpodError::DatabaseDamaged, {}, std::move(why));
}

Error CutOff() {
    return Damaged("a record is cut off");
}

using Bytes = std::span<const std::uint8_t>;

std::uint32_t U32(Bytes b, std::size_t at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    } else {
        return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
               static_cast<std::uint32_t>(b[at + 2]) << 16 |
               static_cast<std::uint32_t>(b[at + 3]) << 24;
    }
}

// The bytes of the database, handed out front to back. A span handed out stays
// valid until the next Get; the walk never goes back, so what lies before the
// bytes asked for may be dropped.
class Window {
  public:
    Window(ByteSource& source, std::size_t size) : source_(&source), size_(size) {}
    explicit Window(Bytes whole) : whole_(whole), size_(whole.size()) {}

    // The bytes the file claims to hold (fewer once it turned out shorter).
    std::size_t Size() const { return size_; }

    // The n bytes at `at`, or none when the file ends before their end.
    Bytes Get(std::size_t at, std::size_t n) {
        if (n > size_ || at > size_ - n) return {};
        if (!source_) return whole_.subspan(at, n);
        if (at >= base_ && n <= have_ && at - base_ <= have_ - n)
            return Bytes(piece_.get() + (at - base_), n);
        return Fill(at, n);
    }

  private:
    // Keeps what is already here from `at` on and reads a piece after it: a
    // record that straddles two pieces is read once all the same. A piece grows
    // only for a record larger than it, and never past the file.
    Bytes Fill(std::size_t at, std::size_t n) {
        std::size_t kept = 0;
        if (at >= base_ && at - base_ < have_) {
            kept = have_ - (at - base_);
            std::memmove(piece_.get(), piece_.get() + (at - base_), kept);
        }
        base_ = at;
        have_ = kept;
        std::size_t want = std::min(std::max(n, kPiece), size_ - at);
        if (want > capacity_) {
            auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(want);
            if (kept) std::memcpy(larger.get(), piece_.get(), kept);
            piece_ = std::move(larger);
            capacity_ = want;
        }
        have_ += source_->ReadAt(static_cast<std::int64_t>(at + kept),
                                 std::span(piece_.get() + kept, want - kept));
        if (have_ < want) size_ = base_ + have_;  // the file ended early
        if (have_ < n) return {};
        return Bytes(piece_.get(), n);
    }

    ByteSource* source_ = nullptr;
    Bytes whole_;
    std::size_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> piece_;
    std::size_t capacity_ = 0;
    std::size_t base_ = 0;  // where in the file piece_ starts
    std::size_t have_ = 0;  // bytes of piece_ read
};

struct Record {
    std::size_t at = 0;
    std::uint32_t kind = 0;  // the four letters as a little-endian word
    bool list = false;
    std::size_t headerLength = 0;
    std::uint32_t third = 0;  // total length, or child count for list records

    // A word of the header in b, the bytes from the record's start on; fields
    // that an older, shorter header lacks read as 0.
    std::uint32_t Field(Bytes b, std::size_t offset) const {
        return offset + 4 <= headerLength ? U32(b, offset) : 0;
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

// Reads the record at `at` of b into r; false when it does not lie wholly
// before `end` (RecordProblem then says why). Only its first words are read
// from b. A list record spans only its header: its children follow it as
// siblings within the data set.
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
    if (end - at < kRecordStart) return CutOff();
    std::size_t headerLength = U32(b, at + 4);
    if (headerLength < kRecordStart || headerLength > end - at)
        return Damaged(KindName(b, at) + " header has an impossible length");
    return Damaged(KindName(b, at) + " record has an impossible length");
}

std::size_t Span(const Record& r) {
    return r.list ? r.headerLength : r.third;
}

// The record at `at` of the window, checked as RecordAt checks it; r.at is
// where it starts in the file.
Status NextRecord(Window& w, std::size_t at, std::size_t end, Record& r) {
    if (end - at < kRecordStart) return CutOff();
    Bytes start = w.Get(at, kRecordStart);
    if (start.empty()) return CutOff();
    if (!RecordAt(start, 0, end - at, r)) return RecordProblem(start, 0, end - at);
    r.at = at;
    return Ok();
}

// UTF-8 text as stored, with each malformed byte run made one U+FFFD as
// Utf16ToUtf8 does for UTF-16: a name reaches file names and playlists as it is.
// Most texts are well formed, and those are copied in one piece.
void AssignUtf8(Bytes text, DbText& out) {
    std::string_view s(reinterpret_cast<const char*>(text.data()), text.size());
    const auto malformed = [&s](std::size_t i, std::size_t n, char32_t cp) {
        // A stored U+FFFD is the one three-byte run that decodes to it.
        return cp == kReplacementChar && !(n == 3 && static_cast<unsigned char>(s[i]) == 0xEF);
    };
    std::size_t good = 0;
    char32_t cp = 0;
    while (good < s.size()) {
        if (static_cast<unsigned char>(s[good]) < 0x80) {
            ++good;
            continue;
        }
        std::size_t n = NextChar(s, good, cp);
        if (malformed(good, n, cp)) break;
        good += n;
    }
    out.assign(s.substr(0, good));
    for (std::size_t i = good; i < s.size();) {
        std::size_t n = NextChar(s, i, cp);
        if (malformed(i, n, cp))
            out.append("\xEF\xBF\xBD");
        else
            out.append(s.substr(i, n));
        i += n;
    }
}

// The text of a string mhod: UTF-16LE, or UTF-8 where the encoding word is 2.
Status ReadString(Bytes b, const Record& mhod, DbText& out) {
    if (mhod.third < kStringAt) return Damaged("a string mhod is too short");
    std::uint32_t encoding = U32(b, mhod.at + 24);
    std::uint32_t length = U32(b, mhod.at + 28);
    if (length > mhod.third - kStringAt) return Damaged("a string runs past its mhod");
    Bytes text = b.subspan(mhod.at + kStringAt, length);
    if (encoding == 2)
        AssignUtf8(text, out);
    else
        Utf16ToUtf8(text, ByteOrder::Little, out);
    return Ok();
}

DbText* TrackString(DbTrack& t, std::uint32_t type) {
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
        case 22:
            return &t.AlbumArtist;
        case 12:
            return &t.Composer;
        default:
            return nullptr;
    }
}

// A song from its whole mhit, m: the header and the records inside it.
Status ReadTrack(Bytes m, const Record& mhit, DbTrack& t) {
    t.Id = mhit.Field(m, 16);
    t.LengthMs = mhit.IntField(m, 40);
    t.TrackNumber = mhit.IntField(m, 44);
    t.TrackCount = mhit.IntField(m, 48);
    t.Year = mhit.IntField(m, 52);
    t.DiscNumber = mhit.IntField(m, 92);
    t.DiscCount = mhit.IntField(m, 96);
    t.Bitrate = mhit.IntField(m, 56);
    t.SampleRate = static_cast<std::int32_t>(mhit.Field(m, 60) >> 16);
    const std::uint32_t flags = mhit.Field(m, 28);  // two types, compilation, rating
    t.Compilation = (flags >> 16 & 0xFF) != 0;
    t.Rating = static_cast<std::int32_t>(std::min<std::uint32_t>(flags >> 24, 100) / 20);
    t.PlayCount = mhit.Field(m, 80);
    t.LastPlayed = UnixTimeOfMacTime(mhit.Field(m, 88));
    t.DateAdded = UnixTimeOfMacTime(mhit.Field(m, 104));
    t.DbId = static_cast<std::uint64_t>(mhit.Field(m, 116)) << 32 | mhit.Field(m, 112);
    t.SkipCount = mhit.Field(m, 156);
    t.LastSkipped = UnixTimeOfMacTime(mhit.Field(m, 160));
    t.MediaKind = mhit.Field(m, 208);
    t.ArtworkId = mhit.Field(m, 352);
    for (std::size_t at = mhit.headerLength; at < m.size();) {
        Record child;
        if (!RecordAt(m, at, m.size(), child)) return RecordProblem(m, at, m.size());
        if (child.kind == Kind("mhod") && child.third >= 16) {
            if (DbText* field = TrackString(t, U32(m, at + 12))) {
                if (auto read = ReadString(m, child, *field); !read) return read;
            }
        }
        at += Span(child);
    }
    return Ok();
}

// A playlist, record by record: the master playlist holds an item for every
// song, far more than one piece of the window.
Status ReadPlaylist(Window& w, const Record& mhyp, DbPlaylist& p) {
    Bytes header = w.Get(mhyp.at, mhyp.headerLength);
    if (header.empty()) return CutOff();
    p.Master = mhyp.headerLength > 20 && header[20] != 0;
    // Room for the items the header counts, as many as the playlist can hold.
    p.TrackIds.reserve(std::min<std::size_t>(mhyp.Field(header, 16),
                                             (mhyp.third - mhyp.headerLength) / kMhipHeader));
    std::size_t end = mhyp.at + mhyp.third;
    // An mhip's own mhods lie inside it in newer databases and after it in
    // older ones; walking every record in the playlist reads both.
    for (std::size_t at = mhyp.at + mhyp.headerLength; at < end;) {
        Record child;
        if (auto next = NextRecord(w, at, end, child); !next) return next;
        if (child.kind == Kind("mhip")) {
            if (child.headerLength < kMhipHeader) return Damaged("an mhip header is too short");
            Bytes item = w.Get(at, kMhipHeader);
            if (item.empty()) return CutOff();
            p.TrackIds.push_back(U32(item, 24));
        } else if (child.kind == Kind("mhod") && child.third >= 16) {
            Bytes mhod = w.Get(at, child.third);
            if (mhod.empty()) return CutOff();
            child.at = 0;
            if (U32(mhod, 12) == 1) {
                if (auto read = ReadString(mhod, child, p.Name); !read) return read;
            }
        }
        at += Span(child);
    }
    return Ok();
}

// The records of one data set, in a flat walk: list headers are stepped over
// and their children met in turn, so that no depth comes from the file. Songs
// and playlists are filled in place; a failure discards the whole result.
Status ReadDataSet(Window& w, const Record& mhsd, ITunesDb& db) {
    Bytes header = w.Get(mhsd.at, mhsd.headerLength);
    if (header.empty()) return CutOff();
    std::uint32_t type = mhsd.Field(header, 12);
    if (type != 1 && type != 2) return Ok();
    std::size_t end = mhsd.at + mhsd.third;
    for (std::size_t at = mhsd.at + mhsd.headerLength; at < end;) {
        Record r;
        if (auto next = NextRecord(w, at, end, r); !next) return next;
        if (type == 1 && r.kind == Kind("mhlt")) {
            // Room for the songs the list counts, but for no more than the rest
            // of the set could hold were each song as large as its entry here:
            // a count in the file never asks for more memory than the file takes.
            db.Tracks.reserve(db.Tracks.size() +
                              std::min<std::size_t>(r.third, (end - at) / sizeof(DbTrack)));
        } else if (type == 1 && r.kind == Kind("mhit")) {
            Bytes mhit = w.Get(at, r.third);
            if (mhit.empty()) return CutOff();
            Record local = r;
            local.at = 0;
            if (auto read = ReadTrack(mhit, local, db.Tracks.emplace_back(db.Texts.get())); !read)
                return read;
        } else if (type == 2 && r.kind == Kind("mhyp")) {
            if (auto read = ReadPlaylist(w, r, db.Playlists.emplace_back(db.Texts.get())); !read)
                return read;
        }
        at += Span(r);
    }
    return Ok();
}

// An iTunesCDB keeps the mhbd header as it is and compresses the data sets
// that follow it into one zlib stream. Its name tells it apart on the iPod;
// here the stream's own two-byte header does, where a data set would start.
bool IsCompressed(Bytes start) {
    unsigned cmf = start[0], flg = start[1];
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf << 8 | flg) % 31 == 0;
}

#if defined(TAVRIN_HAVE_LIBDEFLATE) || defined(TAVRIN_HAVE_ZLIB)
// Bytes from malloc, so that growing them is a realloc: a large block is then
// remapped in place rather than copied, and memory never holds the old size
// and the new at once.
struct FreeBytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
struct Inflated {
    std::unique_ptr<std::uint8_t, FreeBytes> bytes;
    std::size_t size = 0;
};

// The room a database inflates into, the header included: at most the limit
// past which it is a bomb, and first what a database usually inflates to.
struct InflationRoom {
    std::size_t limit, usual;
};
InflationRoom RoomToInflate(std::size_t headerLength, std::size_t packed) {
    const std::size_t limit =
        headerLength + std::min<std::size_t>(packed * kLargestInflation + kInflationFloor,
                                             static_cast<std::size_t>(kLargestDatabase));
    return {limit, std::min(limit, headerLength + packed * kUsualInflation + kInflationFloor)};
}

// The header as it is, then the data sets inflated from what follows it, so
// that the result reads as a plain iTunesDB.
#ifdef TAVRIN_HAVE_LIBDEFLATE
// libdeflate inflates a whole stream at once, several times as fast as zlib,
// into room given beforehand: room for what a database of this size usually
// inflates to, else twice that, up to the limit past which it is a bomb.
Result<Inflated> Inflate(Bytes b, std::size_t headerLength, std::size_t end) {
    Bytes packed = b.subspan(headerLength, end - headerLength);
    const auto [limit, usual] = RoomToInflate(headerLength, packed.size());
    std::size_t capacity = usual;
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater) return Error(IpodError::DatabaseCompressed);
    Inflated out;
    for (;;) {
        auto* grown = static_cast<std::uint8_t*>(std::realloc(out.bytes.get(), capacity));
        if (!grown) return Damaged("it is too large to inflate here");
        (void)out.bytes.release();
        out.bytes.reset(grown);
        std::memcpy(out.bytes.get(), b.data(), headerLength);
        std::size_t in = 0, made = 0;
        const libdeflate_result rc = libdeflate_zlib_decompress_ex(
            inflater.get(), packed.data(), packed.size(), out.bytes.get() + headerLength,
            capacity - headerLength, &in, &made);
        if (rc == LIBDEFLATE_SUCCESS) {
            out.size = headerLength + made;
            break;
        }
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE)
            return Damaged("its compressed data is cut off or corrupt");
        if (capacity == limit)
            return Damaged("its compressed data inflates past any database's size");
        capacity = std::min(limit, capacity * 2);
    }
    // What was set aside but not filled goes back.
    if (auto* trimmed = static_cast<std::uint8_t*>(std::realloc(out.bytes.get(), out.size))) {
        (void)out.bytes.release();
        out.bytes.reset(trimmed);
    }
    return out;
}
#elif defined(TAVRIN_HAVE_ZLIB)
Result<Inflated> Inflate(Bytes b, std::size_t headerLength, std::size_t end) {
    Bytes packed = b.subspan(headerLength, end - headerLength);
    // Room at first for what a database of this size usually inflates to, then
    // a quarter more at a time: a bomb is refused with no more memory than the
    // limit, and a real database is seldom moved.
    const auto [limit, usual] = RoomToInflate(headerLength, packed.size());
    std::size_t capacity = usual;
    Inflated out;
    out.bytes.reset(static_cast<std::uint8_t*>(std::malloc(capacity)));
    if (!out.bytes) return Damaged("it is too large to inflate here");
    std::memcpy(out.bytes.get(), b.data(), headerLength);
    out.size = headerLength;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Error(IpodError::DatabaseCompressed);
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    bool tooLarge = false;
    while (rc == Z_OK) {
        if (out.size == capacity) {
            if (capacity == limit) {
                tooLarge = true;
                break;
            }
            std::size_t larger = std::min(limit, capacity + capacity / 4);
            auto* grown = static_cast<std::uint8_t*>(std::realloc(out.bytes.get(), larger));
            if (!grown) {
                tooLarge = true;
                break;
            }
            (void)out.bytes.release();
            out.bytes.reset(grown);
            capacity = larger;
        }
        z.next_out = out.bytes.get() + out.size;
        z.avail_out = static_cast<uInt>(capacity - out.size);
        rc = inflate(&z, Z_NO_FLUSH);
        out.size = capacity - z.avail_out;
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (tooLarge) return Damaged("its compressed data inflates past any database's size");
    if (rc != Z_STREAM_END) return Damaged("its compressed data is cut off or corrupt");
    // What was set aside but not filled goes back.
    if (auto* trimmed = static_cast<std::uint8_t*>(std::realloc(out.bytes.get(), out.size))) {
        (void)out.bytes.release();
        out.bytes.reset(trimmed);
    }
    return out;
}
#endif
#endif

// The database in w from its first byte; `inflated` when w holds what a
// compressed one inflated to.
Result<ITunesDb> ReadDatabase(Window& w, bool inflated) {
    Bytes start = w.Get(0, kRecordStart);
    if (start.empty() || std::memcmp(start.data(), "mhbd", 4) != 0)
        return Error(IpodError::DatabaseNotRecognised);
    Record mhbd;
    if (!RecordAt(start, 0, w.Size(), mhbd)) return RecordProblem(start, 0, w.Size());
    if (!inflated && mhbd.third >= mhbd.headerLength + 2) {
        // Asked for from the start, header and all, so that a compressed
        // database is then read on from there, never from the start again.
        Bytes head = w.Get(0, mhbd.headerLength + 2);
        if (head.empty()) return CutOff();
        if (IsCompressed(head.subspan(mhbd.headerLength))) {
#if defined(TAVRIN_HAVE_LIBDEFLATE) || defined(TAVRIN_HAVE_ZLIB)
            Bytes whole = w.Get(0, mhbd.third);
            if (whole.empty()) return CutOff();
            auto plain = Inflate(whole, mhbd.headerLength, mhbd.third);
            if (!plain) return plain.error();
            std::uint8_t* inflated = (*plain).bytes.get();
            std::uint32_t total = static_cast<std::uint32_t>((*plain).size);
            for (int i = 0; i < 4; ++i)
                inflated[8 + i] = static_cast<std::uint8_t>(total >> (8 * i));
            Window inflatedWindow{Bytes(inflated, (*plain).size)};
            return ReadDatabase(inflatedWindow, true);
#else
            return Error(IpodError::DatabaseCompressed);
#endif
        }
    }
    ITunesDb db;
    std::size_t end = mhbd.third;
    for (std::size_t at = mhbd.headerLength; at < end;) {
        Record r;
        if (auto next = NextRecord(w, at, end, r); !next) return next.error();
        if (r.kind == Kind("mhsd")) {
            if (auto read = ReadDataSet(w, r, db); !read) return read.error();
        }
        at += Span(r);
    }
    return db;
}

}  // namespace

Result<ITunesDb> ReadITunesDb(ByteSource& source) {
    std::int64_t size = source.Size();
    if (size > kLargestDatabase) return Damaged("it is far too large");
    Window w(source, static_cast<std::size_t>(size < 0 ? 0 : size));
    return ReadDatabase(w, false);
}

std::int64_t UnixTimeOfMacTime(std::uint32_t macTime) {
    constexpr std::int64_t kMacEpoch = 2082844800;  // 1904-01-01 to 1970-01-01
    return macTime == 0 ? 0 : static_cast<std::int64_t>(macTime) - kMacEpoch;
}

namespace {

// The files beside the database that hold an entry per song ("Play Counts",
// the On-The-Go playlists): a header of their kind, its length, each entry's
// length and their count, then the entries. Longer headers and entries than
// the shortest known are read past, as the database's records are. A count
// the file cannot hold is refused before anything is allocated for it;
// begin(count) is told the count, and each(entry) is handed the entries in
// turn, read a block at a time.
template <typename Begin, typename Each>
Status ReadEntries(ByteSource& source, const char (&kind)[5], std::size_t shortestHeader,
                   std::size_t shortestEntry, std::string_view what, Begin begin, Each each) {
    constexpr std::size_t kFields = 16;
    std::uint8_t header[kFields];
    const std::size_t got = source.ReadAt(0, header);
    if (got < 4 || std::memcmp(header, kind, 4) != 0)
        return Error(IpodError::DatabaseNotRecognised, {}, "not " + std::string(what));
    if (got < kFields) return CutOff();
    const Bytes fields(header, kFields);
    const std::uint64_t headerLength = U32(fields, 4), entryLength = U32(fields, 8);
    const std::uint32_t count = U32(fields, 12);
    if (headerLength < shortestHeader || entryLength < shortestEntry)
        return Damaged("its header or entries are shorter than any " + std::string(what) + "'s");
    const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(source.Size(), 0));
    if (headerLength > size || count > (size - headerLength) / entryLength) return CutOff();
    begin(count);
    constexpr std::uint64_t kBlock = 64 * 1024;
    const std::uint64_t perBlock = std::max<std::uint64_t>(1, kBlock / entryLength);
    std::vector<std::uint8_t> block(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, perBlock) * entryLength));
    for (std::uint64_t at = headerLength, left = count; left > 0;) {
        const std::uint64_t n = std::min(left, perBlock);
        const std::size_t want = static_cast<std::size_t>(n * entryLength);
        if (source.ReadAt(static_cast<std::int64_t>(at), std::span(block.data(), want)) < want)
            return CutOff();
        for (std::uint64_t i = 0; i < n; ++i)
            each(Bytes(block.data() + i * entryLength, static_cast<std::size_t>(entryLength)));
        at += want;
        left -= n;
    }
    return Ok();
}

}  // namespace

Result<std::vector<PlayCountEntry>> ReadPlayCounts(ByteSource& source) {
    std::vector<PlayCountEntry> entries;
    Status read = ReadEntries(
        source, "mhdp", 16, 12, "a Play Counts file",
        [&](std::uint32_t count) { entries.reserve(count); },
        [&](Bytes e) {
            PlayCountEntry& entry = entries.emplace_back();
            entry.Plays = U32(e, 0);
            entry.LastPlayed = UnixTimeOfMacTime(U32(e, 4));
            if (e.size() >= 16)
                entry.Rating =
                    static_cast<std::int32_t>(std::min<std::uint32_t>(U32(e, 12), 100) / 20);
            if (e.size() >= 28) {
                entry.Skips = U32(e, 20);
                entry.LastSkipped = UnixTimeOfMacTime(U32(e, 24));
            }
        });
    if (!read) return read.error();
    return entries;
}

void ApplyPlayCounts(const std::vector<PlayCountEntry>& entries, ITunesDb& db) {
    const std::size_t n = std::min(entries.size(), db.Tracks.size());
    for (std::size_t i = 0; i < n; ++i) {
        const PlayCountEntry& e = entries[i];
        DbTrack& t = db.Tracks[i];
        t.PlayCount += e.Plays;
        t.RecentPlays += e.Plays;
        t.SkipCount += e.Skips;
        if (e.LastPlayed != 0) t.LastPlayed = e.LastPlayed;
        if (e.LastSkipped != 0) t.LastSkipped = e.LastSkipped;
        if (e.Rating >= 0) t.Rating = e.Rating;
    }
}

Result<std::vector<std::uint32_t>> ReadOnTheGoPlaylist(ByteSource& source) {
    // Every such file known has a header of 20 bytes and entries of 4.
    std::vector<std::uint32_t> indexes;
    Status read = ReadEntries(
        source, "mhpo", 20, 4, "an On-The-Go playlist",
        [&](std::uint32_t count) { indexes.reserve(count); },
        [&](Bytes e) { indexes.push_back(U32(e, 0)); });
    if (!read) return read.error();
    return indexes;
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

std::unordered_map<std::string, const DbTrack*> TracksBySongKey(const ITunesDb& db) {
    // Compared as the iPod's file system compares names: ignoring case.
    std::unordered_map<std::string, const DbTrack*> byKey;
    byKey.reserve(db.Tracks.size());
    for (const DbTrack& track : db.Tracks) {
        std::string songPath = SongPathOfLocation(track.Location);
        if (!songPath.empty()) byKey.emplace(FoldCase(songPath), &track);
    }
    return byKey;
}

std::string SongKeyOfPath(const std::string& songPath) {
    // By hand: a load asks this of every song, and path objects cost more
    // than the rest of matching a song to its entry.
    auto separator = [](char c) {
#ifdef _WIN32
        return c == '/' || c == '\\';
#else
        return c == '/';
#endif
    };
    const std::string_view path = songPath;
    std::string_view parts[4];
    int count = 0;
    for (std::size_t end = path.size(); count < 4;) {
        while (end > 0 && separator(path[end - 1])) --end;
        if (end == 0) break;
        std::size_t at = end;
        while (at > 0 && !separator(path[at - 1])) --at;
        parts[count++] = path.substr(at, end - at);
        end = at;
    }
    std::string below;
    for (int i = count - 1; i >= 0; --i) {
        below += parts[i];
        if (i > 0) below += '/';
    }
    return FoldCase(below);
}

}  // namespace tavrin
