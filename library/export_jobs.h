#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "export/copier.h"
#include "export/existing_files.h"
#include "export/export_plan.h"
#include "ipod/artwork_db.h"
#include "ipod/itunes_db.h"
#include "ipod/song_rows.h"

namespace tavrin {

// Refuses an export or playlists' folder inside the iPod: copies written into
// its music folders would show up as new songs, and nothing at all is written
// on the iPod. Checked against root and against the iPods the songs are on.
Status CheckExportFolders(const std::vector<std::string>& folders, const std::string& root,
                          const std::vector<SongRow>& songs = {});

using ExportProgressFn = std::function<void(const ExportProgress&)>;

// Copies of songs under readable names in folder (with organize, in
// Artist/Album folders below it).
struct SongExport {
    std::vector<ExportItem> plan;
    ExportResult result;
};
SongExport ExportSongs(const std::vector<SongRow>& songs, const std::string& folder, bool organize,
                       const ExportProgressFn& progress = {}, std::stop_token stop = {});

struct SongExportSettings {
    bool organize = false;
    // Songs of the same bytes are copied once, to the first one's place.
    bool copyDuplicatesOnce = true;
    // A different file with a song's name: ask settles it until it answers
    // for all, existing the rest (and all, without ask).
    ExistingPolicy existing = ExistingPolicy::KeepBoth;
    AskExisting ask;
    ExportProgressFn progress;
    // The iPod's rating and plays into each copy of a song its database knows.
    bool keepStats = false;
    // Album art: with organize a cover.jpg in each album folder (the first of
    // its songs' own pictures that is a JPEG, else the iPod's art), and the
    // iPod's art in the copies that carry no picture of their own. Where the
    // iPod's art is found.
    bool albumArt = false;
    std::shared_ptr<const IpodArtwork> artwork;
    // As ExportSettings'.
    std::chrono::milliseconds answerWithin = kAnswerWithin;
};

// As above, and a re-run copies only what is missing (a copy whose tags the
// export writes counts as there when it has the song's time and at least its
// size): a song whose copy is
// already at its place is left there, a file of its name that is not its copy
// is kept, skipped or replaced as settings say.
SongExport ExportSongs(const std::vector<SongRow>& songs, const std::string& folder,
                       const SongExportSettings& settings, std::stop_token stop = {});

// What ExportSongs would do, without copying: for the export dialog to say
// before Export is pressed. Stops early (with what it has) on a stop request.
ExportPreview PreviewExport(const std::vector<SongRow>& songs, const std::string& folder,
                            bool organize, std::stop_token stop = {});

struct PlaylistFailure {
    std::string name;  // as the database names the playlist
    std::string file;
    Error error;
};

// What writing the iPod's playlists did.
struct PlaylistExport {
    // The database could not be read: nothing was written.
    std::optional<Error> databaseError;
    std::size_t playlists = 0;  // of the iPod's own, the master list aside
    ExportResult copies;        // the songs copied for them first
    std::size_t written = 0;
    // Entries left out: their song is not among the exported ones...
    std::size_t notListed = 0;
    // ... or its copy is not there.
    std::size_t notCopied = 0;
    std::vector<PlaylistFailure> failed;
    // A stop request came before every playlist was written.
    bool stopped = false;
};

struct PlaylistExportSettings {
    // The playlists' files go here, naming the copies of plan relatively.
    std::string folder;
    // Copy first the songs the playlists hold whose copy is not there yet.
    bool copyMissing = false;
    // Told the songs about to be copied, before the first is.
    std::function<void(const std::vector<ExportItem>&)> copying;
    ExportProgressFn progress;
};

// Writes every playlist of db (the iPod at root's) but the master as an .m3u8
// file naming the copies of plan. A stopped copy writes no playlist: it would
// name songs that were never copied; a stop request while they are written
// ends before the next one.
PlaylistExport ExportPlaylists(const Result<ITunesDb>& db, const std::string& root,
                               const std::vector<ExportItem>& plan,
                               const PlaylistExportSettings& settings, std::stop_token stop = {});

}  // namespace tavrin
