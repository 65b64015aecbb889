/*
 * Indexes the database's tracks by id once, then turns each non-master playlist's track ids into
 * songs with title, artist and a path joined under root.
 */
#include "library/playlist_listing.h"

#include <cstdint>
#include <unordered_map>

#include "base/utf8_path.h"
#include "ipod/discovery.h"

namespace tavrin {

std::vector<ListedPlaylist> ListPlaylists(const ITunesDb& db, const std::string& root) {
    std::unordered_map<std::uint32_t, const DbTrack*> byId;
    // emplace keeps the first track when two tracks share an id.
    for (const DbTrack& t : db.Tracks) byId.emplace(t.Id, &t);
    std::vector<ListedPlaylist> lists;
    for (const DbPlaylist& list : db.Playlists) {
        if (list.Master) continue;
        ListedPlaylist& out = lists.emplace_back();
        out.name = std::string(list.Name);
        for (std::uint32_t id : list.TrackIds) {
            auto found = byId.find(id);
            // An id with no matching track is dropped, so a playlist can list fewer songs than it
            // has ids.
            if (found == byId.end()) continue;
            const DbTrack& t = *found->second;
            const std::string below = SongPathOfLocation(t.Location);
            // An empty location stays empty instead of becoming root itself.
            out.songs.push_back(
                {std::string(t.Title), std::string(t.Artist),
                 below.empty()
                     ? below
                     : Utf8FromPath(RootPath(root) / PathFromUtf8(below).make_preferred())});
        }
    }
    return lists;
}

}  // namespace tavrin
