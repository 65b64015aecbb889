/*
 * Runs an export of iPod songs as one pass over a shared SongExport. The destination plan is made
 * first and can be cut down to the songs the playlists hold. It is then given tagging, measured,
 * checked for duplicates and existing files, and copied. Album covers and playlists follow.
 * ExportJob keeps that result in out_, and each private step reads and rewrites out_.plan and
 * out_.songs, which stay paired by index, so the steps must run in the order Run gives.
 * ExportSongs starts a real export and PreviewExport a dry run.
 */
#include "library/export_jobs.h"

#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "base/byte_source.h"
#include "base/utf8_path.h"
#include "base/watched_call.h"
#include "export/atomic_file.h"
#include "export/playlists.h"
#include "export/same_content.h"
#include "ipod/errors.h"
#include "mp4/mp4_reader.h"
#include "picture/jpeg.h"
#include "tags/embedded_picture.h"

namespace tavrin {

// Every folder is checked against every known root, and the first refusal is returned as it is;
// with no root given and no song on an iPod the set is empty, and any folder passes.
Status CheckExportFolders(const std::vector<std::string>& folders, const std::string& root,
                          const std::vector<SongRow>& songs) {
    // A set, so that an iPod holding many of the songs is checked once.
    std::set<std::string> roots;
    if (!root.empty()) roots.insert(root);
    for (const SongRow& song : songs) {
        if (auto songRoot = IpodRootOfSong(song.Path)) roots.insert(*songRoot);
    }
    for (const std::string& folder : folders) {
        for (const std::string& r : roots) {
            if (Status where = CheckExportFolder(folder, r); !where) return where;
        }
    }
    return Ok();
}

namespace {

// The iPod's picture of a song as a JPEG; empty where it has none.
std::vector<std::uint8_t> IpodCover(const IpodArtwork* artwork, const IpodStats& stats) {
    // A song the database does not know has no artwork id or database id to look its picture up
    // by.
    if (!artwork || !stats.Known) return {};
    std::optional<Image> image = artwork->Of(stats.ArtworkId, stats.DbId);
    return image ? EncodeJpeg(*image) : std::vector<std::uint8_t>{};
}

// A song's own picture, where it is a JPEG (a cover.jpg must be one).
std::vector<std::uint8_t> OwnJpeg(const std::string& path) {
    std::optional<FileReader> file = FileReader::OpenRegular(path);
    if (!file) return {};
    EmbeddedPicture picture;
    // MP4 files are read for their picture one way and anything else as ID3-tagged; a picture of
    // another type, such as PNG, counts as none, so the caller falls back to the iPod's art.
    const bool found =
        IsMp4(*file) ? ReadMp4Picture(*file, picture) : ReadId3Picture(*file, picture);
    return found && picture.MimeType == "image/jpeg" ? std::move(picture.Data)
                                                     : std::vector<std::uint8_t>{};
}

std::size_t WriteAlbumCovers(const std::vector<SongRow>& songs, const std::vector<ExportItem>& plan,
                             std::shared_ptr<const IpodArtwork> artwork, std::stop_token stop,
                             std::chrono::milliseconds answerWithin) {
    // Each folder's songs in plan order: the first with a picture gives it.
    std::vector<std::string> folders;
    std::map<std::string, std::vector<std::size_t>> byFolder;
    // plan[i] and songs[i] describe the same song, and the loop stops at the shorter list; folders
    // are keyed by each destination's parent, and folders keeps them in first-seen order.
    for (std::size_t i = 0; i < plan.size() && i < songs.size(); ++i) {
        const std::string folder = Utf8FromPath(PathFromUtf8(plan[i].destination).parent_path());
        auto [at, added] = byFolder.try_emplace(folder);
        if (added) folders.push_back(folder);
        at->second.push_back(i);
    }
    struct Source {
        std::string path;
        IpodStats stats;
    };
    std::vector<std::string> covers;
    std::vector<std::vector<Source>> sources;
    for (const std::string& folder : folders) {
        std::string cover = Utf8FromPath(PathFromUtf8(folder) / "cover.jpg");
        // A failed existence check is treated like an existing cover, so nothing is written where
        // the folder's state is unclear.
        std::error_code ec;
        // One already there is the user's, or an earlier export's.
        if (std::filesystem::exists(PathFromUtf8(cover), ec) || ec) continue;
        // covers and sources are pushed together, so index k of the results below names the same
        // folder in both.
        covers.push_back(std::move(cover));
        std::vector<Source>& from = sources.emplace_back();
        for (std::size_t i : byFolder[folder]) from.push_back({songs[i].Path, songs[i].Stats});
    }
    // The pictures are read from the iPod, which may hang: waited for only
    // while it answers, and a folder whose picture it did not give has none.
    const std::vector<std::optional<std::vector<std::uint8_t>>> jpegs = WatchedEach(
        sources.size(),
        [sources, artwork](std::size_t k) {
            // The sources and the artwork pointer are captured by value, so each watched call
            // works on its own copies rather than on this function's locals.
            std::vector<std::uint8_t> jpeg;
            for (const Source& song : sources[k]) {
                // For each song its own JPEG is tried before the iPod's art; the first song that
                // yields any picture gives the folder's cover, and later songs are not read.
                if ((jpeg = OwnJpeg(song.path)).empty())
                    jpeg = IpodCover(artwork.get(), song.stats);
                if (!jpeg.empty()) break;
            }
            return jpeg;
        },
        stop, answerWithin);
    std::size_t written = 0;
    for (std::size_t k = 0; k < jpegs.size(); ++k) {
        // A nullopt is a folder whose call did not answer in time or was stopped, and an empty
        // picture is one none of whose songs had any; both are left without a cover.
        if (!jpegs[k] || jpegs[k]->empty()) continue;
        const std::vector<std::uint8_t>& jpeg = *jpegs[k];
        // Only writes that report success are counted in the number returned.
        if (WriteFileAtomically(
                covers[k],
                std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())))
            ++written;
    }
    return written;
}

}  // namespace

