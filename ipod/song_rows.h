#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "ipod/list_sort.h"
#include "tags/song_tag.h"

namespace tavrin {

// One row of the song list: all texts, in column order.
struct SongRow {
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Genre;
    std::string Path;
    std::string Track;

    bool operator==(const SongRow&) const = default;
};

// The list's columns in their order, as the window's headers, the JSON keys and
// the tab-separated output name them.
struct SongColumn {
    const char* name;
    std::string SongRow::*cell;
};
inline constexpr SongColumn kSongColumnTable[] = {
    {"Title", &SongRow::Title}, {"Artist", &SongRow::Artist}, {"Album", &SongRow::Album},
    {"Genre", &SongRow::Genre}, {"Path", &SongRow::Path},     {"Track", &SongRow::Track},
};
constexpr int kSongColumns = static_cast<int>(std::size(kSongColumnTable));
constexpr int kTrackColumn = 6;

// Column 1 (and below) is Title, 2 Artist, 3 Album, 4 Genre, 5 Path, 6 Track;
// nullptr beyond.
std::string* SongCell(SongRow& row, int column);
const std::string* SongCell(const SongRow& row, int column);

// The row for a song: its tag's texts and path, and a one-character Track
// given a leading "0" (7 becomes 07; 12 and 3/12 stay).
SongRow MakeSongRow(const SongTag& tag, std::string path);

// A title of nothing but spaces counts as none.
bool IsUntitled(const SongRow& row);

// Orders rows by Artist, then Album, then Track (by its number): five stable
// sorts on Album, Track, Artist, Album, Artist.
void OrderSongRows(std::vector<SongRow>& rows);

// The order OrderSongRows puts rows in: position i takes old row order[i].
std::vector<std::size_t> SongRowOrder(const std::vector<SongRow>& rows);

// The song rows as a sortable table.
class SongRowTable : public SortableTable {
  public:
    explicit SongRowTable(std::vector<SongRow>& rows) : rows_(rows) {}
    std::size_t RowCount() const override { return rows_.size(); }
    std::string* Cell(std::size_t row, int column) override { return SongCell(rows_[row], column); }
    CellOrder OrderOf(int column) const override {
        return column == kTrackColumn ? CellOrder::TrackNumber : CellOrder::Text;
    }
    void Reorder(const std::vector<std::size_t>& order) override;

  private:
    std::vector<SongRow>& rows_;
};

}  // namespace tavrin
