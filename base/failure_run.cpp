#include "base/failure_run.h"

#include <algorithm>

#include "base/result.h"

namespace tavrin {

FailureRun::Verdict FailureRun::Failed(const std::string& path, int err,
                                       std::chrono::steady_clock::time_point now) {
    if (count_++ == 0) began_ = now;
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (folders_.size() < kFailingFolders &&
        std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
        folders_.push_back(folder);
    if (MeansDeviceGone(err) && count_ >= kGone) return Verdict::Gone;
    if (count_ >= kFailing && folders_.size() >= kFailingFolders) return Verdict::Failing;
    if (count_ >= kFailingSlowly && now - began_ >= kFailingFor) return Verdict::Failing;
    return Verdict::GoOn;
}

}  // namespace tavrin
