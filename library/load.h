#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/watched_call.h"
#include "ipod/artwork_db.h"
#include "ipod/itunes_db.h"
#include "ipod/library_load.h"
#include "ipod/music_folders.h"
#include "ipod/read_engine.h"
#include "ipod/song_rows.h"

namespace tavrin {

class LiveList;

// The steps of a load, in the order they run.
enum class LoadStage {
    Gathering,  // listing the music folders
    Reading,    // reading each song's tags
    Naming,     // naming from the iPod's database what the tags did not
    Ordering,   // putting the named songs in list order
};

// Told of a load's progress on the load's own thread, which waits for each
// call to return (a window paces its stages there).
class LoadObserver {
  public:
    virtual ~LoadObserver() = default;
    // songFiles: the number of song files, known from Reading on.
    virtual void StageBegins(LoadStage /*stage*/, std::size_t /*songFiles*/) {}
    virtual void FilesRead(std::size_t /*done*/, std::size_t /*total*/) {}
};

struct LoadSettings {
    ReadEngineChoice engine = ReadEngineChoice::Best;
    ReadEngineSettings reading;
    std::chrono::milliseconds answerWithin = kAnswerWithin;  // as ReadOptions'
    // The songs the iPod's database lists are named by it, their files not
    // read (a big hard-disk iPod lists in seconds rather than minutes); only
    // the files it does not list are read. Its songs whose file is missing are
    // listed, marked. Without a readable database the load reads every file.
    bool fromDatabase = false;
    // A list shown before the load ends: told the gathered files and each
    // song as it is read.
    std::shared_ptr<LiveList> live;
    // The database read before the tags, for a list shown at once: it then
    // does not queue behind the tags' reads on a disk that serves one at a
    // time. Otherwise it is read beside them, which ends the load sooner.
    bool databaseFirst = false;
};

// One load of an iPod: its root, music folders and database, each found once;
// its named songs in list order with what named each; and either list a view
// shows of them.
class LoadedLibrary {
  public:
    LoadStatus status = LoadStatus::Loaded;
    std::optional<Error> error;  // why it Failed
    std::string root;
    MusicFolders music;
    // The songs something named, in list order; sources beside them.
    std::vector<SongRow> rows;
    std::vector<TitleSource> sources;
    std::size_t songFiles = 0;  // the files in the music folders
    std::size_t filesRead = 0;
    std::optional<ReadEngineKind> engine;  // what read the files
    // The iPod's database was there but could not be read, and these songs,
    // which nothing else named, were left without a name (and out of either
    // list) for it.
    std::optional<Error> databaseError;
    std::size_t unnamedForDatabase = 0;
    // The songs that could not be read or did not answer (IpodError::
    // SongUnreadable, SongNotAnswering), in path order; in neither list.
    std::vector<Error> unreadable;

    // The songs a list shows: with allSongs also those without an ID3v2 title
    // that their MP4 tags or the database name; counted either way.
    ShownSongs Shown(bool allSongs) const { return ChooseShownSongs(rows, sources, allSongs); }
    // The same, taking the rows out of the library, for a caller that needs
    // only one of the lists.
    ShownSongs TakeShown(bool allSongs) {
        return ChooseShownSongs(std::move(rows), sources, allSongs);
    }

    // The iPod's database, read once for the whole life of the load (the
    // naming and a later export of playlists share it); thread-safe. The read
    // runs on a watched call: a wait for it ends at a stop request (nullptr)
    // and gives up once the read gives nothing for answerWithin, which makes
    // the database an error for good. The form without a stop waits until
    // either.
    const Result<ITunesDb>* Database(std::stop_token stop) const;
    const Result<ITunesDb>& Database() const { return *Database(std::stop_token{}); }
    // Starts reading it, for a later Database to find it read.
    void StartDatabase() const;
    // The database if its read has ended, without waiting; null while it
    // runs or before it starts.
    const Result<ITunesDb>* DatabaseIfRead() const;
    std::chrono::milliseconds answerWithin = kAnswerWithin;

    // The iPod's album art, its index read when a first picture is asked
    // for; thread-safe, and shared with an export that outlives the load.
    std::shared_ptr<const IpodArtwork> Artwork() const;

  private:
    mutable std::once_flag artworkMade_;
    mutable std::shared_ptr<const IpodArtwork> artwork_;
    mutable std::mutex databaseMutex_;
    mutable std::shared_ptr<WatchedCall<Result<ITunesDb>>> databaseCall_;  // under databaseMutex_
    mutable std::optional<Result<ITunesDb>> database_;                     // under databaseMutex_
};

// Loads the iPod at root: gathers its song files, reads their tags, names the
// rest from its database, and orders what was named.
std::shared_ptr<LoadedLibrary> LoadIpodLibrary(const std::string& root,
                                               const LoadSettings& settings = {},
                                               LoadObserver* observer = nullptr,
                                               std::stop_token stop = {});

}  // namespace tavrin
