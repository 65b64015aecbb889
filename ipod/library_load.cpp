#include "ipod/library_load.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/byte_source.h"
#include "base/text.h"
#include "base/utf8_path.h"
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

GatheredPaths GatherLibrary(const MusicFolders& music, std::stop_token stop) {
    GatheredPaths out;
    if (stop.stop_requested()) {
        out.status = LoadStatus::Cancelled;
        return out;
    }
    if (music.folders.empty()) {
        out.status = LoadStatus::NoMusicFolders;
        return out;
    }
    Result<std::vector<std::string>> paths = GatherSongPaths(music, stop);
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

// Rows in path order whatever the thread that read them, the progress told
// now and then, and the first vanished folder kept.
class RowSink final : public SongReadSink {
  public:
    RowSink(const std::vector<std::string>& paths, const ReadOptions& options, SongReads& out,
            std::stop_token stop)
        : paths_(paths),
          options_(options),
          out_(out),
          stop_(std::move(stop)),
          // Often enough for a smooth bar, rarely enough not to flood its owner.
          step_(std::max<std::size_t>(1, paths.size() / 200)) {}

    void Finish(std::size_t i, const SongTag& tag, TitleSource source) override {
        out_.sources[i] = source;
        out_.rows[i] = MakeSongRow(tag, paths_[i]);
        const std::size_t d = done_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (options_.progress && d % step_ == 0 && d != paths_.size()) {
            std::lock_guard lock(progressMutex_);
            // With many threads a later count can take the lock first; the
            // bar never moves back.
            if (d <= reported_) return;
            reported_ = d;
            options_.progress(d, paths_.size());
        }
    }

    void FolderGone(std::size_t i) override {
        std::lock_guard lock(failMutex_);
        if (!failed_.exchange(true))
            failure_ =
                Error{IpodError::Disconnected, Utf8FromPath(PathFromUtf8(paths_[i]).parent_path())};
    }

    bool Ending() const override {
        return stop_.stop_requested() || failed_.load(std::memory_order_relaxed);
    }

    std::size_t Done() const { return done_.load(); }
    bool Failed() const { return failed_.load(); }
    std::optional<Error> Failure() {
        std::lock_guard lock(failMutex_);
        return failure_;
    }

  private:
    const std::vector<std::string>& paths_;
    const ReadOptions& options_;
    SongReads& out_;
    std::stop_token stop_;
    const std::size_t step_;
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> failed_{false};
    std::mutex failMutex_, progressMutex_;
    std::optional<Error> failure_;  // under failMutex_
    std::size_t reported_ = 0;      // under progressMutex_
};

}  // namespace

SongReads ReadSongRows(const std::vector<std::string>& paths, const ReadOptions& options,
                       std::stop_token stop) {
    const std::size_t total = paths.size();
    SongReads result;
    std::unique_ptr<ReadEngine> engine = MakeReadEngine(options.engine, options.settings);
    if (!engine) {
        result.status = LoadStatus::EngineMissing;
        return result;
    }
    result.engine = engine->Kind();
    result.rows.resize(total);
    result.sources.resize(total, TitleSource::None);
    RowSink sink(paths, options, result, stop);
    if (total > 0) engine->ReadAll(paths, sink, stop);

    result.filesRead = sink.Done();
    if (sink.Failed()) {
        result.status = LoadStatus::Failed;
        result.error = sink.Failure();
        result.rows.clear();
        result.sources.clear();
    } else if (stop.stop_requested() && result.filesRead < total) {
        result.status = LoadStatus::Cancelled;
        result.rows.clear();
        result.sources.clear();
    } else if (options.progress) {
        options.progress(total, total);
    }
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

void NameFromDatabase(const ITunesDb& db, SongReads& reads) {
    if (db.Tracks.empty()) return;
    // Songs by their path below the root, compared as the iPod's file system
    // compares names: ignoring case.
    std::unordered_map<std::string, const DbTrack*> byPath;
    byPath.reserve(db.Tracks.size());
    for (const DbTrack& track : db.Tracks) {
        std::string songPath = SongPathOfLocation(track.Location);
        if (!songPath.empty()) byPath.emplace(FoldCase(songPath), &track);
    }
    for (std::size_t i = 0; i < reads.rows.size(); ++i) {
        auto found = byPath.find(SongKeyOfPath(reads.rows[i].Path));
        if (found == byPath.end()) continue;
        const DbTrack& t = *found->second;
        if (i < reads.sources.size() && reads.sources[i] == TitleSource::None &&
            !IsBlank(t.Title)) {
            SongTag tag;
            tag.Title = t.Title;
            tag.Artist = t.Artist;
            tag.Album = t.Album;
            tag.Genre = t.Genre;
            if (t.TrackNumber > 0)
                tag.Track = std::to_string(t.TrackNumber) +
                            (t.TrackCount > 0 ? "/" + std::to_string(t.TrackCount) : "");
            reads.rows[i] = MakeSongRow(tag, std::move(reads.rows[i].Path));
            reads.sources[i] = TitleSource::Database;
        }
        SongRow& row = reads.rows[i];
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

namespace {

// Songs named otherwise than by their ID3v2 tag are listed only with allSongs.
bool Listed(TitleSource source, bool allSongs) {
    return source == TitleSource::Id3 || (allSongs && source != TitleSource::None);
}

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