ExportJob::ExportJob(std::vector<SongRow> songs, std::string folder, SongExportSettings settings)
    : folder_(std::move(folder)), settings_(std::move(settings)) {
    out_.songs = std::move(songs);
    // Kept in the result so the summary can count songs that never reached the job.
    out_.unreadable = settings_.unreadable;
}

SongExport ExportJob::Run(std::stop_token stop) {
    // The full plan comes first: KeepPlaylistSongs matches playlist entries against it, so copies
    // are named as an export of all the songs would name them.
    Plan();
    // Ends early with what out_ holds: no songs or plan and, where the database was unreadable,
    // its error in out_.playlists.
    if (settings_.onlyPlaylistSongs && !KeepPlaylistSongs()) return std::move(out_);
    // Called after the filtering, so it is told only the songs that will actually be copied.
    if (settings_.copying) settings_.copying(out_.songs);
    AddTagging();
    Measure(stop);
    // Duplicates are marked among the measured songs and existing files settled, and only then are
    // duplicates pointed at their originals, ahead of the copy itself.
    if (settings_.copyDuplicatesOnce) MarkDuplicates(out_.plan, stop, settings_.answerWithin);
    ResolveExisting(out_.plan, settings_.existing, settings_.ask, stop, settings_.answerWithin);
    PointDuplicatesAtOriginals(out_.plan);
    Copy(stop);
    // Playlists of half an export would name songs that were never copied; a
    // stop that came after the copies ends the playlists before the next.
    const bool ended = out_.result.cancelled || out_.result.stoppedBy;
    // A name template decides whether there are album folders when set, otherwise organize does; a
    // flat export gets no cover.jpg files.
    const bool foldered = settings_.names ? settings_.names->Foldered() : settings_.organize;
    if (settings_.albumArt && foldered && !ended && !stop.stop_requested()) WriteAlbumCovers(stop);
    if (settings_.playlists && !ended) WritePlaylists(stop);
    return std::move(out_);
}

