#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/background_job.h"
#include "base/read_fault.h"
#include "base/result.h"
#include "export/errors.h"
#include "export/export_plan.h"

namespace tavrin {

// Copies source to destination so that the destination only ever holds a
// complete copy that is already on the disk: the data goes to an unnamed file
// (or, where the file system has none, a temporary ".tavrin-*.part" file in the
// destination's folder), is flushed, and only then takes its name, replacing a
// file of that name in one step. The copy keeps the song's modification time.
// The source is only ever opened for reading. Gives the bytes copied.
Result<std::uint64_t> CopyFileAtomically(const std::string& source, const std::string& destination);

struct ExportProgress {
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    std::uint64_t bytesDone = 0;  // including the part of the file under way
    std::uint64_t bytesTotal = 0;
    std::size_t current = 0;  // the plan item being copied; filesTotal at the end
};

// Seconds until the export ends at the rate so far, once that rate means
// something (a few seconds and some megabytes into the export); 0 at the end.
std::optional<double> SecondsLeft(const ExportProgress& progress, double secondsElapsed);

struct ExportFailure {
    std::string source;
    std::string destination;
    Error error;
};

struct ExportResult {
    std::size_t copied = 0;
    std::size_t renamed = 0;  // copied under a numbered name
    std::size_t alreadyThere = 0;
    std::size_t duplicates = 0;  // songs of the same bytes as one copied, not copied again
    std::size_t keptBoth = 0;    // copied beside a different file of their name
    std::size_t skipped = 0;     // left out: a different file has their name
    std::size_t replaced = 0;    // copied over a different file of their name
    // Our copies made again for the tags this export writes and they lacked.
    std::size_t updated = 0;
    std::vector<ExportFailure> failed;
    bool cancelled = false;
    std::uint64_t bytes = 0;
    // Copies whose tags got the iPod's rating and plays, or its album art;
    // protected AAC songs copied (they play only where they are authorised).
    std::size_t statsWritten = 0, coversEmbedded = 0, protectedCopied = 0;
    std::size_t namesFilled = 0;  // copies given names from the iPod's database
    // cover.jpg files written into album folders.
    std::size_t albumCovers = 0;
    // What ended the export before its end, other than a stop request: the
    // iPod went away, or its disk failed or gave nothing for several songs
    // in a row (ExportError::IpodDisconnected, IpodFailing, IpodNotAnswering).
    std::optional<Error> stoppedBy;
    // Beside the plan: whether the item's copy is at its destination as the
    // export ends (copied, made again, already there, or the duplicate of one
    // that is), so that nothing names a file the export did not place.
    std::vector<bool> placed;
};

struct ExportSettings {
    // A song that gives nothing for this long is set aside and copied once
    // more at the end; a second time it fails as not answering.
    std::chrono::milliseconds answerWithin = kAnswerWithin;
    // For tests: a failing disk's reads.
    ReadFault readFault;
};

// Copies every item of the plan that is to be copied (ItemState::Copy), in
// the order their sources lie on the disk where the system can tell (the
// plan's order elsewhere), and counts the others; creating folders as needed
// and removing temporary files that an earlier, killed export left in them. A
// copy that fails is recorded and the export goes on, until several songs in
// a row fail as an unplugged or dying iPod makes them (stoppedBy says why);
// failures come in the plan's order. The copies are made on a thread that is
// left behind when a read never answers, so that a stop request ends the
// export within a second even then: the copy under way is dropped without a
// trace, the ones complete before it are kept. Finished copies take their
// names every few seconds. progress runs on the caller's thread at the start
// of each file, every few megabytes within it and after it. When RunExport
// returns, every copy it reports and its folder entry are on the disk.
ExportResult RunExport(const std::vector<ExportItem>& plan,
                       const std::function<void(const ExportProgress&)>& progress = {},
                       std::stop_token stop = {}, const ExportSettings& settings = {});

}  // namespace tavrin
