#include "base/result.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrin {

std::string Describe(const Error& e) {
    return e.code.kind->Describe(e.code.value, e.subject, e.cause);
}

std::string SystemReason(int err) {
#ifdef _WIN32
    return std::system_category().default_error_condition(err).message();
#else
    return std::generic_category().message(err);
#endif
}

int LastSystemError() {
#ifdef _WIN32
    return static_cast<int>(::GetLastError());
#else
    return errno;
#endif
}

bool MeansDeviceGone(int err) {
#ifdef _WIN32
    return err == ERROR_DEVICE_NOT_CONNECTED || err == ERROR_NOT_READY ||
           err == ERROR_DEV_NOT_EXIST || err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
#else
    // A file listed a moment ago that is now missing counts too: a device
    // that left takes its folders' entries with it.
    return err == ENODEV || err == ENXIO || err == ENOENT || err == ESHUTDOWN || err == ENOTCONN;
#endif
}

bool MeansOutOfFiles(int err) {
#ifdef _WIN32
    return err == ERROR_TOO_MANY_OPEN_FILES;
#else
    return err == EMFILE || err == ENFILE;
#endif
}

}  // namespace tavrin
