#pragma once

#include <string>
#include <vector>

#include "ipod/itunes_db.h"

namespace tavrin {

// A song of a playlist as the iPod's database lists it.
struct ListedSong {
    std::string title;
    std::string artist;
    // The song's file: root, then the database's own spelling of the path
    // (the iPod's file system finds it whatever the case); empty when the
    // database names none.
    std::string path;
};

// A playlist the user made or synced, with its songs in order; a song id the
// database does not hold is left out.
struct ListedPlaylist {
    std::string name;
    std::vector<ListedSong> songs;
};

// Every playlist of the database but the hidden one of every song, in the
// database's order.
std::vector<ListedPlaylist> ListPlaylists(const ITunesDb& db, const std::string& root);

}  // namespace tavrin
