#include "ipod/library_load.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/byte_source.h"
#include "base/failure_run.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "base/watched_call.h"
#include "ipod/discovery.h"
#include "ipod/itunes_db.h"
#include "ipod/music_folders.h"

namespace tavrin {

namespace {

// As the list sees it: a title of blanks is no title.
bool IsBlank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

// The number of an On-The-Go playlist file: 0 for OTGPlaylistInfo, n for
// OTGPlaylistInfo_n; nullopt for any other name.
std::optional<unsigned> OnTheGoNumber(const std::string& name) {
    constexpr std::string_view kBase = "otgplaylistinfo";
    const std::string folded = FoldCase(name);
    if (folded.rfind(kBase, 0) != 0) return std::nullopt;
    if (folded.size() == kBase.size()) return 0u;
    std::string_view digits = std::string_view(folded).substr(kBase.size());
    if (digits.size() < 2 || digits.size() > 5 || digits[0] != '_' || digits[1] == '0')
        return std::nullopt;
    unsigned n = 0;
    for (char c : digits.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
}

void AddOnTheGoPlaylists(const std::filesystem::path& folder, ITunesDb& db) {
    std::vector<std::pair<unsigned, std::filesystem::path>> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (auto n = OnTheGoNumber(Utf8FromPath(it->path().filename())))
            files.emplace_back(*n, it->path());
    }
    std::sort(files.begin(), files.end());
    unsigned named = 0;
    for (const auto& [n, path] : files) {
        std::optional<FileReader> file = FileReader::OpenRegular(Utf8FromPath(path));
        if (!file) continue;
        Result<std::vector<std::uint32_t>> indexes = ReadOnTheGoPlaylist(*file);
        if (!indexes) continue;
        DbPlaylist list(db.Texts.get());
        for (std::uint32_t i : *indexes)
            if (i < db.Tracks.size()) list.TrackIds.push_back(db.Tracks[i].Id);
        if (list.TrackIds.empty()) continue;
        list.Name = "On-The-Go " + std::to_string(++named);
        db.Playlists.push_back(std::move(list));
    }
}

}  // namespace

GatheredPaths GatherLibrary(const std::string& root, std::stop_token stop) {
    MusicFolders music = FindMusicFolders(root);
    if (stop.stop_requested()) return {LoadStatus::Cancelled, {}, std::nullopt};
    return GatherLibrary(music, stop);
}

GatheredPaths GatherLibrary(const MusicFolders& music, std::stop_token stop, CallPulse* pulse,
                            const ReadFault* fault) {
    GatheredPaths out;
    if (stop.stop_requested()) {
        out.status = LoadStatus::Cancelled;
        return out;
    }
    if (music.folders.empty()) {
        out.status = LoadStatus::NoMusicFolders;
        return out;
    }
    Result<std::vector<std::string>> paths = GatherSongPaths(music, stop, pulse, fault);
    if (stop.stop_requested()) {
        out.status = LoadStatus::Cancelled;  // what was gathered is only part of the iPod
    } else if (paths) {
        out.paths = std::move(*paths);
    } else {
        out.status = LoadStatus::Failed;
        out.error = paths.error();
    }
    return out;
}

namespace {

// What a load's reads leave, shared by the thread that waits for them and the
// threads that read, which it may leave behind in a read that never answers:
// rows in path order whatever the thread that read them, the first answer for
// each song, the songs that could not be read, the progress told now and then,
// and the failure that ends the load. Once Close has returned nothing is
// written or told any more.
class ReadState {
  public:
    // wake is asked to stop once every song is settled or the load fails,
    // which ends the wait for a pass.
    ReadState(std::vector<std::string> paths, ReadOptions options, std::stop_source wake)
        : paths_(std::move(paths)),
          options_(std::move(options)),
          wake_(std::move(wake)),
          settled_(std::make_unique<std::atomic<bool>[]>(paths_.size())),
          // Often enough for a smooth bar, rarely enough not to flood its owner.
          step_(std::max<std::size_t>(1, paths_.size() / 200)) {
        rows_.resize(paths_.size());
        sources_.resize(paths_.size(), TitleSource::None);
    }

