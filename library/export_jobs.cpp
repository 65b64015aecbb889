#include "library/export_jobs.h"

#include <filesystem>
#include <map>
#include <set>

#include "base/byte_source.h"
#include "base/utf8_path.h"
#include "export/atomic_file.h"
#include "export/playlists.h"
#include "export/same_content.h"
#include "mp4/mp4_reader.h"
#include "picture/jpeg.h"
#include "tags/embedded_picture.h"

namespace tavrin {

Status CheckExportFolders(const std::vector<std::string>& folders, const std::string& root,
                          const std::vector<SongRow>& songs) {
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
    if (!artwork || !stats.Known) return {};
    std::optional<Image> image = artwork->Of(stats.ArtworkId, stats.DbId);
    return image ? EncodeJpeg(*image) : std::vector<std::uint8_t>{};
}

void AddTagging(const std::vector<SongRow>& songs, const SongExportSettings& settings,
                std::vector<ExportItem>& plan) {
    if (!settings.keepStats && !settings.albumArt) return;
    for (std::size_t i = 0; i < plan.size() && i < songs.size(); ++i) {
        const IpodStats& stats = songs[i].Stats;
        if (!stats.Known) continue;
        auto tagging = std::make_shared<CopyTagging>();
        tagging->stats = settings.keepStats;
        tagging->rating = stats.Rating;
        tagging->plays = stats.Plays;
        if (settings.albumArt && settings.artwork)
            tagging->cover = [artwork = settings.artwork, stats] {
                return IpodCover(artwork.get(), stats);
            };
        if (!tagging->Empty()) plan[i].tagging = std::move(tagging);
    }
}

// A song's own picture, where it is a JPEG (a cover.jpg must be one).
std::vector<std::uint8_t> OwnJpeg(const std::string& path) {
    std::optional<FileReader> file = FileReader::OpenRegular(path);
    if (!file) return {};
    EmbeddedPicture picture;
    const bool found =
        IsMp4(*file) ? ReadMp4Picture(*file, picture) : ReadId3Picture(*file, picture);
    return found && picture.MimeType == "image/jpeg" ? std::move(picture.Data)
                                                     : std::vector<std::uint8_t>{};
}

std::size_t WriteAlbumCovers(const std::vector<SongRow>& songs, const std::vector<ExportItem>& plan,
                             const IpodArtwork* artwork) {
    // Each folder's songs in plan order: the first with a picture gives it.
    std::vector<std::string> folders;
    std::map<std::string, std::vector<std::size_t>> byFolder;
    for (std::size_t i = 0; i < plan.size() && i < songs.size(); ++i) {
        const std::string folder = Utf8FromPath(PathFromUtf8(plan[i].destination).parent_path());
        auto [at, added] = byFolder.try_emplace(folder);
        if (added) folders.push_back(folder);
        at->second.push_back(i);
    }
    std::size_t written = 0;
    for (const std::string& folder : folders) {
        const std::string cover = Utf8FromPath(PathFromUtf8(folder) / "cover.jpg");
        std::error_code ec;
        // One already there is the user's, or an earlier export's.
        if (std::filesystem::exists(PathFromUtf8(cover), ec) || ec) continue;
        std::vector<std::uint8_t> jpeg;
        for (std::size_t i : byFolder[folder]) {
            if ((jpeg = OwnJpeg(songs[i].Path)).empty()) jpeg = IpodCover(artwork, songs[i].Stats);
            if (!jpeg.empty()) break;
        }
        if (jpeg.empty()) continue;
        if (WriteFileAtomically(
                cover, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())))
            ++written;
    }
    return written;
}

}  // namespace

SongExport ExportSongs(const std::vector<SongRow>& songs, const std::string& folder, bool organize,
                       const ExportProgressFn& progress, std::stop_token stop) {
    SongExport out;
    out.plan = PlanExport(songs, folder, organize);
    out.result = RunExport(out.plan, progress, std::move(stop));
    return out;
}

SongExport ExportSongs(const std::vector<SongRow>& songs, const std::string& folder,
                       const SongExportSettings& settings, std::stop_token stop) {
    SongExport out;
    out.plan = PlanExport(songs, folder, settings.organize);
    AddTagging(songs, settings, out.plan);
    // Measured once, for the progress and the search for identical songs alike.
    for (ExportItem& item : out.plan) {
        const FileFacts song = FactsOf(item.source);
        if (song.regular) item.size = song.size;
    }
    if (settings.copyDuplicatesOnce) MarkDuplicates(out.plan, stop, settings.answerWithin);
    ResolveExisting(out.plan, settings.existing, settings.ask);
    PointDuplicatesAtOriginals(out.plan);
    out.result = RunExport(out.plan, settings.progress, stop,
                           ExportSettings{.answerWithin = settings.answerWithin});
    if (settings.albumArt && settings.organize && !out.result.cancelled && !out.result.stoppedBy &&
        !stop.stop_requested())
        out.result.albumCovers = WriteAlbumCovers(songs, out.plan, settings.artwork.get());
    return out;
}

ExportPreview PreviewExport(const std::vector<SongRow>& songs, const std::string& folder,
                            bool organize, std::stop_token stop) {
    std::vector<ExportItem> plan = PlanExport(songs, folder, organize);
    // Without a folder there is nothing to find already there.
    if (folder.empty())
        for (ExportItem& item : plan) item.destination.clear();
    return PreviewPlan(plan, std::move(stop));
}

PlaylistExport ExportPlaylists(const Result<ITunesDb>& db, const std::string& root,
                               const std::vector<ExportItem>& plan,
                               const PlaylistExportSettings& settings, std::stop_token stop) {
    PlaylistExport out;
    if (!db) {
        out.databaseError = db.error();
        return out;
    }
    const std::vector<PlannedPlaylist> playlists = PlanPlaylists(*db, root, plan, settings.folder);
    out.playlists = playlists.size();
    if (settings.copyMissing && !playlists.empty()) {
        std::vector<ExportItem> copies = SongsToCopyForPlaylists(playlists, plan);
        if (settings.copying) settings.copying(copies);
        out.copies = RunExport(copies, settings.progress, stop);
        if (out.copies.cancelled || out.copies.stoppedBy) return out;
    }
    for (const PlannedPlaylist& playlist : playlists) {
        if (stop.stop_requested()) {
            out.stopped = true;
            break;
        }
        std::size_t missing = 0;
        if (Status written = WritePlaylist(playlist, *db, plan, &missing); !written) {
            out.failed.push_back({playlist.name, playlist.file, written.error()});
            continue;
        }
        ++out.written;
        out.notListed += playlist.leftOut;
        out.notCopied += missing;
    }
    return out;
}

}  // namespace tavrin
