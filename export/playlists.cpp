/*
 * Builds .m3u8 playlists for an export from the playlists in the iPod's database. PlanPlaylists
 * maps each playlist entry onto the export plan through the song's path on the iPod. It keeps only
 * plan songs from the same iPod root, and gives each playlist a file name that is unique
 * regardless of case. UsedByPlaylists then tells which plan items any playlist needs. Given which
 * items were placed, WritePlaylist writes one playlist with paths relative to its own folder and
 * counts the entries it leaves out.
 */
#include "export/playlists.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "base/utf8_path.h"
#include "export/atomic_file.h"
#include "export/copier.h"
#include "ipod/discovery.h"
#include "ipod/library_load.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// Room for " (n)" and ".m3u8" after a playlist's name within 255 bytes.
constexpr std::size_t kPlaylistNameBytes = 240;
constexpr std::string_view kExtension = ".m3u8";

// If absolute fails, the path is normalized as given. A bare root such as "/" has no relative path
// and is kept whole.
fs::path AbsoluteNormal(const fs::path& p) {
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    if (ec) absolute = p;
    absolute = absolute.lexically_normal();
    // "/a/b/" names the folder /a/b: a trailing separator is no part of it.
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    return absolute;
}

// Two roots count as one folder when the filesystem reports them as the same file, as with links
// or different spellings. Failing that, as when one does not exist and equivalent sets ec, they
// count as one when their absolute normal forms are equal.
bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(RootPath(a), RootPath(b), ec)) return true;
    return AbsoluteNormal(RootPath(a)) == AbsoluteNormal(RootPath(b));
}

}  // namespace

std::vector<PlannedPlaylist> PlanPlaylists(const ITunesDb& db, const std::string& root,
                                           const std::vector<ExportItem>& plan,
                                           const std::string& folder) {
    // The songs of the plan that are on this iPod, by their path below its root.
    std::unordered_map<std::string, std::size_t> planned;
    // Each distinct root is compared only once, through try_emplace, since SameFolder goes to the
    // disk.
    std::unordered_map<std::string, bool> onThisIpod;  // by the root each song names
    for (std::size_t i = 0; i < plan.size(); ++i) {
        std::optional<std::string> songRoot = IpodRootOfSong(plan[i].source);
        if (!songRoot) continue;
        auto [known, added] = onThisIpod.try_emplace(*songRoot, false);
        if (added) known->second = SameFolder(*songRoot, root);
        // When two plan items share a key, emplace keeps the first plan index.
        if (known->second) planned.emplace(SongKeyOfPath(plan[i].source), i);
    }
    std::unordered_map<std::uint32_t, std::size_t> trackOfId;
    // A track id that appears twice maps to its first track.
    for (std::size_t t = 0; t < db.Tracks.size(); ++t) trackOfId.emplace(db.Tracks[t].Id, t);

    std::vector<PlannedPlaylist> out;
    std::unordered_set<std::string> taken;  // file names, folded
    for (const DbPlaylist& list : db.Playlists) {
        if (list.Master) continue;
        PlannedPlaylist p;
        p.name = list.Name;
        for (std::uint32_t id : list.TrackIds) {
            auto track = trackOfId.find(id);
            const std::string songPath =
                track == trackOfId.end() ? std::string()
                                         : SongPathOfLocation(db.Tracks[track->second].Location);
            // The keys of planned must have the form FoldCase gives a song's path here; otherwise
            // no entry is found and every one counts in leftOut.
            auto item = songPath.empty() ? planned.end() : planned.find(FoldCase(songPath));
            if (item == planned.end()) {
                ++p.leftOut;
                continue;
            }
            p.items.push_back(item->second);
            p.tracks.push_back(track->second);
        }
        const std::string base = SafeName(list.Name, "Playlist", kPlaylistNameBytes);
        std::string name = base + std::string(kExtension);
        // The insert both checks and claims the folded name: playlists "Mix", "mix" and "MIX" get
        // "Mix.m3u8", "mix (2).m3u8" and "MIX (3).m3u8".
        for (int n = 2; !taken.insert(FoldCase(name)).second; ++n)
            name = base + " (" + std::to_string(n) + ")" + std::string(kExtension);
        p.file = Utf8FromPath(PathFromUtf8(folder) / PathFromUtf8(name));
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<bool> UsedByPlaylists(const std::vector<PlannedPlaylist>& playlists,
                                  std::size_t planItems) {
    std::vector<bool> used(planItems, false);
    // An index past the plan is ignored rather than growing used.
    for (const PlannedPlaylist& p : playlists)
        for (std::size_t i : p.items)
            if (i < planItems) used[i] = true;
    return used;
}

std::string RelativeSongPath(const std::string& file, const std::string& folder) {
    const fs::path target = AbsoluteNormal(PathFromUtf8(file));
    const fs::path relative = target.lexically_relative(AbsoluteNormal(PathFromUtf8(folder)));
    // lexically_relative gives an empty path when no relative path leads there, as on another
    // drive; then the absolute target is written instead. For example, the file /out/Pop/a.mp3
    // seen from the folder /out/Lists gives "../Pop/a.mp3".
    const std::u8string text = (relative.empty() ? target : relative).generic_u8string();
    return std::string(text.begin(), text.end());
}

Status WritePlaylist(const PlannedPlaylist& playlist, const ITunesDb& db,
                     const std::vector<ExportItem>& plan, const std::vector<bool>& placed,
                     EntriesLeftOut* leftOut) {
    const fs::path target = PathFromUtf8(playlist.file);
    fs::path dir = target.parent_path();
    // A bare file name has no parent; "." then stands for the working directory.
    if (dir.empty()) dir = ".";
    const std::string folder = Utf8FromPath(dir);
    std::error_code ec;
    fs::create_directories(SystemPath(dir), ec);
    if (ec) return Error{ExportError::FolderNotMade, folder, ec.message()};

    std::string text = "#EXTM3U\n";
    EntriesLeftOut left;
    for (std::size_t k = 0; k < playlist.items.size(); ++k) {
        const std::size_t i = playlist.items[k];
        // An index outside plan or placed counts as notCopied; an item that was not placed counts
        // as skipped only when its plan state is Skipped.
        if (i >= plan.size() || i >= placed.size() || !placed[i]) {
            ++(i < plan.size() && plan[i].state == ItemState::Skipped ? left.skipped
                                                                      : left.notCopied);
            continue;
        }
        // tracks runs beside items. When the track is missing or out of range, the label falls
        // back to the copy's file stem and the length stays at -1.
        const DbTrack* track = k < playlist.tracks.size() && playlist.tracks[k] < db.Tracks.size()
                                   ? &db.Tracks[playlist.tracks[k]]
                                   : nullptr;
        std::string label;
        int seconds = -1;
        if (track) {
            label = track->Artist.empty() ? track->Title : track->Artist + " - " + track->Title;
            // Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2.
            if (track->LengthMs > 0) seconds = (track->LengthMs + 500) / 1000;
        } else {
            label = Utf8FromPath(PathFromUtf8(plan[i].destination).stem());
        }
        std::string line = RelativeSongPath(plan[i].destination, folder);
        // A path that begins with "#" would be read as a comment.
        if (line.starts_with('#')) line = "./" + line;
        text += "#EXTINF:" + std::to_string(seconds) + "," + OnOneLine(std::move(label)) + "\n";
        text += line + "\n";
    }
    // The counts are reported even when the write below fails.
    if (leftOut) *leftOut = left;
    return WriteFileAtomically(playlist.file, text);
}

}  // namespace tavrin