    const std::vector<std::string>& Paths() const { return paths_; }
    std::stop_token Token() const { return stopper_.get_token(); }
    bool Settled(std::size_t i) const { return settled_[i].load(std::memory_order_acquire); }

    void Finish(std::size_t i, const SongTag& tag, TitleSource source, bool lossless) {
        SongRow row = MakeSongRow(tag, paths_[i]);
        if (lossless) row.Kind = SongKind::AppleLossless;
        std::shared_lock open(gate_);
        if (closed_ || settled_[i].exchange(true, std::memory_order_acq_rel)) return;
        if (options_.songRead) options_.songRead(row, source);
        rows_[i] = std::move(row);
        sources_[i] = source;
        if (inARun_.load(std::memory_order_relaxed)) {
            std::lock_guard lock(mutex_);
            run_.Read();
            inARun_.store(false, std::memory_order_relaxed);
        }
        Settle();
    }

    void Unreadable(std::size_t i, int err) {
        std::shared_lock open(gate_);
        if (closed_ || settled_[i].exchange(true, std::memory_order_acq_rel)) return;
        FailureRun::Verdict verdict;
        std::size_t inARow;
        {
            std::lock_guard lock(mutex_);
            unreadable_.emplace_back(
                i, Error{IpodError::SongUnreadable, paths_[i], SystemReason(err)});
            verdict = run_.Failed(paths_[i], err);
            inARow = run_.Count();
            inARun_.store(true, std::memory_order_relaxed);
        }
        if (verdict == FailureRun::Verdict::Gone)
            Fail(Error{IpodError::Disconnected,
                       Utf8FromPath(PathFromUtf8(paths_[i]).parent_path())});
        else if (verdict == FailureRun::Verdict::Failing)
            Fail(Error{IpodError::DiskFailing, std::to_string(inARow), SystemReason(err)});
        Settle();
    }

    void FolderGone(std::size_t i) {
        Fail(Error{IpodError::Disconnected, Utf8FromPath(PathFromUtf8(paths_[i]).parent_path())});
    }

    bool Ending() const {
        return stopper_.stop_requested() || failed_.load(std::memory_order_relaxed);
    }

    // From here on the threads that still read write nothing and tell nothing,
    // and are asked to stop.
    void Close() {
        std::unique_lock closing(gate_);
        closed_ = true;
        stopper_.request_stop();
    }

    bool Failed() const { return failed_.load(); }

    // After Close, for the thread that waited.
    std::size_t Done() const { return done_.load(); }
    std::optional<Error> Failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    std::vector<SongRow>& Rows() { return rows_; }
    std::vector<TitleSource>& Sources() { return sources_; }
    std::vector<std::pair<std::size_t, Error>>& UnreadableSongs() { return unreadable_; }
    void NotAnswering(std::size_t i, std::chrono::milliseconds waited) {
        unreadable_.emplace_back(
            i, Error{IpodError::SongNotAnswering, paths_[i],
                     std::to_string(
                         std::chrono::duration_cast<std::chrono::seconds>(waited).count())});
    }

  private:
    // Under a shared gate_.
    void Settle() {
        const std::size_t d = done_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (d == paths_.size()) wake_.request_stop();
        if (options_.progress && d % step_ == 0 && d != paths_.size()) {
            std::lock_guard lock(progressMutex_);
            // With many threads a later count can take the lock first; the
            // bar never moves back.
            if (d <= reported_) return;
            reported_ = d;
            options_.progress(d, paths_.size());
        }
    }

    void Fail(Error error) {
        {
            std::lock_guard lock(mutex_);
            if (failed_.exchange(true)) return;
            failure_ = std::move(error);
        }
        wake_.request_stop();
    }

    const std::vector<std::string> paths_;
    const ReadOptions options_;
    std::stop_source wake_;
    std::unique_ptr<std::atomic<bool>[]> settled_;
    const std::size_t step_;
    std::vector<SongRow> rows_;
    std::vector<TitleSource> sources_;
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> inARun_{false};  // run_ counts failures
    std::atomic<bool> failed_{false};
    std::stop_source stopper_;

