#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/background_job.h"
#include "export/export_plan.h"

namespace tavrin {

// What becomes of a song whose name is taken by a file that is not its copy (a
// file of the user's, or a copy whose tags were edited since).
enum class ExistingPolicy {
    KeepBoth,  // the song takes the next free " (n)" name
    Skip,
    Replace,  // in one step, as every copy takes its name
};

// The user's answer when asked about one such file; forAll answers every later
// one of the export too.
struct ExistingAnswer {
    ExistingPolicy policy = ExistingPolicy::KeepBoth;
    bool forAll = true;
};

// Asked about the item whose destination is taken.
using AskExisting = std::function<ExistingAnswer(const ExportItem& item)>;

// The facts of a file that tell a copy: absent, or its size and modification time.
struct FileFacts {
    bool regular = false;
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;  // since the clock's epoch; only compared
};
FileFacts FactsOf(const std::string& path);
// The facts of each path, on one watched call: none for a path the call did
// not reach when stop was requested or the disk gave nothing for answerWithin.
std::vector<std::optional<FileFacts>> FactsOfAll(std::vector<std::string> paths,
                                                 std::stop_token stop,
                                                 std::chrono::milliseconds answerWithin);

// A plain copy keeps its song's size and modification time. Times are
// compared to within 2 seconds, the step of the FAT file systems iPods and
// memory sticks use.
bool IsCopyOf(const FileFacts& song, const FileFacts& copy);

// Whether two song files hold the same audio: the bytes after an MP3's ID3v2
// tag, or an MP4's media data, of the same length and alike at both ends.
// What tags an export writes into a copy leave the audio as it was.
bool SameAudio(const std::string& song, const std::string& copy);

// Whether the file at copy is one an export made of song, with or without
// the tags it writes: the song's time, and its size or else its audio. A
// user's file of the song's name is none, and is never taken for one.
bool IsOurCopy(const std::string& song, const FileFacts& songFacts, const std::string& copy,
               const FileFacts& copyFacts);

// The name with " (n)" before its extension, within 255 bytes.
std::string NumberedDestination(const std::string& destination, int n);

// Looks at the place of every item to be copied: our copy already there makes
// it AlreadyThere, or, where the item writes tags the copy lacks (an export
// with more options than the one that made it), an Update of it; a different file there is settled
// by ask, until an answer is for all, or by policy where ask is empty or has answered for all.
// Numbers taken by the plan's own destinations are passed over, and a numbered name that already
// holds the song's copy is where it is already there, so that a re-run after
// "keep both" copies nothing. Telling a copy reads the song: those reads are
// waited for only while they answer (answerWithin) and until stop, which
// leaves the plan as it is.
void ResolveExisting(std::vector<ExportItem>& plan, ExistingPolicy policy,
                     const AskExisting& ask = {}, std::stop_token stop = {},
                     std::chrono::milliseconds answerWithin = kAnswerWithin);

// How many of plan's songs (the ones to be copied) are already there at their
// destination, and the bytes of the others: what an export would do, before it.
struct ExportPreview {
    std::size_t songs = 0;
    std::uint64_t bytes = 0;  // of all the songs
    std::size_t alreadyThere = 0;
    std::uint64_t bytesToCopy = 0;
};
ExportPreview PreviewPlan(const std::vector<ExportItem>& plan, std::stop_token stop = {});

}  // namespace tavrin
