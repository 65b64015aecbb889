#pragma once

#include "base/result.h"

namespace tavrin {

// What can go wrong reading an iPod.
enum class IpodError {
    SortTypeMismatch,  // a number or date sort met a cell that is neither
    SortNoSuchColumn,
    MusicFolderGone,        // subject: the folder; a music folder found at the start vanished
    MusicFolderUnreadable,  // subject: the folder, cause: the system's reason
    Disconnected,           // subject: the folder that went away during the load
    // subject: how many songs in a row could not be read, cause: the last reason.
    DiskFailing,
    SongUnreadable,    // subject: the song's file, cause: the system's reason
    SongNotAnswering,  // subject: the song's file, cause: the seconds it was given
    // The iPod's database (subject: its path, when known): its first record is
    // not "mhbd"; it is compressed and cannot be inflated here; it is damaged
    // (cause: what is wrong in it).
    DatabaseNotRecognised,
    DatabaseCompressed,
    DatabaseDamaged,
    // There is no database, or it cannot be opened (cause: the system's reason).
    DatabaseUnreadable,
};

const ErrorKind& ErrorKindOf(IpodError);

}  // namespace tavrin