    std::shared_mutex gate_;
    bool closed_ = false;  // under gate_

    std::mutex mutex_;
    std::optional<Error> failure_;                           // under mutex_
    FailureRun run_;                                         // under mutex_
    std::vector<std::pair<std::size_t, Error>> unreadable_;  // under mutex_ until Close
    std::mutex progressMutex_;
    std::size_t reported_ = 0;  // under progressMutex_
};

// One pass of an engine over some of the paths (all, or those set aside),
// telling the shared state by the paths' own positions.
class ReadPass final : public SongReadSink {
  public:
    ReadPass(std::shared_ptr<ReadState> state, std::vector<std::size_t> which, CallPulse& pulse)
        : state_(std::move(state)), which_(std::move(which)), pulse_(pulse) {
        if (which_.empty()) return;
        paths_.reserve(which_.size());
        for (std::size_t i : which_) paths_.push_back(state_->Paths()[i]);
    }
    const std::vector<std::string>& Paths() const {
        return which_.empty() ? state_->Paths() : paths_;
    }
    void Finish(std::size_t i, const SongTag& tag, TitleSource source, bool lossless) override {
        state_->Finish(At(i), tag, source, lossless);
        pulse_.Beat();
    }
    void Unreadable(std::size_t i, int err) override {
        state_->Unreadable(At(i), err);
        pulse_.Beat();
    }
    void FolderGone(std::size_t i) override { state_->FolderGone(At(i)); }
    bool Ending() const override { return state_->Ending(); }

  private:
    std::size_t At(std::size_t i) const { return which_.empty() ? i : which_[i]; }

