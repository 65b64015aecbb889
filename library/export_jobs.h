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
    std::size_t written = 0;
    // Entries left out: their song is not among the exported ones...
    std::size_t notListed = 0;
    // ... or its copy is not there (it failed, or the export ended first)...
    std::size_t notCopied = 0;
    // ... or it was skipped for a different file of its name, which the
    // playlist must not name.
    std::size_t skipped = 0;
    std::vector<PlaylistFailure> failed;
    // A stop request came before every playlist was written.
    bool stopped = false;
};

// One settings type for every export the window and the command line make:
// songs, and the iPod's playlists with them.
struct SongExportSettings {
    bool organize = false;
    // Names the music's copies in place of organize's layouts, where set.
    std::shared_ptr<const NameTemplate> names;
    // Songs of the same bytes are copied once, to the first one's place.
    bool copyDuplicatesOnce = true;
    // A different file with a song's name: ask settles it until it answers
    // for all, existing the rest (and all, without ask).
    ExistingPolicy existing = ExistingPolicy::KeepBoth;
    AskExisting ask;
    ExportProgressFn progress;
    // The iPod's database's names into the copies whose files lack them:
    // those of the songs it names (their files carry no title), or every
    // song's missing fields, or none. Needs database.
    enum class FillTags { Off, Untitled, All };
    FillTags fillTags = FillTags::Untitled;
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
    ReadFault readFault;

    // The iPod's playlists, written as .m3u8 files into playlistsFolder (the
    // export's own folder when empty) once the songs are copied, each entry
    // naming a copy. The database and root they come from.
    bool playlists = false;
    std::string playlistsFolder;
    const Result<ITunesDb>* database = nullptr;
    std::string root;
    // Copy only the songs the playlists hold (named as an export of all the
    // songs names them, so that copies made before are found).
    bool onlyPlaylistSongs = false;
    // Told the songs about to be copied, once they are chosen.
    std::function<void(const std::vector<SongRow>&)> copying;

    // Songs of the list that could not be read from the iPod, so are not
    // among those given: the summary counts them.
    std::size_t unreadable = 0;
};

// What an export did: where each song went, what the copies came to, and
// the playlists when asked for.
struct SongExport {
    std::vector<SongRow> songs;  // beside plan: those the export took
    std::vector<ExportItem> plan;
    ExportResult result;
    std::optional<PlaylistExport> playlists;
    std::size_t unreadable = 0;  // as the settings said
};

// Copies of songs under readable names in folder (with organize, in
// Artist/Album folders below it), and the iPod's playlists where asked. A
// re-run copies only what is missing: our copy already at its place is left
// there (or, where this export writes tags it lacks, made again with them),
// a file of its name that is not our copy is kept, skipped or replaced as
// settings say. A playlist names only copies the export placed.
class ExportJob {
  public:
    ExportJob(std::vector<SongRow> songs, std::string folder, SongExportSettings settings);
    SongExport Run(std::stop_token stop = {});

  private:
    void Plan();
    // False when there is nothing to copy: no database, or no playlists.
    bool KeepPlaylistSongs();
    void AddTagging();
    void Measure(const std::stop_token& stop);
    void Copy(const std::stop_token& stop);
    void WriteAlbumCovers(const std::stop_token& stop);
    void WritePlaylists(const std::stop_token& stop);
    std::string PlaylistsFolder() const;
    // The database the playlists come from; none (and the reason kept in the
    // playlists' result) where it could not be read.
    const ITunesDb* Database();

    std::string folder_;
    SongExportSettings settings_;
    SongExport out_;
};

SongExport ExportSongs(std::vector<SongRow> songs, const std::string& folder,
                       const SongExportSettings& settings, std::stop_token stop = {});

// What ExportSongs would do, without copying: for the export dialog to say
// before Export is pressed. Stops early (with what it has) on a stop request.
ExportPreview PreviewExport(const std::vector<SongRow>& songs, const std::string& folder,
                            bool organize, std::stop_token stop = {},
                            std::shared_ptr<const NameTemplate> names = nullptr);

}  // namespace tavrin
