#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tavrin {

// Songs of a device that failed one after the other with nothing read in
// between, and whether they say the device is gone or dying rather than some
// songs damaged: a damaged stretch of a disk fails a folder's songs, or a few
// of several, and the rest of the disk still gives its songs.
class FailureRun {
  public:
    enum class Verdict { GoOn, Gone, Failing };

    // The song at path failed with the system's error number err.
    Verdict Failed(const std::string& path, int err,
                   std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // A song was read: the run is over.
    void Read() {
        count_ = 0;
        folders_.clear();
    }
    std::size_t Count() const { return count_; }

    // A device that says it is gone (MeansDeviceGone) for this many songs in a row.
    static constexpr std::size_t kGone = 3;
    // A device that fails this many songs in a row in this many folders...
    static constexpr std::size_t kFailing = 25;
    static constexpr std::size_t kFailingFolders = 3;
    // ... or fails for this long, at least a few songs (each failure can take
    // a disk's own retries, seconds, and one such hour helps nobody).
    static constexpr std::chrono::seconds kFailingFor{30};
    static constexpr std::size_t kFailingSlowly = 5;

  private:
    std::size_t count_ = 0;
    std::vector<std::string> folders_;  // of the run, up to kFailingFolders
    std::chrono::steady_clock::time_point began_;
};

// Whether the folder of the file at path can still be listed, and lists
// something: after a disk is pulled its folders may still be known to the
// system, yet listing one asks the disk.
bool FolderStillThere(const std::string& path);

}  // namespace tavrin
