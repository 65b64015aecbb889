#pragma once

#include "base/result.h"

namespace tavrin {

// What can go wrong copying songs and writing playlists.
enum class ExportError {
    SongUnreadable,  // the song on the iPod cannot be opened or measured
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
    TagsNotWritten,    // the ratings, counts or picture asked for could not be written
    SongNotAnswering,  // cause: the seconds the iPod gave nothing of the song, twice
    // What ended an export early: the iPod went away (subject: the folder that
    // is gone), or songs in a row (subject: how many) could not be read (cause:
    // the last reason) or gave nothing (cause: for how many seconds each).
    IpodDisconnected,
    IpodFailing,
    // subject: the template, cause: what is wrong with it
    BadNameTemplate,
    IpodNotAnswering,
};

const ErrorKind& ErrorKindOf(ExportError);

}  // namespace tavrin
