#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"
#include "export/errors.h"
#include "export/export_plan.h"
#include "ipod/itunes_db.h"

namespace tavrin {

// A playlist of the iPod's database, as the export names its songs.
struct PlannedPlaylist {
    std::string name;  // as the database names it
    // <folder>/<safe name>.m3u8, unique among the playlists ignoring case
    // (later ones numbered " (2)").
    std::string file;
    // Indexes into the export plan, in playlist order (a song may appear twice).
    std::vector<std::size_t> items;
    // Beside items: each entry's track, an index into the database's Tracks.
    std::vector<std::size_t> tracks;
    // Entries whose song is not in the plan: not listed, no such file on the
    // iPod, a location that could lead elsewhere, an id of no track.
    std::size_t leftOut = 0;
};

// Every playlist of db but the master, its entries mapped onto the plan (whose
// items' sources are the songs' paths on the iPod of root), its file named in
// folder after the playlist's name made safe with SafeName.
std::vector<PlannedPlaylist> PlanPlaylists(const ITunesDb& db, const std::string& root,
                                           const std::vector<ExportItem>& plan,
                                           const std::string& folder);

// Which plan items the playlists hold, by index into the plan.
std::vector<bool> UsedByPlaylists(const std::vector<PlannedPlaylist>& playlists,
                                  std::size_t planItems);

// The path of file relative to the folder, with "/" separators, worked out on
// both made absolute and normal; file's own absolute path when no relative one
// leads there (another drive).
std::string RelativeSongPath(const std::string& file, const std::string& folder);

// Writes the playlist's file, making its folder if needed: UTF-8 without BOM,
// "#EXTM3U", then per entry "#EXTINF:<seconds>,<Artist> - <Title>" (seconds -1
// when the database does not know them) and the copy's path relative to the
// playlist's folder. An entry names only a copy the export placed (placed,
// beside the plan: copied, made again or already there): one whose song was
// skipped for a different file of its name is left out and counted in
// skipped (that file is not the song), any other in notCopied. The text goes to a temporary file in
// the same folder that takes the playlist's name only when complete and on the disk, so an older
// playlist of that name stays whole until then.
struct EntriesLeftOut {
    std::size_t notCopied = 0;
    std::size_t skipped = 0;
};
Status WritePlaylist(const PlannedPlaylist& playlist, const ITunesDb& db,
                     const std::vector<ExportItem>& plan, const std::vector<bool>& placed,
                     EntriesLeftOut* leftOut = nullptr);

}  // namespace tavrin
