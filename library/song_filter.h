#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ipod/song_rows.h"

// Which songs a typed text finds, one rule for the window's filter box and
// tavrin-cli's --filter: a song is found when its title, artist, album or
// genre holds the text, ignoring case and accents ("Über" finds "uber").
namespace tavrin {

// The typed text as it is looked for: case and accents folded away, spaces
// around it dropped. Empty finds every song.
std::string FoldSongFilter(std::string_view typed);

// The texts of a row that a filter looks in, folded, as one text. A list
// keeps them to find each typed letter without folding every row again.
std::string SongSearchText(const SongRow& row);

// Whether search, made by SongSearchText, holds the folded text inside one of
// its fields.
bool SearchTextHolds(std::string_view search, std::string_view folded);

// A typed text, folded once, and the songs it finds.
class SongFilter {
  public:
    explicit SongFilter(std::string_view typed) : folded_(FoldSongFilter(typed)) {}

    bool FindsEverySong() const { return folded_.empty(); }
    bool Finds(const SongRow& row) const {
        return folded_.empty() || SearchTextHolds(SongSearchText(row), folded_);
    }
    // The rows it finds, in their order.
    std::vector<SongRow> Keep(std::vector<SongRow> rows) const;

  private:
    std::string folded_;
};

}  // namespace tavrin
