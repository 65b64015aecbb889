#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "ipod/library_load.h"
#include "ipod/song_rows.h"

namespace tavrin {

class LoadedLibrary;

// A change to the rows a list shows, each row known by its path, so that a
// view applies it in place and keeps its selection, filter and scroll
// position, whatever order it sorted its rows in.
struct RowPatch {
    std::vector<SongRow> changed;      // new values of rows shown
    std::vector<std::string> removed;  // the paths of rows that leave
    std::vector<SongRow> added;        // rows that join, after the others
    // Where not empty: every row's path, in the order the rows stand from now on.
    std::vector<std::string> order;

    bool Empty() const {
        return changed.empty() && removed.empty() && added.empty() && order.empty();
    }
};

// The list of a load shown before the load ends: at first the songs as the
// iPod's database names them (a big hard-disk iPod lists in seconds, not in
// minutes), then each one as its tags are read, and at the load's end exactly
// the load's own list. The load tells it what it gathers and reads, from its
// own threads; the window takes the list and its patches.
class LiveList {
  public:
    // The load, once its files are gathered, for an iPod with a database.
    void Gathered(std::shared_ptr<const LoadedLibrary> library, std::vector<std::string> paths);
    // The load, from the thread that read it, as each song is read.
    void Read(const SongRow& row, TitleSource source);

    // The load whose list this is: its root, folders and database (null
    // until its files are gathered, and for an iPod without a database).
    std::shared_ptr<const LoadedLibrary> Library() const;
    // Whether the database is read and readable, so that List will not wait
    // on it; never waits itself.
    bool Listable() const;
    // The songs the database lists, in list order (those whose file is gone
    // marked Missing), with the tags of the songs read so far and the songs
    // read that it does not list: the rows shown from now on. Waits for the
    // database's read (nullopt once stop is asked); its error where it is
    // unreadable or there is none.
    std::optional<Result<std::vector<SongRow>>> List(std::stop_token stop, bool allSongs);
    // The songs read since the last patch, as a patch of the rows shown;
    // empty before List. Never waits on the iPod.
    RowPatch TakeRead(bool allSongs);
    // The load's own list (in list order) in place of the rows shown.
    RowPatch Settle(const std::vector<SongRow>& rows);
    // The rows shown whose file is not on the iPod.
    std::size_t Missing() const;

  private:
    // Takes a song read into the rows shown, noting the change in patch.
    void Merge(const SongRow& row, TitleSource source, bool allSongs, RowPatch& patch);

    mutable std::mutex mutex_;
    std::shared_ptr<const LoadedLibrary> library_;
    std::vector<std::string> paths_;
    // The songs read that no patch has taken yet.
    std::vector<std::pair<SongRow, TitleSource>> read_;
    bool listed_ = false;
    bool settled_ = false;
    std::unordered_map<std::string, SongRow> shown_;  // by path
};

}  // namespace tavrin
