/*
 * Turns an export error's number, with its subject and cause texts, into the sentence shown to the
 * user, through one ErrorKind shared by every ExportError. Describe casts the number back to
 * ExportError and picks a text. Most cases add the cause after a colon when there is one; a few
 * place the subject or cause inside the sentence.
 */
#include "export/errors.h"

#include <string>

namespace tavrin {

namespace {

class ExportErrors final : public ErrorKind {
  public:
    std::string Describe(int value, const std::string& subject,
                         const std::string& cause) const override {
        // Adds ": cause" only when cause is not empty, so "Cannot copy" stands alone without a
        // trailing colon, while cause "disk full" gives "Cannot copy: disk full".
        auto because = [&cause](std::string text) {
            return cause.empty() ? text : text + ": " + cause;
        };
        // A value outside ExportError matches no case and falls through to "Unknown error" after
        // the switch.
        switch (static_cast<ExportError>(value)) {
            case ExportError::SongUnreadable:
                return because("Cannot read the song");
            case ExportError::SongNotRegular:
                return "Cannot read the song: not a regular file";
            case ExportError::SongShrank:
                return "The song ended early: it shrank while it was being copied";
            case ExportError::NoTemporaryName:
                return "Cannot write in " + subject + ": no free temporary name";
            case ExportError::FolderUnwritable:
                return because("Cannot write in " + subject);
            case ExportError::FolderNotMade:
                return because("Cannot make the folder");
            case ExportError::CopyFailed:
                return because("Cannot copy");
            case ExportError::WriteFailed:
                return because("Cannot write the copy");
            case ExportError::FinishFailed:
                return because("Cannot finish the copy");
            case ExportError::PutInPlaceFailed:
                return because("Cannot put the copy in place");
            case ExportError::FlushFailed:
                return because("Cannot bring the copies to the disk");
            case ExportError::FolderOnIpod:
                return "The export folder " + subject +
                       " is on the iPod: choose a folder on the computer.";
            case ExportError::ExportStopped:
                return because("The copy was stopped");
            case ExportError::SongNotAnswering:
                // Cause holds the seconds here and is placed as it stands: "30" gives "...for 30
                // seconds, twice".
                return "The iPod did not answer: it gave nothing of the song for " + cause +
                       " seconds, twice";
            case ExportError::IpodDisconnected:
                return "The iPod was disconnected: " + subject +
                       " can no longer be read. The export stopped; the songs copied so far are "
                       "kept.";
            case ExportError::IpodFailing:
                // Subject is the count of songs in a row and cause is the last reason: subject "5"
                // reads "5 songs in a row could not be read".
                return "The iPod's disk is failing: " + subject +
                       " songs in a row could not be read, the last for this reason: " + cause +
                       ". The export stopped; the songs copied so far are kept.";
            case ExportError::IpodNotAnswering:
                return "The iPod stopped answering: " + subject +
                       " songs in a row gave nothing for " + cause +
                       " seconds. The export stopped; the songs copied so far are kept.";
            case ExportError::BadNameTemplate:
                return "The name template \"" + subject + "\" cannot be used: " + cause + ".";
            case ExportError::TagsNotWritten:
                return because("Cannot write the ratings, plays or picture into the copy");
        }
        return "Unknown error";
    }
};

}  // namespace

// The parameter goes unused: every ExportError gets the same describer, a function-local static
// built on the first call and returned by reference, so the reference stays valid until the
// program ends.
const ErrorKind& ErrorKindOf(ExportError) {
    static const ExportErrors kind;
    return kind;
}

}  // namespace tavrin