    std::shared_ptr<ReadState> state_;
    std::vector<std::size_t> which_;  // empty: every path
    std::vector<std::string> paths_;  // of which_
    CallPulse& pulse_;
};

// A pass of the engine over some of the paths (which: empty for all) as a
// watched call, each song it settles a sign of life. It stops when the state
// closes.
std::unique_ptr<WatchedCall<bool>> StartPass(std::shared_ptr<ReadState> state,
                                             std::unique_ptr<ReadEngine> engine,
                                             std::vector<std::size_t> which) {
    return std::make_unique<WatchedCall<bool>>(
        [state, engine = std::shared_ptr<ReadEngine>(std::move(engine)), which = std::move(which)](
            std::stop_token, CallPulse& pulse) {
            ReadPass pass(state, which, pulse);
            engine->ReadAll(pass.Paths(), pass, state->Token());
            return true;
        });
}

// How the wait for a pass ended.
enum class PassEnd { Read, Stopped, Failed, Stalled };

PassEnd WaitForPass(WatchedCall<bool>& pass, const ReadState& state, std::stop_token caller,
                    std::stop_token wake, std::chrono::milliseconds answerWithin) {
    const CallEnd end = pass.Wait(wake, answerWithin);
    if (caller.stop_requested()) return PassEnd::Stopped;
    if (state.Failed()) return PassEnd::Failed;
    return end == CallEnd::GaveUp ? PassEnd::Stalled : PassEnd::Read;
}

}  // namespace

SongReads ReadSongRows(std::vector<std::string> paths, const ReadOptions& options,
                       std::stop_token stop) {
    const std::size_t total = paths.size();
    SongReads result;
    std::unique_ptr<ReadEngine> engine = MakeReadEngine(options.engine, options.settings);
    if (!engine) {
        result.status = LoadStatus::EngineMissing;
        return result;
    }
    result.engine = engine->Kind();
    // The wait for a pass ends when it returns, when every song is settled
    // (a pass left behind may settle the last of them), when the load fails
    // and when the caller stops.
    std::stop_source wake;
    std::stop_callback relay(stop, [wake]() mutable { wake.request_stop(); });
    // The paths go with the reads, which may outlive the call.
    auto state = std::make_shared<ReadState>(std::move(paths), options, wake);
    std::unique_ptr<WatchedCall<bool>> first, again;
    PassEnd ended = PassEnd::Read;
    if (total > 0) {
        first = StartPass(state, std::move(engine), {});
        ended = WaitForPass(*first, *state, stop, wake.get_token(), options.answerWithin);
    }
    // Songs that gave nothing for a while are set aside and read once more,
    // apart, when the others are: a disk that stalled on them may answer now.
    std::vector<std::size_t> setAside;
    if (ended == PassEnd::Stalled) {
        for (std::size_t i = 0; i < total; ++i)
            if (!state->Settled(i)) setAside.push_back(i);
        if (!setAside.empty()) {
            ReadEngineSettings settings = options.settings;
            settings.order = ReadOrder::Listed;
            again = StartPass(state, MakeReadEngine(ReadEngineChoice::Threads, settings), setAside);
            ended = WaitForPass(*again, *state, stop, wake.get_token(), options.answerWithin);
        }
    }
    state->Close();
    // A stopped pass is given a moment to end, so that what it had asked of
    // the disk is mostly done before the caller goes on (an iPod the user
    // wants to eject stays busy while reads are queued); one that hangs is
    // left behind.
    WatchedCall<bool>* last = again ? again.get() : first.get();
    if (last && (ended == PassEnd::Stopped || ended == PassEnd::Failed))
        last->WaitToEnd(std::chrono::milliseconds(500));
    for (auto* pass : {first.get(), again.get()})
        if (pass) pass->LeaveBehind();

    result.filesRead = state->Done();
    if (ended == PassEnd::Failed) {
        result.status = LoadStatus::Failed;
        result.error = state->Failure();
        return result;
    }
    if (ended == PassEnd::Stopped && result.filesRead < total) {
        result.status = LoadStatus::Cancelled;
        return result;
    }
    std::vector<std::pair<std::size_t, Error>>& unreadable = state->UnreadableSongs();
    for (std::size_t i : setAside)
        if (!state->Settled(i)) state->NotAnswering(i, options.answerWithin);
    std::sort(unreadable.begin(), unreadable.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Songs that were not read leave the rows, so that nothing names them
    // later as if they had been read and found untitled.
    std::vector<SongRow>& rows = state->Rows();
    std::vector<TitleSource>& sources = state->Sources();
    if (unreadable.empty()) {
        result.rows = std::move(rows);
        result.sources = std::move(sources);
    } else {
        result.rows.reserve(total - unreadable.size());
        result.sources.reserve(total - unreadable.size());
        std::size_t u = 0;
        for (std::size_t i = 0; i < total; ++i) {
            if (u < unreadable.size() && unreadable[u].first == i) {
                ++u;
                continue;
            }
            result.rows.push_back(std::move(rows[i]));
            result.sources.push_back(sources[i]);
        }
        for (auto& [i, error] : unreadable) result.unreadable.push_back(std::move(error));
    }
    if (options.progress) options.progress(total, total);
    return result;
}

Result<ITunesDb> ReadIpodDatabase(const std::string& root) {
    // An iPod that keeps its database compressed holds iTunesCDB beside an
    // iTunesDB that iTunes leaves empty; only the compressed one has the names.
    std::optional<std::string> path = FindPath(root, {"iPod_Control", "iTunes", "iTunesCDB"});
    if (path && !FileExists(*path)) path.reset();
    if (!path) path = FindPath(root, {"iPod_Control", "iTunes", "iTunesDB"});
    std::optional<FileReader> file = path ? FileReader::OpenRegular(*path) : std::nullopt;
    if (!path) {
        return Error{IpodError::DatabaseUnreadable,
                     Utf8FromPath(RootPath(root) / "iPod_Control" / "iTunes" / "iTunesDB"),
                     SystemReason(ENOENT)};
    }
    if (!file) return Error{IpodError::DatabaseUnreadable, *path, "not a readable file"};
    Result<ITunesDb> db = ReadITunesDb(*file);
    // A database the disk would not give whole is unreadable, whatever its
    // bytes so far looked like.
    if (file->ReadError() != 0)
        return Error{IpodError::DatabaseUnreadable, *path, SystemReason(file->ReadError())};
    if (!db && db.error().subject.empty()) {
        Error named = db.error();
        named.subject = *path;  // so that a message says which file
        return named;
    }
    if (db) {
        const std::filesystem::path folder = PathFromUtf8(*path).parent_path();
        // The plays and skips since the last sync; a missing or damaged file
        // changes nothing.
        if (auto counts = FindPath(Utf8FromPath(folder), {"Play Counts"})) {
            if (std::optional<FileReader> file = FileReader::OpenRegular(*counts)) {
                if (auto entries = ReadPlayCounts(*file)) ApplyPlayCounts(*entries, *db);
            }
        }
        AddOnTheGoPlaylists(folder, *db);
    }
    return db;
}

bool NeedsDatabaseNames(const SongReads& reads) {
    return std::find(reads.sources.begin(), reads.sources.end(), TitleSource::None) !=
           reads.sources.end();
}

namespace {

// "3/12", or "3" without a count; empty without a number.
std::string NumberAndCount(std::int32_t n, std::int32_t count) {
    if (n <= 0) return {};
    return std::to_string(n) + (count > 0 ? "/" + std::to_string(count) : "");
}

// What the database knows of the song of row: its names where nothing else
// named it (source None), and its stats and the kind of its file always.
void TakeFromTrack(const DbTrack& t, SongRow& row, TitleSource& source) {
    if (source == TitleSource::None && !IsBlank(t.Title)) {
        SongTag tag;
        tag.Title = t.Title;
        tag.Artist = t.Artist;
        tag.Album = t.Album;
        tag.Genre = t.Genre;
        tag.AlbumArtist = row.AlbumArtist;
        tag.Disc = row.Disc;
        tag.Year = row.Year;
        tag.Composer = row.Composer;
        tag.Track = NumberAndCount(t.TrackNumber, t.TrackCount);
        row = MakeSongRow(tag, std::move(row.Path));
        row.NamedByDatabase = true;
        source = TitleSource::Database;
    }
    // What names the copies: the tags', else the database's.
    if (row.AlbumArtist.empty()) row.AlbumArtist = t.AlbumArtist;
    if (row.Year.empty() && t.Year > 0) row.Year = std::to_string(t.Year);
    if (row.Composer.empty()) row.Composer = t.Composer;
    if (row.Disc.empty()) row.Disc = NumberAndCount(t.DiscNumber, t.DiscCount);
    row.Kind = SongKindOf(row.Path, t.FileType);
    IpodStats& s = row.Stats;
    s.Known = true;
    s.Rating = t.Rating;
    s.Plays = t.PlayCount;
    s.Skips = t.SkipCount;
    s.LastPlayed = t.LastPlayed;
    s.DateAdded = t.DateAdded;
    s.MediaKind = t.MediaKind;
    s.Compilation = t.Compilation;
    s.ArtworkId = t.ArtworkId;
    s.DbId = t.DbId;
}

}  // namespace

void NameFromDatabase(const ITunesDb& db, SongReads& reads) {
    if (db.Tracks.empty()) return;
    const std::unordered_map<std::string, const DbTrack*> byPath = TracksBySongKey(db);
    for (std::size_t i = 0; i < reads.rows.size() && i < reads.sources.size(); ++i) {
        auto found = byPath.find(SongKeyOfPath(reads.rows[i].Path));
        if (found != byPath.end()) TakeFromTrack(*found->second, reads.rows[i], reads.sources[i]);
    }
}

SongReads RowsFromDatabase(const ITunesDb& db, const std::string& root,
                           std::vector<std::string>& paths) {
    std::unordered_map<std::string, std::size_t> byKey;
    byKey.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) byKey.emplace(SongKeyOfPath(paths[i]), i);
    std::vector<bool> listed(paths.size(), false);
    SongReads reads;
    for (const DbTrack& track : db.Tracks) {
        const std::string songPath = SongPathOfLocation(track.Location);
        if (songPath.empty()) continue;
        SongRow row;
        const auto found = byKey.find(FoldCase(songPath));
        if (found != byKey.end()) {
            if (listed[found->second]) continue;  // one row for a file listed twice
            listed[found->second] = true;
            row.Path = paths[found->second];
        } else {
            row.Path = Utf8FromPath(RootPath(root) / PathFromUtf8(songPath));
        }
        TitleSource source = TitleSource::None;
        TakeFromTrack(track, row, source);
        row.Missing = found == byKey.end();
        reads.rows.push_back(std::move(row));
        reads.sources.push_back(source);
    }
    std::vector<std::string> unlisted;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!listed[i]) unlisted.push_back(std::move(paths[i]));
    paths = std::move(unlisted);
    return reads;
}

