#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/song_filter.h"

namespace tavrin {
namespace {

// Which songs a typed text finds: the window's filter box and tavrin-cli's
// --filter both ask this.
TEST(SongFilter, FindsTheSongsWhoseTitleArtistAlbumOrGenreHoldTheText) {
    const std::vector<SongRow> rows = {
        {"Caf\xC3\xA9 Noir", "Blue", "Night", "Jazz", "/ipod/F00/mp3s.mp3", "07"},
        {"Moon", "Zo\xC3\xAB", "\xC3\x96stersund", "Rock", "/ipod/F01/b.mp3", "2"},
        {"cafe au lait", "Band", "Blue Moon", "Pop", "/ipod/F02/c.mp3", "3"},
    };
    struct Case {
        const char* typed;
        std::vector<std::string> want;  // titles, in the rows' order
    } cases[] = {
        {"", {"Caf\xC3\xA9 Noir", "Moon", "cafe au lait"}},
        {"   ", {"Caf\xC3\xA9 Noir", "Moon", "cafe au lait"}},
        // Case and accents, either way round.
        {"CAFE", {"Caf\xC3\xA9 Noir", "cafe au lait"}},
        {"caf\xC3\xA9", {"Caf\xC3\xA9 Noir", "cafe au lait"}},
        {"CAF\xC3\x89", {"Caf\xC3\xA9 Noir", "cafe au lait"}},
        // Each field on its own.
        {"noir", {"Caf\xC3\xA9 Noir"}},
        {"zoe", {"Moon"}},
        {"ostersund", {"Moon"}},
        {"rock", {"Moon"}},
        {"blue", {"Caf\xC3\xA9 Noir", "cafe au lait"}},
        // Spaces around the text are not looked for; inside, they are.
        {" moon\t", {"Moon", "cafe au lait"}},
        {"blue moon", {"cafe au lait"}},
        // Never across two fields, however they would be joined.
        {"blue night", {}},
        {"bluenight", {}},
        {"moon zoe", {}},
        {"moonzoe", {}},
        {"blue\x1Fnight", {}},
        // Neither the path nor the track.
        {"mp3", {}},
        {"07", {}},
    };
    for (const Case& c : cases) {
        const SongFilter filter(c.typed);
        std::vector<std::string> titles;
        for (const SongRow& row : filter.Keep(rows)) titles.push_back(row.Title);
        EXPECT_EQ(titles, c.want) << '"' << c.typed << '"';
        // What a list keeps per row finds the same.
        std::vector<std::string> kept;
        for (const SongRow& row : rows)
            if (SearchTextHolds(SongSearchText(row), FoldSongFilter(c.typed)))
                kept.push_back(row.Title);
        EXPECT_EQ(kept, c.want) << '"' << c.typed << '"';
        EXPECT_EQ(filter.FindsEverySong(), c.want.size() == rows.size()) << '"' << c.typed << '"';
    }
}

}  // namespace
}  // namespace tavrin
