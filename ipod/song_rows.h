#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "ipod/list_sort.h"
#include "tags/song_tag.h"

namespace tavrin {

// What the iPod's database knew of a song, with the plays and skips of its
// "Play Counts" file. Times are seconds since 1970, 0 for never.
struct IpodStats {
    bool Known = false;       // the database lists the song
    std::int32_t Rating = 0;  // stars, 0 to 5
    std::uint32_t Plays = 0, Skips = 0;
    std::int64_t LastPlayed = 0, DateAdded = 0;
    std::uint32_t MediaKind = 0;  // DbMediaKind bits, 0 where the database predates them
    bool Compilation = false;
    std::uint32_t ArtworkId = 0;  // the artwork database's record, 0 for none
    std::uint64_t DbId = 0;

    bool operator==(const IpodStats&) const = default;
};

// What kind of audio file a song is, as the list's Kind column names it.
enum class SongKind : std::uint8_t { Unknown, Mp3, Aac, AppleLossless, ProtectedAac };

// "MP3", "AAC", "Apple Lossless", "AAC (protected)"; empty for Unknown.
const char* SongKindName(SongKind kind);

// The kind a song's file name says: .mp3 MP3, .m4p protected AAC, the other
// MP4 names AAC; the database's file type, where it names one ("Apple Lossless
// audio file", "Protected AAC audio file", ...), corrects the guess.
SongKind SongKindOf(const std::string& path, std::string_view databaseFileType = {});

// What a song is as the iPod filed it, from its media kind bits.
enum class MediaClass : std::uint8_t { Music, Podcast, Audiobook, Video };
MediaClass MediaClassOf(const IpodStats& stats);
// "Music", "Podcast", "Audiobook", "Video".
const char* MediaClassName(MediaClass kind);

// One row of the song list: all texts, in column order, and what else the
// list can show of the song.
struct SongRow {
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Genre;
    std::string Path;
    std::string Track;
    // Not columns: what the copies' names may take (the tags', else the
    // database's). Disc as "1/2".
    std::string AlbumArtist, Disc, Year, Composer;
    SongKind Kind = SongKind::Unknown;
    IpodStats Stats{};
    // Listed by the iPod's database, whose file is not on the iPod.
    bool Missing = false;
    // Named by the iPod's database: its file carries no title of its own.
    bool NamedByDatabase = false;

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

// The columns after the texts show what else is known of a song: its rating in
// stars, its plays and the date it was added (where the iPod's database lists
// it), and the kind of its file. They sort by value, unknown values first.
inline constexpr const char* kValueColumnNames[] = {"Rating", "Plays", "Date Added", "Kind"};
constexpr int kRatingColumn = kSongColumns + 1;
constexpr int kPlaysColumn = kSongColumns + 2;
constexpr int kDateAddedColumn = kSongColumns + 3;
constexpr int kKindColumn = kSongColumns + 4;
constexpr int kAllColumns = kKindColumn;

// A value column's cell as the list shows it: "★★★☆☆", "12", the local date
// "2009-03-14", "AAC"; empty where unknown (and for no rating or no plays).
std::string ValueCellText(const SongRow& row, int column);

// A key of a value column's cell that orders byte by byte as the values do;
// empty, before every other, where the value is unknown.
std::string ValueSortKey(const SongRow& row, int column);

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
        return column == kTrackColumn                           ? CellOrder::TrackNumber
               : column > kSongColumns && column <= kAllColumns ? CellOrder::Value
                                                                : CellOrder::Text;
    }
    std::string ValueKey(std::size_t row, int column) const override {
        return ValueSortKey(rows_[row], column);
    }
    void Reorder(const std::vector<std::size_t>& order) override;

  private:
    std::vector<SongRow>& rows_;
};

}  // namespace tavrin
