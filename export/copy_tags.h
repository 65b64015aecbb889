#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "ipod/song_rows.h"

namespace tavrin {

// What the iPod's database knows of a song's names, for a copy whose file
// lacks them: each field is written only where the copy has none.
struct FillNames {
    std::string title, artist, albumArtist, album, genre, composer;
    int track = 0, trackCount = 0, disc = 0, discCount = 0, year = 0;
    bool compilation = false;
    // Only for a file that carries no title of its own (no ID3v2 or MP4
    // title: no tag, or an ID3v1 tag only).
    bool onlyUntitled = false;
};

// What an export writes into a copy's tags, beyond the song's own bytes.
struct CopyTagging {
    // The iPod's rating and plays, in the form common players and taggers
    // read: for MP3 an ID3v2 popularimeter (stars 1 to 5 as 1, 64, 128, 196,
    // 255, the scale Windows Media Player set) and a play counter; for MP4 the
    // "rate" item (0 to 100, as MusicBee and MediaMonkey write it) and a
    // "----:com.apple.iTunes:PLAY_COUNT" text.
    bool stats = false;
    int rating = 0;  // stars
    std::uint32_t plays = 0;
    // A JPEG to embed as the front cover where the copy carries no picture;
    // asked only then. None: nothing is embedded.
    std::function<std::vector<std::uint8_t>()> cover;
    // Names from the database where the copy lacks them; an MP3 gets an
    // ID3v2.3 tag unless it has a 2.4 one, and keeps what an ID3v1 tag says.
    std::shared_ptr<const FillNames> fill;

    bool Empty() const { return !stats && !cover && !fill; }
};

// What tagging a copy did.
struct TaggingDone {
    bool stats = false;
    bool cover = false;
    bool filled = false;  // a name or more from the database
};

// Writes tagging into the copy open as file (a descriptor, or on Windows a
// HANDLE) of a song of the given kind, in place: the caller has not named it
// yet, so a failure leaves nothing half-written under the copy's name. A
// protected AAC song is left as it is: its tags sit beside what keeps it
// playing. Errors: TagsNotWritten (cause: why).
#ifdef _WIN32
Result<TaggingDone> TagCopy(void* file, SongKind kind, const CopyTagging& tagging);
#else
Result<TaggingDone> TagCopy(int file, SongKind kind, const CopyTagging& tagging);
#endif

// Whether the copy at path lacks something tagging would write: the rating
// and plays, or a picture where the iPod has one to give. A copy that cannot
// be read lacks nothing: it is left as it is.
bool CopyLacks(const std::string& path, SongKind kind, const CopyTagging& tagging);

// The popularimeter's byte for a number of stars (0 for none).
int PopularimeterOfStars(int stars);

}  // namespace tavrin
