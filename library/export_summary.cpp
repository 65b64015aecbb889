/*
 * Turns a finished export's counts into the lines of text both the window and the command line
 * show, and decides whether the export had problems. ExportSummaryCounts and PlaylistSummaryLines
 * each return one string per line. Some lines are always present, and others appear only when
 * their count or setting is non-zero. ExportHadProblems reads the same SongExport for failures.
 */
#include "library/export_summary.h"

#include <cstddef>

namespace tavrin {

namespace {

// Line("Failed", 2) gives "Failed: 2".
std::string Line(const char* words, std::size_t n) {
    return std::string(words) + ": " + std::to_string(n);
}

// Singular only for exactly one: 1 gives "1 playlist entry was", while 0 and 2 take the plural.
std::string Entries(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " playlist entry was" : " playlist entries were");
}

}  // namespace

std::vector<std::string> ExportSummaryCounts(const SongExport& done,
                                             const SongExportSettings& settings) {
    const ExportResult& r = done.result;
    std::vector<std::string> lines;
    if (r.renamed)
        lines.push_back(std::to_string(r.renamed) +
                        " were given a number because another song had the same name.");
    // Already there, duplicates, kept both and failed are shown even at zero; the other counts
    // appear only when non-zero or when their setting is on.
    lines.push_back(Line("Already there", r.alreadyThere));
    if (r.updated) lines.push_back(Line("Copies given the tags they lacked", r.updated));
    lines.push_back(Line("Duplicates skipped", r.duplicates));
    lines.push_back(Line("Kept both", r.keptBoth));
    if (r.skipped) lines.push_back(Line("Skipped, a different file has their name", r.skipped));
    if (r.replaced) lines.push_back(Line("Replaced a different file", r.replaced));
    if (settings.keepStats) lines.push_back(Line("Ratings and plays kept", r.statsWritten));
    if (r.namesFilled)
        lines.push_back(Line("Copies given names from the iPod's database", r.namesFilled));
    if (settings.albumArt) {
        lines.push_back(Line("Album art put into copies", r.coversEmbedded));
        // The same foldered test Run uses, so this line appears only for exports where covers
        // could have been written.
        if (settings.names ? settings.names->Foldered() : settings.organize)
            lines.push_back(Line("Album folders given a cover.jpg", r.albumCovers));
    }
    if (r.protectedCopied)
        lines.push_back(Line("Protected songs copied (they play only where they are authorised)",
                             r.protectedCopied));
    lines.push_back(Line("Failed", r.failed.size()));
    if (done.unreadable)
        lines.push_back(Line("Could not be read from the iPod, so not copied", done.unreadable));
    return lines;
}

std::vector<std::string> PlaylistSummaryLines(const PlaylistExport& done, const std::string& folder,
                                              const std::string& hint) {
    std::vector<std::string> lines;
    // Always the first line, even when nothing was written: "Wrote 0 playlists to" the folder.
    lines.push_back("Wrote " + std::to_string(done.written) +
                    (done.written == 1 ? " playlist" : " playlists") + " to " + folder + ".");
    if (done.notListed)
        lines.push_back(Entries(done.notListed) + " left out: their songs are not in the list" +
                        hint + ".");
    if (done.notCopied)
        lines.push_back(Entries(done.notCopied) + " left out: their songs were not copied.");
    if (done.skipped)
        lines.push_back(Entries(done.skipped) +
                        " left out: their songs were skipped for a different file of their name.");
    if (!done.failed.empty())
        lines.push_back(std::to_string(done.failed.size()) +
                        (done.failed.size() == 1 ? " playlist" : " playlists") + " failed.");
    if (done.stopped)
        lines.push_back("Stopped before the end: " +
                        std::to_string(done.playlists - done.written - done.failed.size()) +
                        " of " + std::to_string(done.playlists) + " playlists were not written.");
    return lines;
}

bool ExportHadProblems(const SongExport& done) {
    if (!done.result.failed.empty() || done.unreadable || done.result.cancelled ||
        done.result.stoppedBy)
        return true;
    if (!done.playlists) return false;
    const PlaylistExport& p = *done.playlists;
    // Entries left out because their songs were not in the export (notListed) are not a problem;
    // those not copied or skipped are.
    return p.databaseError || !p.failed.empty() || p.stopped || p.notCopied || p.skipped;
}

}  // namespace tavrin
