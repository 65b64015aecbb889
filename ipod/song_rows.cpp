#include "ipod/song_rows.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <tuple>

#include "base/text.h"

namespace tavrin {

const char* SongKindName(SongKind kind) {
    switch (kind) {
        case SongKind::Mp3:
            return "MP3";
        case SongKind::Aac:
            return "AAC";
        case SongKind::AppleLossless:
            return "Apple Lossless";
        case SongKind::ProtectedAac:
            return "AAC (protected)";
        case SongKind::Unknown:
            break;
    }
    return "";
}

SongKind SongKindOf(const std::string& path, std::string_view databaseFileType) {
    const std::size_t dot = path.rfind('.');
    const std::string extension =
        dot == std::string::npos ? std::string() : FoldCase(std::string_view(path).substr(dot));
    // A protected song does not play elsewhere, whatever else is said of it.
    if (extension == ".m4p") return SongKind::ProtectedAac;
    const std::string type = FoldCase(databaseFileType);
    if (type.find("protected") != std::string::npos) return SongKind::ProtectedAac;
    if (type.find("lossless") != std::string::npos) return SongKind::AppleLossless;
    if (type.find("aac") != std::string::npos) return SongKind::Aac;
    if (type.find("mpeg") != std::string::npos) return SongKind::Mp3;
    if (extension == ".mp3") return SongKind::Mp3;
    if (extension == ".m4a" || extension == ".m4b" || extension == ".mp4") return SongKind::Aac;
    return SongKind::Unknown;
}

MediaClass MediaClassOf(const IpodStats& stats) {
    // The database's own bit values (see DbMediaKind); a podcast may also be
    // marked as video, and is filed as a podcast.
    const std::uint32_t kind = stats.MediaKind;
    if (kind & 0x04) return MediaClass::Podcast;
    if (kind & 0x08) return MediaClass::Audiobook;
    if (kind & (0x02 | 0x20 | 0x40)) return MediaClass::Video;
    return MediaClass::Music;
}

const char* MediaClassName(MediaClass kind) {
    switch (kind) {
        case MediaClass::Podcast:
            return "Podcast";
        case MediaClass::Audiobook:
            return "Audiobook";
        case MediaClass::Video:
            return "Video";
        case MediaClass::Music:
            break;
    }
    return "Music";
}

namespace {

std::string LocalDate(std::int64_t unixTime) {
    const auto t = static_cast<std::time_t>(unixTime);
    std::tm local{};
#ifdef _WIN32
    if (::localtime_s(&local, &t) != 0) return {};
#else
    if (!::localtime_r(&t, &local)) return {};
#endif
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

// Eight bytes, most significant first, after a byte that puts known values
// after unknown ones.
std::string NumberKey(std::uint64_t value) {
    std::string key(9, '\x01');
    for (int i = 8; i >= 1; --i, value >>= 8)
        key[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
    return key;
}

}  // namespace

std::string ValueCellText(const SongRow& row, int column) {
    const IpodStats& s = row.Stats;
    switch (column) {
        case kRatingColumn: {
            if (!s.Known || s.Rating <= 0) return {};
            const int stars = std::min(s.Rating, 5);
            std::string text;
            for (int i = 0; i < 5; ++i) text += i < stars ? "\u2605" : "\u2606";
            return text;
        }
        case kPlaysColumn:
            return s.Known && s.Plays > 0 ? std::to_string(s.Plays) : std::string();
        case kDateAddedColumn:
            return s.Known && s.DateAdded != 0 ? LocalDate(s.DateAdded) : std::string();
        case kKindColumn:
            return SongKindName(row.Kind);
        default:
            return {};
    }
}

std::string ValueSortKey(const SongRow& row, int column) {
    const IpodStats& s = row.Stats;
    switch (column) {
        case kRatingColumn:
            return s.Known ? NumberKey(static_cast<std::uint64_t>(std::max(s.Rating, 0)))
                           : std::string();
        case kPlaysColumn:
            return s.Known ? NumberKey(s.Plays) : std::string();
        case kDateAddedColumn:
            // Offset so that times before 1970 still order below later ones.
            return s.Known && s.DateAdded != 0
                       ? NumberKey(static_cast<std::uint64_t>(s.DateAdded) ^ (1ull << 63))
                       : std::string();
        case kKindColumn:
            return row.Kind == SongKind::Unknown ? std::string()
                                                 : "\x01" + SortKeyOf(SongKindName(row.Kind));
        default:
            return {};
    }
}

std::string* SongCell(SongRow& row, int column) {
    if (column > kSongColumns) return nullptr;
    return &(row.*kSongColumnTable[std::max(column, 1) - 1].cell);
}

const std::string* SongCell(const SongRow& row, int column) {
    return SongCell(const_cast<SongRow&>(row), column);
}

SongRow MakeSongRow(const SongTag& tag, std::string path) {
    SongRow row{tag.Title, tag.Artist,      tag.Album, tag.Genre, std::move(path),
                tag.Track, tag.AlbumArtist, tag.Disc,  tag.Year,  tag.Composer};
    row.Kind = SongKindOf(row.Path);
    if (CharCount(row.Track) == 1) row.Track.insert(0, "0");
    return row;
}

bool IsUntitled(const SongRow& row) {
    return row.Title.find_first_not_of(' ') == std::string::npos;
}

void OrderSongRows(std::vector<SongRow>& rows) {
    SongRowTable(rows).Reorder(SongRowOrder(rows));
}

std::vector<std::size_t> SongRowOrder(const std::vector<SongRow>& rows) {
    // The list's order is that of five stable sorts, on Album, Track,
    // Artist, Album and Artist. Each keeps the order the one before left among
    // equal keys, so together they order by Artist, then Album, then Track,
    // then the order rows came in: one sort on that key, each cell folded once.
    struct Key {
        std::string artist, album, track;
    };
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (const SongRow& r : rows)
        keys.push_back(
            {SortKeyOf(r.Artist), SortKeyOf(r.Album), SortKeyOf(r.Track, CellOrder::TrackNumber)});
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Key &x = keys[a], &y = keys[b];
        return std::tie(x.artist, x.album, x.track) < std::tie(y.artist, y.album, y.track);
    });
    return order;
}

void SongRowTable::Reorder(const std::vector<std::size_t>& order) {
    // In place, one cycle of the permutation at a time: a second table of
    // 40,000 rows cost more in fresh pages than the moves themselves.
    std::vector<bool> placed(rows_.size());
    for (std::size_t start = 0; start < rows_.size(); ++start) {
        if (placed[start]) continue;
        SongRow first = std::move(rows_[start]);
        std::size_t at = start;
        for (std::size_t from = order[at]; from != start; from = order[at]) {
            rows_[at] = std::move(rows_[from]);
            placed[at] = true;
            at = from;
        }
        rows_[at] = std::move(first);
        placed[at] = true;
    }
}

}  // namespace tavrin