void DropUnnamedAndOrder(SongReads& reads) {
    // In place: a second table of 20,000 rows costs more in fresh pages than
    // the moves (measured).
    std::size_t kept = 0;
    for (std::size_t i = 0; i < reads.rows.size(); ++i) {
        const TitleSource source = i < reads.sources.size() ? reads.sources[i] : TitleSource::Id3;
        if (source == TitleSource::None || IsUntitled(reads.rows[i])) continue;
        if (kept != i) reads.rows[kept] = std::move(reads.rows[i]);
        if (kept < reads.sources.size()) reads.sources[kept] = source;
        ++kept;
    }
    reads.rows.resize(kept);
    reads.sources.resize(kept, TitleSource::Id3);
    const std::vector<std::size_t> order = SongRowOrder(reads.rows);
    SongRowTable(reads.rows).Reorder(order);
    std::vector<TitleSource> sources(kept);
    for (std::size_t i = 0; i < kept; ++i) sources[i] = reads.sources[order[i]];
    reads.sources = std::move(sources);
}

bool Listed(TitleSource source, bool allSongs) {
    return source == TitleSource::Id3 || (allSongs && source != TitleSource::None);
}

namespace {

// An AAC or Apple Lossless song by its name, as iTunes names their files.
bool NamedAsMp4(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = FoldCase(std::string_view(path).substr(dot));
    return extension == ".m4a" || extension == ".m4b" || extension == ".m4p" || extension == ".mp4";
}

// rows beside sources (a row past them counts as named by its ID3v2 tag).
template <typename Rows>
ShownSongs Choose(Rows&& rows, const std::vector<TitleSource>& sources, bool allSongs) {
    ShownSongs shown;
    auto sourceOf = [&](std::size_t i) {
        return i < sources.size() ? sources[i] : TitleSource::Id3;
    };
    std::size_t listed = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TitleSource source = sourceOf(i);
        if (Listed(source, allSongs)) ++listed;
        if (source != TitleSource::Mp4 && source != TitleSource::Database) continue;
        if (!allSongs) {
            ++shown.leftOut;
            if (source == TitleSource::Mp4 || NamedAsMp4(rows[i].Path))
                ++shown.leftOutMp4;
            else
                ++shown.leftOutMp3;
        } else if (source == TitleSource::Mp4)
            ++shown.fromMp4;
        else
            ++shown.fromDatabase;
    }
    if (listed == rows.size() && std::is_rvalue_reference_v<Rows&&>) {
        // Every row stays: the list is the rows themselves.
        shown.rows = std::move(rows);
        return shown;
    }
    shown.rows.reserve(listed);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (Listed(sourceOf(i), allSongs)) shown.rows.push_back(std::forward<Rows>(rows)[i]);
    return shown;
}

}  // namespace

ShownSongs ChooseShownSongs(const std::vector<SongRow>& rows,
                            const std::vector<TitleSource>& sources, bool allSongs) {
    return Choose(rows, sources, allSongs);
}

ShownSongs ChooseShownSongs(std::vector<SongRow>&& rows, const std::vector<TitleSource>& sources,
                            bool allSongs) {
    return Choose(std::move(rows), sources, allSongs);
}

}  // namespace tavrin