void ExportJob::Plan() {
    out_.plan = PlanExport(out_.songs, folder_, settings_.organize, settings_.names.get());
}

bool ExportJob::KeepPlaylistSongs() {
    // The playlists result exists from here on, even when the database fails, so its error or
    // count reaches the caller.
    out_.playlists.emplace();
    const ITunesDb* db = Database();
    // Without a database no song can be shown to be in a playlist, so nothing is copied.
    if (!db) {
        out_.songs.clear();
        out_.plan.clear();
        return false;
    }
    const std::vector<PlannedPlaylist> playlists =
        PlanPlaylists(*db, settings_.root, out_.plan, PlaylistsFolder());
    // This count is recomputed by WritePlaylists against the filtered plan.
    out_.playlists->playlists = playlists.size();
    const std::vector<bool> used = UsedByPlaylists(playlists, out_.plan.size());
    std::vector<SongRow> songs;
    std::vector<ExportItem> plan;
    // Keeps songs and plan paired and in their order: used = {false, true, true} keeps items 1 and
    // 2 as the new 0 and 1.
    for (std::size_t i = 0; i < out_.plan.size(); ++i) {
        if (!used[i]) continue;
        songs.push_back(std::move(out_.songs[i]));
        plan.push_back(std::move(out_.plan[i]));
    }
    out_.songs = std::move(songs);
    out_.plan = std::move(plan);
    return !playlists.empty();
}

void ExportJob::AddTagging() {
    using FillTags = SongExportSettings::FillTags;
    // Filling needs a database that was read successfully; with none, fillTags acts as Off.
    const bool fill =
        settings_.fillTags != FillTags::Off && settings_.database && *settings_.database;
    // With nothing to write into any copy, plan items are left without tagging.
    if (!settings_.keepStats && !settings_.albumArt && !fill) return;
    // An empty map when not filling, so find is skipped and track is end().
    const std::unordered_map<std::string, const DbTrack*> byPath =
        fill ? TracksBySongKey(**settings_.database)
             : std::unordered_map<std::string, const DbTrack*>{};
    for (std::size_t i = 0; i < out_.plan.size() && i < out_.songs.size(); ++i) {
        const IpodStats& stats = out_.songs[i].Stats;
        // Songs the database does not know get no tagging at all, not even filled names.
        if (!stats.Known) continue;
        auto tagging = std::make_shared<CopyTagging>();
        const auto track = fill ? byPath.find(SongKeyOfPath(out_.songs[i].Path)) : byPath.end();
        // With Untitled, only songs whose names came from the database are filled, so a song whose
        // file carries its own title gets no names.
        if (track != byPath.end() &&
            (settings_.fillTags == FillTags::All || out_.songs[i].NamedByDatabase)) {
            const DbTrack& t = *track->second;
            auto names = std::make_shared<FillNames>();
            names->title = t.Title;
            names->artist = t.Artist;
            names->albumArtist = t.AlbumArtist;
            names->album = t.Album;
            names->genre = t.Genre;
            names->composer = t.Composer;
            names->track = t.TrackNumber;
            names->trackCount = t.TrackCount;
            names->disc = t.DiscNumber;
            names->discCount = t.DiscCount;
            names->year = t.Year;
            names->compilation = t.Compilation;
            names->onlyUntitled = settings_.fillTags == FillTags::Untitled;
            tagging->fill = std::move(names);
        }
        // Rating and plays are always set from the stats; the stats flag says whether they are
        // written.
        tagging->stats = settings_.keepStats;
        tagging->rating = stats.Rating;
        tagging->plays = stats.Plays;
        // The cover is a deferred call that captures the artwork pointer and stats by value, so
        // the iPod is read for it only when the call is made.
        if (settings_.albumArt && settings_.artwork)
            tagging->cover = [artwork = settings_.artwork, stats] {
                return IpodCover(artwork.get(), stats);
            };
        // Items whose tagging has nothing to do keep none.
        if (!tagging->Empty()) out_.plan[i].tagging = std::move(tagging);
    }
}

