#include "base/result.h"

#include <system_error>

namespace tavrin {

std::string Describe(const Error& e) {
    auto because = [&e](std::string text) {
        return e.cause.empty() ? text : text + ": " + e.cause;
    };
    switch (e.code) {
        case ErrorCode::SortTypeMismatch:
            return "Type mismatch (13)";
        case ErrorCode::SortNoSuchColumn:
            return "Index out of bounds (35600)";
        case ErrorCode::MusicFolderGone:
            return "The music folder " + e.subject + " can no longer be read.";
        case ErrorCode::MusicFolderUnreadable:
            return because("The music folder " + e.subject + " can no longer be read");
        case ErrorCode::Disconnected:
            return "The iPod was disconnected while its songs were being read: " + e.subject +
                   " is gone.";
        case ErrorCode::SongUnreadable:
            return because("Cannot read the song");
        case ErrorCode::SongNotRegular:
            return "Cannot read the song: not a regular file";
        case ErrorCode::SongShrank:
            return "The song ended early: it shrank while it was being copied";
        case ErrorCode::NoTemporaryName:
            return "Cannot write in " + e.subject + ": no free temporary name";
        case ErrorCode::FolderUnwritable:
            return because("Cannot write in " + e.subject);
        case ErrorCode::FolderNotMade:
            return because("Cannot make the folder");
        case ErrorCode::CopyFailed:
            return because("Cannot copy");
        case ErrorCode::WriteFailed:
            return because("Cannot write the copy");
        case ErrorCode::FinishFailed:
            return because("Cannot finish the copy");
        case ErrorCode::PutInPlaceFailed:
            return because("Cannot put the copy in place");
        case ErrorCode::FlushFailed:
            return because("Cannot bring the copies to the disk");
        case ErrorCode::FolderOnIpod:
            return "The export folder " + e.subject +
                   " is on the iPod: choose a folder on the computer.";
        case ErrorCode::ExportStopped:
            return because("The copy was stopped");
        case ErrorCode::DatabaseNotRecognised:
            return "The iPod's database" + (e.subject.empty() ? "" : " " + e.subject) +
                   " is not in a known format.";
        case ErrorCode::DatabaseCompressed:
            return "The iPod's database" + (e.subject.empty() ? "" : " " + e.subject) +
                   " is compressed and cannot be read.";
        case ErrorCode::DatabaseDamaged:
            return because("The iPod's database" + (e.subject.empty() ? "" : " " + e.subject) +
                           " is damaged");
        case ErrorCode::DatabaseUnreadable:
            return because("Cannot read the iPod's database" +
                           (e.subject.empty() ? "" : " " + e.subject));
    }
    return "Unknown error";
}

std::string SystemReason(int err) {
#ifdef _WIN32
    return std::system_category().default_error_condition(err).message();
#else
    return std::generic_category().message(err);
#endif
}

}  // namespace tavrin
