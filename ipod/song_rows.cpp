#include "ipod/song_rows.h"

#include <algorithm>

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

void PurgeUntitled(std::vector<SongRow>& rows) {
    std::erase_if(rows, IsUntitled);
}

void OrderSongRows(std::vector<SongRow>& rows) {
    SongRowTable table(rows);
    ListSortState state;
    for (int column : {3, 6, 2, 3, 2})
        (void)SortListView(table, column, SortKind::Text, SortOrder::Ascending, state);
}

void SongRowTable::Reorder(const std::vector<std::size_t>& order) {
    std::vector<SongRow> sorted;
    sorted.reserve(rows_.size());
    for (std::size_t i : order) sorted.push_back(std::move(rows_[i]));
    rows_ = std::move(sorted);
}

}  // namespace tavrin
