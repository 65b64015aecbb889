/*
 * Turns an IpodError, with the subject and cause strings that errors.h names for each value, into
 * one sentence for the user. A single IpodErrors object, built on first use, serves every value:
 * ErrorKindOf hands it out, and Describe switches on the int cast back to IpodError.
 */
#include "ipod/errors.h"

#include <string>

namespace tavrin {

namespace {

class IpodErrors final : public ErrorKind {
  public:
    std::string Describe(int value, const std::string& subject,
                         const std::string& cause) const override {
        // Adds ": cause" only when a cause was given, so an empty cause leaves no bare colon;
        // SongUnreadable with subject "a.mp3" and no cause gives "Cannot read a.mp3".
        auto because = [&cause](std::string text) {
            return cause.empty() ? text : text + ": " + cause;
        };
        // The subject follows after a space only when there is one: an empty subject gives just
        // "The iPod's database".
        const std::string database = "The iPod's database" + (subject.empty() ? "" : " " + subject);
        switch (static_cast<IpodError>(value)) {
            // Both sort errors return fixed texts and ignore subject and cause.
            case IpodError::SortTypeMismatch:
                return "Type mismatch (13)";
            case IpodError::SortNoSuchColumn:
                return "Index out of bounds (35600)";
            case IpodError::MusicFolderGone:
                return "The music folder " + subject + " can no longer be read.";
            case IpodError::MusicFolderUnreadable:
                return because("The music folder " + subject + " can no longer be read");
            case IpodError::Disconnected:
                return "The iPod was disconnected while its songs were being read: " + subject +
                       " is gone.";
            case IpodError::DiskFailing:
                return "The iPod's disk is failing: " + subject +
                       " songs in a row could not be read, the last for this reason: " + cause +
                       ". The load was given up.";
            case IpodError::SongUnreadable:
                return because("Cannot read " + subject);
            case IpodError::SongNotAnswering:
                return subject + " did not answer: the iPod gave none of it in " + cause +
                       " seconds, twice.";
            case IpodError::DatabaseNotRecognised:
                return database + " is not in a known format.";
            case IpodError::DatabaseCompressed:
                return database + " is compressed and cannot be read.";
            case IpodError::DatabaseDamaged:
                return because(database + " is damaged");
            case IpodError::DatabaseUnreadable:
                return because("Cannot read the iPod's database" +
                               (subject.empty() ? "" : " " + subject));
        }
        // An int that matches no enumerator falls out of the switch and lands here.
        return "Unknown error";
    }
};

}  // namespace

const ErrorKind& ErrorKindOf(IpodError) {
    // A function-local static, built once on the first call; the IpodError argument only selects
    // this overload and is never read.
    static const IpodErrors kind;
    return kind;
}

}  // namespace tavrin
