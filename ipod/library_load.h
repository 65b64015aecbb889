#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/background_job.h"
#include "base/result.h"
#include "ipod/errors.h"
#include "ipod/itunes_db.h"
#include "ipod/music_folders.h"
#include "ipod/read_engine.h"
#include "ipod/song_rows.h"

// The steps of a load, each on its own; library/ runs them in order.
namespace tavrin {

enum class LoadStatus {
    Loaded,          // rows hold the titled songs in their final order
    NoMusicFolders,  // the iPod has no music folder (F00, F01, ...)
    Cancelled,
    Failed,  // the iPod could not be read (unplugged during the load)
    // The read engine asked for is not on this system (tests and measures).
    EngineMissing,
};

struct GatheredPaths {
    LoadStatus status = LoadStatus::Loaded;
    std::vector<std::string> paths;
    std::optional<Error> error;  // why it Failed
};

// One row per path read, in path order, with what named each.
struct SongReads {
    LoadStatus status = LoadStatus::Loaded;
    std::vector<SongRow> rows;
    std::vector<TitleSource> sources;  // beside rows
    std::size_t filesRead = 0;
    std::optional<Error> error;  // why it Failed
    // The songs that could not be read (IpodError::SongUnreadable) or did not
    // answer (SongNotAnswering), in path order; none of them is among rows.
    std::vector<Error> unreadable;
    // The engine that read them; unset where none ran.
    std::optional<ReadEngineKind> engine;
};

struct ReadOptions {
    // Called now and then from a reading thread with (files done, files in all),
    // and once at the end with both equal.
    std::function<void(std::size_t, std::size_t)> progress;
    ReadEngineChoice engine = ReadEngineChoice::Best;
    ReadEngineSettings settings;
    // A load that gets nothing from the songs left for this long sets them
    // aside, reads the others, and then tries them once more for as long
    // before it gives up on them.
    std::chrono::milliseconds answerWithin = kAnswerWithin;
    // Told each song read, from the thread that read it, as soon as it is
    // (a list shown before the load ends takes its tags from here).
    std::function<void(const SongRow&, TitleSource)> songRead;
};

// The paths of the song files in the music folders; Cancelled, with no paths,
// when stop is requested before the last folder is listed. Each folder listed
// beats pulse, where there is one; fault is GatherSongPaths'.
GatheredPaths GatherLibrary(const MusicFolders& music, std::stop_token stop = {},
                            CallPulse* pulse = nullptr, const ReadFault* fault = nullptr);
GatheredPaths GatherLibrary(const std::string& root, std::stop_token stop = {});

// A row per path, in path order, untitled rows included; a song without an
// ID3v2 title is named by its MP4 tags when it has them; a song that could not
// be read or did not answer has no row but an entry in unreadable. Stops early
// when asked to, at once even while a read hangs (the threads that read are
// left to end on their own); Fails when a file's folder vanishes or several
// songs in a row fail as an unplugged or dying disk makes them.
SongReads ReadSongRows(std::vector<std::string> paths, const ReadOptions& options,
                       std::stop_token stop = {});

// Reads the iPod's database, root/iPod_Control/iTunes/iTunesDB, each part of
// the path found ignoring case as FAT keeps any case. Errors as ReadITunesDb's;
// DatabaseUnreadable, with the path looked for as subject and the system's
// reason as cause, when there is no such file or it cannot be opened. The
// On-The-Go playlists beside it follow the database's own, as "On-The-Go 1", ...
// (the one being made first, then those saved on the iPod in their order); an
// empty or unreadable one is left out, and so are entries past the track list.
Result<ITunesDb> ReadIpodDatabase(const std::string& root);

// Whether any row still waits for a name that only the database can give.
bool NeedsDatabaseNames(const SongReads& reads);

// Names from db the rows that nothing named yet, and gives every row that db
// lists what the iPod knew of the song (IpodStats) and the kind its file type
// says.
void NameFromDatabase(const ITunesDb& db, SongReads& reads);

// The songs the database lists, named by it without a read of their files:
// each at its file among paths (the files gathered), or marked Missing at
// the path its entry names when none is there. paths keeps the files the
// database does not list, which only a read of their tags can name.
SongReads RowsFromDatabase(const ITunesDb& db, const std::string& root,
                           std::vector<std::string>& paths);

// Drops the rows that nothing named and puts the rest in list order, their
// sources beside them, so that either list (with or without the songs without
// ID3 titles) of one load can be chosen later without ordering again: keeping
// some rows of an ordered list leaves them in their list order.
void DropUnnamedAndOrder(SongReads& reads);

// Whether a song named by source is in a list: those named by their ID3v2
// tags always, those named otherwise (by their MP4 tags or the iPod's
// database) with allSongs.
bool Listed(TitleSource source, bool allSongs);

// The rows a list shows of named rows in list order: those named by their
// ID3v2 tags, and with allSongs those named otherwise.
struct ShownSongs {
    std::vector<SongRow> rows;
    // Songs without an ID3v2 title that their MP4 tags, or else the iPod's
    // database, name: listed (and counted here by source) with allSongs, only
    // counted in leftOut without it, so that nobody loses music unknowingly.
    std::size_t fromMp4 = 0;
    std::size_t fromDatabase = 0;
    std::size_t leftOut = 0;
    // Of those left out: AAC and Apple Lossless songs, and MP3s with an older tag only.
    std::size_t leftOutMp4 = 0, leftOutMp3 = 0;
};
ShownSongs ChooseShownSongs(const std::vector<SongRow>& rows,
                            const std::vector<TitleSource>& sources, bool allSongs);
// The same, taking the rows.
ShownSongs ChooseShownSongs(std::vector<SongRow>&& rows, const std::vector<TitleSource>& sources,
                            bool allSongs);

}  // namespace tavrin
