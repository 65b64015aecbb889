/*
 * Counts a run of songs that failed in a row and judges from its length, its folders and its
 * duration whether the device is gone or failing. Read ends the run.
 */
#include "base/failure_run.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/result.h"
#include "base/utf8_path.h"

namespace tavrin {

FailureRun::Verdict FailureRun::Failed(const std::string& path, int err,
                                       std::chrono::steady_clock::time_point now) {
    // The run's first failure stamps began_. Up to kFailingFolders distinct folders are kept, each
    // being the path before its last / or \.
    if (count_++ == 0) began_ = now;
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (folders_.size() < kFailingFolders &&
        std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
        folders_.push_back(folder);
    // Gone is checked first: one more gone error once the run reaches 3 songs. Failing needs 25
    // songs across 3 folders, or 5 songs over 30 seconds.
    if (MeansDeviceGone(err) && count_ >= kGone) return Verdict::Gone;
    if (count_ >= kFailing && folders_.size() >= kFailingFolders) return Verdict::Failing;
    if (count_ >= kFailingSlowly && now - began_ >= kFailingFor) return Verdict::Failing;
    return Verdict::GoOn;
}

bool FolderStillThere(const std::string& path) {
    std::error_code ec;
    const std::filesystem::directory_iterator listing(PathFromUtf8(path).parent_path(), ec);
    return !ec && listing != std::filesystem::directory_iterator();
}

}  // namespace tavrin
