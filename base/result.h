#pragma once

#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace tavrin {

// The errors of one subsystem: it keeps its own list of codes (an enum of its
// own, with a function ErrorKindOf(code) beside it that gives this object),
// and says each in plain English.
class ErrorKind {
  public:
    virtual std::string Describe(int value, const std::string& subject,
                                 const std::string& cause) const = 0;

  protected:
    ~ErrorKind() = default;
};

// One subsystem's code: compared with, and made from, that subsystem's enum.
struct ErrorCode {
    template <typename Code>
    requires requires(Code c) {
        { ErrorKindOf(c) } -> std::same_as<const ErrorKind&>;
    }
    ErrorCode(Code c) : kind(&ErrorKindOf(c)), value(static_cast<int>(c)) {}

    const ErrorKind* kind;
    int value;

    bool operator==(const ErrorCode&) const = default;
};

// What went wrong, as a code; the words are chosen where the error is shown.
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

// The error number of the system call that just failed (errno; on Windows
// GetLastError), for SystemReason.
int LastSystemError();

// Whether a read or an open failed because the device itself went away (a
// disk unplugged, a drive that no longer answers), rather than the one file.
bool MeansDeviceGone(int err);

// Whether an open failed for the program's own limit of open files, which
// says nothing of the file: another try once some are closed opens it.
bool MeansOutOfFiles(int err);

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
