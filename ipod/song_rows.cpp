#include "ipod/song_rows.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "base/text.h"

namespace tavrin {

std::string* SongCell(SongRow& row, int column) {
    if (column > kSongColumns) return nullptr;
    return &(row.*kSongColumnTable[std::max(column, 1) - 1].cell);
}

const std::string* SongCell(const SongRow& row, int column) {
    return SongCell(const_cast<SongRow&>(row), column);
}

SongRow MakeSongRow(const SongTag& tag, std::string path) {
    SongRow row{tag.Title, tag.Artist, tag.Album, tag.Genre, std::move(path), tag.Track};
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
