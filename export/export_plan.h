#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "export/copy_tags.h"
#include "export/errors.h"
#include "export/name_template.h"
#include "ipod/song_rows.h"

namespace tavrin {

// The file-name prefix of a track text: the part before a "/" (3/12 gives 03,
// with a "0" before one character), without ? / \ : * " < > |.
std::string CreateTrack(std::string_view trNum);

// A tag text made safe as one file or folder name on common file systems:
// separators, reserved characters and control characters become "_", trailing
// dots and blanks go, device names such as CON get a "_", and what is left
// empty becomes the fallback, and a leading dot becomes "_" so that nothing is
// hidden. At most maxBytes bytes, cut at a character.
std::string SafeName(std::string_view text, std::string_view fallback, std::size_t maxBytes = 255);

// The extension a song's copy takes: the song's own, lower case, for the kinds of
// audio an iPod holds (".m4a" for AAC and Apple Lossless), else ".mp3".
std::string SongExtension(std::string_view songPath);

// The file name of a song: track prefix, blank, title, its extension (above),
// within 255 bytes
// whatever the tags hold (both prefix and title are cut, never inside a
// character, and the title keeps at least half the room). A clash number n > 1
// adds " (n)" before the extension. It never begins with a dot.
std::string SongFileName(const SongRow& row, int clash = 1);

// The iPod root of a song on it: the song path is
// <root>/iPod_Control/Music/Fnn/<file>. None for a path of another shape.
std::optional<std::string> IpodRootOfSong(const std::string& songPath);

// Refuses (FolderOnIpod) an export folder that is the iPod root or lies below
// it. Paths are compared after resolving symbolic links and "..", and without
// regard to case on Windows; the folder need not exist yet.
Status CheckExportFolder(const std::string& folder, const std::string& ipodRoot);

// What an export does with a song whose place it has looked at.
enum class ItemState {
    Copy,
    AlreadyThere,  // its copy is at the destination: same size and modification time
    Duplicate,     // another song of the export has the same bytes and is copied instead
    Skipped,       // a different file has its name, and the user said to skip it
};

struct ExportItem {
    std::string source;       // the song on the iPod
    std::string destination;  // the file to write; a duplicate's is that of its original
    bool renamed = false;     // given a number because another song had its name
    ItemState state = ItemState::Copy;
    bool keptBoth = false;  // given the next free number because a different file had its name
    bool replace = false;   // a different file has its name, and the user said to replace it
    // Our copy is there, and the tags this export writes (tagging) are not:
    // it is made again with them, in one step, keeping the song's time.
    bool update = false;
    std::size_t original = 0;  // a Duplicate's original in the plan
    // The song's size, where it was measured before the copy.
    std::optional<std::uint64_t> size;
    SongKind kind = SongKind::Unknown;
    // What to write into the copy's tags; none for a copy of the song's bytes.
    std::shared_ptr<const CopyTagging> tagging;
};

// Where each song goes: the folder (which ends in a separator or not), or with
// organize the folder / Artist / Album, and for what the iPod's database files
// as a podcast, an audiobook or a video: folder / Podcasts / Album, folder /
// Audiobooks / Artist, folder / Videos. No two songs of one export share a
// destination (names compared ignoring case); later ones are numbered.
// With names, the music (not podcasts, audiobooks and videos, which keep
// their folders) is named by the template instead, unless it is one of the
// two layouts of old.
std::vector<ExportItem> PlanExport(const std::vector<SongRow>& songs, const std::string& folder,
                                   bool organize, const NameTemplate* names = nullptr);

}  // namespace tavrin
