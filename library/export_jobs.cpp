#include "library/export_jobs.h"

#include <set>

#include "export/playlists.h"
#include "export/same_content.h"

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
    // Measured once, for the progress and the search for identical songs alike.
    for (ExportItem& item : out.plan) {
        const FileFacts song = FactsOf(item.source);
        if (song.regular) item.size = song.size;
    }
    if (settings.copyDuplicatesOnce) MarkDuplicates(out.plan);
    ResolveExisting(out.plan, settings.existing, settings.ask);
    PointDuplicatesAtOriginals(out.plan);
    out.result = RunExport(out.plan, settings.progress, std::move(stop));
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
        out.copies = RunExport(copies, settings.progress, std::move(stop));
        if (out.copies.cancelled) return out;
    }
    for (const PlannedPlaylist& playlist : playlists) {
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
