/*
 * Builds the song list a window shows while a load is still running. The load's threads call
 * Gathered once, then Read for each song they read, which queues it in read_. The window calls
 * List once to build rows from the database plus the queued reads, then TakeRead for patches, and
 * finally Settle to swap in the load's own list. All state is guarded by mutex_.
 */
#include "library/live_list.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "ipod/errors.h"
#include "library/load.h"

namespace tavrin {

namespace {

// A song's own tags over what the database said of it: its stats and kind
// stay the database's, as the load's naming leaves them.
SongRow TagsOver(const SongRow& listed, const SongRow& read) {
    // The row starts as the read one; database stats and kind are restored only when the database
    // knew them. Missing is cleared because the file was just read.
    SongRow row = read;
    if (listed.Stats.Known) {
        row.Stats = listed.Stats;
        row.Kind = listed.Kind;
    }
    row.Missing = false;
    return row;
}

}  // namespace

void LiveList::Gathered(std::shared_ptr<const LoadedLibrary> library,
                        std::vector<std::string> paths) {
    std::lock_guard lock(mutex_);
    library_ = std::move(library);
    paths_ = std::move(paths);
}

void LiveList::Read(const SongRow& row, TitleSource source) {
    std::lock_guard lock(mutex_);
    // Reads that come before Gathered, or after Settle, are dropped. Load only calls Gathered for
    // an iPod with a database.
    if (!library_ || settled_) return;
    read_.emplace_back(row, source);
}

std::shared_ptr<const LoadedLibrary> LiveList::Library() const {
    std::lock_guard lock(mutex_);
    return library_;
}

bool LiveList::Listable() const {
    std::lock_guard lock(mutex_);
    if (!library_) return false;
    // DatabaseIfRead never waits, so this is true only once the read has already ended.
    const Result<ITunesDb>* db = library_->DatabaseIfRead();
    return db && db->ok();
}

std::optional<Result<std::vector<SongRow>>> LiveList::List(std::stop_token stop, bool allSongs) {
    std::shared_ptr<const LoadedLibrary> library;
    std::vector<std::string> paths;
    {
        // The shared state is copied out so that the database wait below does not hold mutex_.
        std::lock_guard lock(mutex_);
        library = library_;
        paths = paths_;
    }
    if (!library) return Result<std::vector<SongRow>>(Error{IpodError::DatabaseUnreadable});
    const Result<ITunesDb>* db = library->Database(stop);
    // Null here means stop was requested during the wait.
    if (!db) return std::nullopt;
    if (!*db) return Result<std::vector<SongRow>>(db->error());
    // Named away from the lock: the reading threads go on meanwhile.
    SongReads reads = RowsFromDatabase(**db, library->root, paths);

    std::lock_guard lock(mutex_);
    std::unordered_map<std::string, std::size_t> at;
    at.reserve(reads.rows.size());
    // If a path repeats, emplace keeps its first index, so reads update only that row.
    for (std::size_t i = 0; i < reads.rows.size(); ++i) at.emplace(reads.rows[i].Path, i);
    for (auto& [row, source] : read_) {
        const auto found = at.find(row.Path);
        if (found == at.end()) {
            // A read song the database does not list joins only if Listed accepts its source for
            // allSongs.
            if (!Listed(source, allSongs)) continue;
            reads.rows.push_back(std::move(row));
            reads.sources.push_back(source);
        } else if (source != TitleSource::None) {
            reads.rows[found->second] = TagsOver(reads.rows[found->second], row);
            reads.sources[found->second] = source;
        }
    }
    // Every queued read is now part of the list, so later TakeRead calls see only newer ones.
    read_.clear();
    DropUnnamedAndOrder(reads);
    shown_.clear();
    shown_.reserve(reads.rows.size());
    // shown_ mirrors the returned rows so that later patches can be compared against them.
    for (const SongRow& row : reads.rows) shown_.emplace(row.Path, row);
    listed_ = true;
    return Result<std::vector<SongRow>>(std::move(reads.rows));
}

void LiveList::Merge(const SongRow& row, TitleSource source, bool allSongs, RowPatch& patch) {
    const auto found = shown_.find(row.Path);
    if (found == shown_.end()) {
        if (!Listed(source, allSongs) || IsUntitled(row)) return;
        shown_.emplace(row.Path, row);
        patch.added.push_back(row);
        return;
    }
    // A song its file does not name keeps the database's names.
    if (source == TitleSource::None) return;
    SongRow next = TagsOver(found->second, row);
    // Re-reading a song with unchanged tags produces no change entry.
    if (next == found->second) return;
    found->second = next;
    patch.changed.push_back(std::move(next));
}

RowPatch LiveList::TakeRead(bool allSongs) {
    RowPatch patch;
    std::lock_guard lock(mutex_);
    // Before List nothing has been shown, and after Settle the load's rows rule.
    if (!listed_ || settled_) return patch;
    for (const auto& [row, source] : read_) Merge(row, source, allSongs, patch);
    read_.clear();
    return patch;
}

RowPatch LiveList::Settle(const std::vector<SongRow>& rows) {
    RowPatch patch;
    std::lock_guard lock(mutex_);
    // Setting settled_ makes later Read and TakeRead calls do nothing.
    settled_ = true;
    read_.clear();
    // Compared where they stand: a second table of every row would cost the
    // window more than the comparison.
    std::unordered_set<std::string_view> stays;
    stays.reserve(rows.size());
    patch.order.reserve(rows.size());
    for (const SongRow& row : rows) {
        patch.order.push_back(row.Path);
        stays.insert(row.Path);
        const auto found = shown_.find(row.Path);
        if (found == shown_.end())
            patch.added.push_back(row);
        else if (found->second != row)
            patch.changed.push_back(row);
    }
    // Rows that were shown but are absent from the load's list are reported as removed.
    for (const auto& [path, row] : shown_)
        if (!stays.count(path)) patch.removed.push_back(path);
    shown_.clear();  // the rows are the load's own from here on
    return patch;
}

std::size_t LiveList::Missing() const {
    std::lock_guard lock(mutex_);
    std::size_t missing = 0;
    // Settle empties shown_, so after it this returns zero.
    for (const auto& [path, row] : shown_) missing += row.Missing ? 1 : 0;
    return missing;
}

}  // namespace tavrin
