#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavrin {

// A place where the system mounts a drive: a mount point on Linux, a drive such
// as E: on Windows. The root is shown to the user exactly as it stands here.
struct Drive {
    std::string root;
    bool removable = false;

    bool operator==(const Drive&) const = default;
};

// The drives of the system in the system's own order.
class DriveSource {
  public:
    virtual ~DriveSource() = default;
    virtual std::vector<Drive> Drives() = 0;
};

// Mounted block devices from mountinfo; removable when sysfs marks the disk
// removable or places it on a USB bus. Both locations can point at fake trees.
class LinuxDriveSource : public DriveSource {
  public:
    explicit LinuxDriveSource(std::string mountinfo = "/proc/self/mountinfo",
                              std::string sysfs = "/sys");
    std::vector<Drive> Drives() override;

  private:
    std::string mountinfo_;
    std::string sysfs_;
};

#ifdef _WIN32
// Logical drives; removable when the system reports DRIVE_REMOVABLE.
class WindowsDriveSource : public DriveSource {
  public:
    std::vector<Drive> Drives() override;
};
#endif

// A fixed list, for tests and for a folder the user picked.
class StaticDriveSource : public DriveSource {
  public:
    explicit StaticDriveSource(std::vector<Drive> drives) : drives_(std::move(drives)) {}
    std::vector<Drive> Drives() override { return drives_; }
    void Set(std::vector<Drive> drives) { drives_ = std::move(drives); }

  private:
    std::vector<Drive> drives_;
};

// The drive source of the platform the program runs on.
std::unique_ptr<DriveSource> MakeSystemDriveSource();

}  // namespace tavrin
