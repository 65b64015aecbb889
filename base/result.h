#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tavrin {

// What went wrong, as a code; the words are chosen where the error is shown.
enum class ErrorCode {
    SortTypeMismatch,  // a number or date sort met a cell that is neither
    SortNoSuchColumn,
    MusicFolderGone,        // subject: the folder; a counted music folder vanished
    MusicFolderUnreadable,  // subject: the folder, cause: the system's reason
    Disconnected,           // subject: the folder that went away during the load
    SongUnreadable,         // the song on the iPod cannot be opened or measured
    SongNotRegular,
    SongShrank,        // the song ended before its size while it was copied
    NoTemporaryName,   // subject: the folder
    FolderUnwritable,  // subject: the folder
    FolderNotMade,     // subject: the folder
    CopyFailed,        // reading or writing the data failed
    WriteFailed,
    FinishFailed,      // the copy's last write failed when it was closed
    PutInPlaceFailed,  // the finished copy could not take its name
    FlushFailed,       // the copies could not be brought to the disk
    FolderOnIpod,      // subject: the export folder, which lies inside the iPod
    ExportStopped,     // the copy was stopped before its end
    // The iPod's database (subject: its path, when known): its first record is
    // not "mhbd"; it is compressed and cannot be inflated here; it is damaged
    // (cause: what is wrong in it).
    DatabaseNotRecognised,
    DatabaseCompressed,
    DatabaseDamaged,
    // There is no database, or it cannot be opened (cause: the system's reason).
    DatabaseUnreadable,
};

struct Error {
    Error(ErrorCode c, std::string s = {}, std::string why = {})
        : code(c), subject(std::move(s)), cause(std::move(why)) {}

    ErrorCode code;
    std::string subject;  // the file or folder concerned, when there is one
    std::string cause;    // the system's own reason, when there is one

    bool operator==(const Error&) const = default;
};

// Plain English for logs, the command line and the window's boxes.
std::string Describe(const Error& error);

// The system's reason for an error number (errno; on Windows GetLastError),
// worded on Windows as the same failure is elsewhere ("No such file or
// directory") wherever the runtime knows the match.
std::string SystemReason(int err);

// A value or the error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    const Error& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, Error> v_;
};

// Success that carries no value.
struct Done {
    bool operator==(const Done&) const = default;
};
using Status = Result<Done>;
inline Status Ok() {
    return Done{};
}

}  // namespace tavrin
