#include "library/song_filter.h"

#include <algorithm>

#include "base/collation.h"

namespace tavrin {

namespace {

// Between the fields of a search text: a text made of what a user types never
// holds it, so a match cannot start in one field and end in the next.
constexpr char kFieldEnd = '\x1F';

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string FoldSongFilter(std::string_view typed) {
    // Folded first: compatibility folding turns a no-break space into a plain one.
    std::string folded = SearchFold(typed);
    const auto first = std::find_if_not(folded.begin(), folded.end(), IsSpace);
    const auto last = std::find_if_not(folded.rbegin(), folded.rend(), IsSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string SongSearchText(const SongRow& row) {
    std::string text = SearchFold(row.Title);
    for (const std::string* field : {&row.Artist, &row.Album, &row.Genre}) {
        text += kFieldEnd;
        text += SearchFold(*field);
    }
    return text;
}

bool SearchTextHolds(std::string_view search, std::string_view folded) {
    // Typed in by other means than a keyboard, the separator would join two fields.
    if (folded.find(kFieldEnd) != std::string_view::npos) return false;
    return search.find(folded) != std::string_view::npos;
}

std::vector<SongRow> SongFilter::Keep(std::vector<SongRow> rows) const {
    if (FindsEverySong()) return rows;
    std::erase_if(rows, [this](const SongRow& row) { return !Finds(row); });
    return rows;
}

}  // namespace tavrin
