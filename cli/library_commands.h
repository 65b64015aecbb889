#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

#include "base/background_job.h"
#include "export/existing_files.h"
#include "ipod/drive_source.h"
#include "library/export_jobs.h"

namespace tavrin::cli {

// Exit statuses shared by the commands; kUnexpected is an error nothing
// foresaw, reported with its message rather than taken for one of the others.
enum Exit { kOk = 0, kSomeFailed = 1, kUsage = 2, kNoIpod = 3, kUnexpected = 4 };

// Lists the songs of the iPod (or of root) in list order; with all, also the
// songs without ID3 titles that their MP4 tags or the iPod's database name;
// verbose says on err how the files were read.
// answerWithin: how long a song may give nothing before it is set aside.
// filter: only the songs whose title, artist, album or genre hold it, as the
// window's filter box finds them; empty for all.
// fromDatabase: every song the iPod's database lists, named by it without a
// read of its file (those whose file is missing marked), and the files it
// does not list read and listed as with all.
int ListCommand(DriveSource& drives, const std::optional<std::string>& root, bool json,
                std::ostream& out, std::ostream& err, bool all = false, bool verbose = false,
                std::chrono::milliseconds answerWithin = kAnswerWithin,
                const std::string& filter = {}, bool fromDatabase = false);

struct ExportFlags {
    // For a file with a song's name that is not its copy.
    ExistingPolicy existing = ExistingPolicy::KeepBoth;
    // Copy songs of the same bytes each, not once.
    bool copyDuplicates = false;
    // The summary as one JSON object on out (what else is said goes to err).
    bool json = false;
    // The iPod's ratings and plays into the copies' tags.
    bool keepStats = false;
    // cover.jpg in album folders, the iPod's art in copies without a picture.
    bool albumArt = false;
    // How long a song may give nothing, read or copied, before it is set aside.
    std::chrono::milliseconds answerWithin = kAnswerWithin;
    // Only the songs this finds, as ListCommand's filter; empty for all.
    std::string filter = {};
    // The iPod's names into copies that lack them (SongExportSettings').
    SongExportSettings::FillTags fillTags = SongExportSettings::FillTags::Untitled;
    // The copies' names (NameTemplate); empty for the flat or organized layout.
    std::string nameTemplate = {};
};

// Copies every song of the iPod (or of root) to dest; all as for ListCommand.
// A song whose copy is already there is not copied again. With playlists, then
// writes the playlists of the iPod's database into that folder as .m3u8 files
// naming the copies (a filter leaves out the entries of the songs it left out).
int ExportCommand(DriveSource& drives, const std::optional<std::string>& root,
                  const std::string& dest, bool organize, std::ostream& out, std::ostream& err,
                  bool all = false, const std::optional<std::string>& playlists = std::nullopt,
                  const ExportFlags& flags = {});

// Lists the playlists of the iPod's database (the master left out), each with
// its number of songs, or with json its songs.
int PlaylistsCommand(DriveSource& drives, const std::optional<std::string>& root, bool json,
                     std::ostream& out, std::ostream& err);

// Writes the listening history of the iPod's database in format to output
// (standard output where empty): the plays since the last sync, or with
// itunes-xml the library with its counts, ratings, dates and playlists, whose
// locations point at the songs' copies in exportFolder (named as an export
// with organize and all names them) where one is given, else at the iPod.
// client names the program in the scrobbler log.
int HistoryCommand(DriveSource& drives, const std::optional<std::string>& root,
                   const std::string& format, const std::string& output,
                   const std::optional<std::string>& exportFolder, bool organize, bool all,
                   const std::string& client, std::ostream& out, std::ostream& err,
                   const std::string& nameTemplate = {});

}  // namespace tavrin::cli
