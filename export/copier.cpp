#include "export/copier.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "base/utf8_path.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavrin {

namespace fs = std::filesystem;

namespace {

std::string TemporaryName() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".tavrin-";
    for (int i = 0; i < 12; ++i) name += kDigits[rng() % 36];
    return name + ".part";
}

#ifndef _WIN32

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the error a close can carry (a write that failed late).
    int Close() {
        int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

  private:
    int fd_;
};

Error SystemError(ErrorCode code, int err, std::string subject = {}) {
    return Error{code, std::move(subject), std::strerror(err)};
}

// Kernel-side copy: copy_file_range where the file systems allow it, then
// sendfile, then plain reads and writes.
Status CopyData(int in, int out, std::uint64_t size) {
    std::uint64_t done = 0;
    bool tryRange = true, trySendfile = true;
    while (done < size) {
        std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30));
        ssize_t n = -1;
        if (tryRange) {
            n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                tryRange = false;
                continue;
            }
        } else if (trySendfile) {
            n = ::sendfile(out, in, nullptr, chunk);
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                trySendfile = false;
                continue;
            }
        } else {
            char buf[1 << 16];
            n = ::read(in, buf, std::min(chunk, sizeof buf));
            if (n > 0) {
                for (ssize_t w = 0; w < n;) {
                    ssize_t m = ::write(out, buf + w, static_cast<std::size_t>(n - w));
                    if (m < 0 && errno == EINTR) continue;
                    if (m < 0) return SystemError(ErrorCode::WriteFailed, errno);
                    w += m;
                }
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SystemError(ErrorCode::CopyFailed, errno);
        if (n == 0) return Error{ErrorCode::SongShrank};
        done += static_cast<std::uint64_t>(n);
    }
    return Ok();
}

#endif

}  // namespace

Result<std::uint64_t> CopyFileAtomically(const std::string& source,
                                         const std::string& destination) {
    const fs::path dest = PathFromUtf8(destination);
    const fs::path dir = dest.parent_path();
#ifdef _WIN32
    std::error_code ec;
    fs::path temp = dir / TemporaryName();
    if (!fs::copy_file(PathFromUtf8(source), temp, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(temp, ec);
        return Error{ErrorCode::CopyFailed, {}, ec.message()};
    }
    std::uint64_t bytes = fs::file_size(temp, ec);
    fs::rename(temp, dest, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return Error{ErrorCode::PutInPlaceFailed, {}, ec.message()};
    }
    return bytes;
#else
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) return SystemError(ErrorCode::SongUnreadable, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return SystemError(ErrorCode::SongUnreadable, errno);
    if (!S_ISREG(st.st_mode)) return Error{ErrorCode::SongNotRegular};

    std::string tempPath;
    Fd out;
    for (int attempt = 0; attempt < 16 && out.get() < 0; ++attempt) {
        tempPath = Utf8FromPath(dir / TemporaryName());
        out = Fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (out.get() < 0 && errno != EEXIST)
            return SystemError(ErrorCode::FolderUnwritable, errno, Utf8FromPath(dir));
    }
    if (out.get() < 0) return Error{ErrorCode::NoTemporaryName, Utf8FromPath(dir)};

    Status copied = CopyData(in.get(), out.get(), static_cast<std::uint64_t>(st.st_size));
    if (copied && out.Close() != 0) copied = SystemError(ErrorCode::FinishFailed, errno);
    if (copied && ::rename(tempPath.c_str(), destination.c_str()) != 0)
        copied = SystemError(ErrorCode::PutInPlaceFailed, errno);
    if (!copied) {
        ::unlink(tempPath.c_str());
        return copied.error();
    }
    return static_cast<std::uint64_t>(st.st_size);
#endif
}

ExportResult RunExport(const std::vector<ExportItem>& plan,
                       const std::function<void(const ExportProgress&)>& progress,
                       std::stop_token stop) {
    ExportResult result;
    ExportProgress p;
    p.filesTotal = plan.size();
    for (const ExportItem& item : plan) {
        std::error_code ec;
        auto size = fs::file_size(PathFromUtf8(item.source), ec);
        if (!ec) p.bytesTotal += size;
    }
    for (const ExportItem& item : plan) {
        if (stop.stop_requested()) {
            result.cancelled = true;
            break;
        }
        std::error_code ec;
        fs::create_directories(PathFromUtf8(item.destination).parent_path(), ec);
        Result<std::uint64_t> copied =
            ec ? Result<std::uint64_t>(Error{ErrorCode::FolderNotMade, {}, ec.message()})
               : CopyFileAtomically(item.source, item.destination);
        std::uint64_t bytes = 0;
        if (copied) {
            bytes = *copied;
            ++result.copied;
            if (item.renamed) ++result.renamed;
            result.bytes += bytes;
        } else {
            result.failed.push_back({item.source, item.destination, copied.error()});
        }
        ++p.filesDone;
        p.bytesDone += bytes;
        if (progress) progress(p);
    }
    return result;
}

}  // namespace tavrin
