#pragma once

#include <string>
#include <vector>

#include "library/export_jobs.h"

namespace tavrin {

// The counts an export's summary gives, one line each, in the words both the
// window and the command line say them: what was already there, skipped,
// kept, replaced, made again, tagged, failed and unread. The line of what was
// copied is each face's own (it names the folder, or stands alone).
std::vector<std::string> ExportSummaryCounts(const SongExport& done,
                                             const SongExportSettings& settings);

// What writing the playlists did, one line each; hint follows the count of
// entries whose songs are not in the list (how to bring them in).
std::vector<std::string> PlaylistSummaryLines(const PlaylistExport& done, const std::string& folder,
                                              const std::string& hint = {});

// Whether anything went wrong: a song failed, was not read, or a playlist
// entry or file was lost.
bool ExportHadProblems(const SongExport& done);

}  // namespace tavrin