void ExportJob::Measure(const std::stop_token& stop) {
    // Measured once, for the progress and the search for identical songs alike.
    MeasureSongs(out_.plan, stop, settings_.answerWithin);
}

void ExportJob::Copy(const std::stop_token& stop) {
    // Replaces out_.result whole; the album cover count is set into it afterwards.
    out_.result = RunExport(
        out_.plan, settings_.progress, stop,
        ExportSettings{.answerWithin = settings_.answerWithin, .readFault = settings_.readFault});
}

void ExportJob::WriteAlbumCovers(const std::stop_token& stop) {
    out_.result.albumCovers = tavrin::WriteAlbumCovers(out_.songs, out_.plan, settings_.artwork,
                                                       stop, settings_.answerWithin);
}

const ITunesDb* ExportJob::Database() {
    // A database that was given and read is returned as it is.
    if (settings_.database && *settings_.database) return &**settings_.database;
    if (!out_.playlists) out_.playlists.emplace();
    // The read's own error where a database was given, else DatabaseUnreadable when none was given
    // at all.
    out_.playlists->databaseError =
        settings_.database ? settings_.database->error() : Error{IpodError::DatabaseUnreadable};
    return nullptr;
}

std::string ExportJob::PlaylistsFolder() const {
    // An empty setting puts the playlists beside the copies.
    return settings_.playlistsFolder.empty() ? folder_ : settings_.playlistsFolder;
}

void ExportJob::WritePlaylists(const std::stop_token& stop) {
    if (!out_.playlists) out_.playlists.emplace();
    PlaylistExport& done = *out_.playlists;
    const ITunesDb* read = Database();
    if (!read) return;
    const ITunesDb& db = *read;
    // Planned again against the final plan, which after onlyPlaylistSongs holds only the kept
    // songs.
    const std::vector<PlannedPlaylist> playlists =
        PlanPlaylists(db, settings_.root, out_.plan, PlaylistsFolder());
    done.playlists = playlists.size();
    for (const PlannedPlaylist& playlist : playlists) {
        // Checked before each playlist, so one already begun is finished.
        if (stop.stop_requested()) {
            done.stopped = true;
            break;
        }
        EntriesLeftOut left;
        // placed tells WritePlaylist which copies exist; a failed playlist is recorded, the rest
        // are still written, and its entry counts are not added.
        if (Status written = WritePlaylist(playlist, db, out_.plan, out_.result.placed, &left);
            !written) {
            done.failed.push_back({playlist.name, playlist.file, written.error()});
            continue;
        }
        ++done.written;
        done.notListed += playlist.leftOut;
        done.notCopied += left.notCopied;
        done.skipped += left.skipped;
    }
}

SongExport ExportSongs(std::vector<SongRow> songs, const std::string& folder,
                       const SongExportSettings& settings, std::stop_token stop) {
    // The job takes its own copy of the settings, so the caller's stay untouched.
    return ExportJob(std::move(songs), folder, settings).Run(std::move(stop));
}

ExportPreview PreviewExport(const std::vector<SongRow>& songs, const std::string& folder,
                            bool organize, std::stop_token stop,
                            std::shared_ptr<const NameTemplate> names) {
    std::vector<ExportItem> plan = PlanExport(songs, folder, organize, names.get());
    // Without a folder there is nothing to find already there.
    if (folder.empty())
        for (ExportItem& item : plan) item.destination.clear();
    return PreviewPlan(plan, std::move(stop));
}

}  // namespace tavrin
