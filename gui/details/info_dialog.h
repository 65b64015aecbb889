#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "details/song_details.h"
#include "gui/window_call.h"

class QLabel;
class QPlainTextEdit;

namespace tavrin {

// Reads one song file's details. It may give up early once stop is requested:
// what it returns then is thrown away.
using SongDetailsReader = std::function<SongDetails(const std::string& path, std::stop_token stop)>;

// What the list knows of a song beyond its file: what the iPod's database
// counted, shown below the file's own fields where the database lists it.
struct KnownFacts {
    bool known = false;
    QString rating, plays, dateAdded;
};

// frmInfo: the tag and stream facts of one song, read afresh from its file by
// each opening, all read-only. A sleeping disk may take seconds to answer, so
// the file is read on a worker thread and the window thread goes on with its
// events; the values arrive later, queued to the window thread.
class InfoDialog : public QDialog {
    Q_OBJECT
  public:
    // Opens the dialog for path over owner, modal, once the file has been
    // read, so that it never shows without its values; it deletes itself when
    // closed. Gives null, opening nothing, while an earlier one for the same
    // owner is still reading: two clicks would stack two dialogs.
    static InfoDialog* Open(const QString& path, QWidget* owner, SongDetailsReader read = {},
                            KnownFacts facts = {});

    // Starts reading path; Filled() tells when the values are in. Showing the
    // dialog is left to the caller. Without a reader the file is read from disk.
    InfoDialog(const QString& path, QWidget* owner, SongDetailsReader read = {},
               KnownFacts facts = {});
    ~InfoDialog() override;

    bool IsFilled() const { return filled_; }

    // The fonts as installed here: the named ones where present, else the
    // desktop's nearest sans-serif font.
    static QFont CaptionFont();
    static QFont ValueFont();
    static QFont TextBoxFont();

  signals:
    void Filled();

  private:
    void Fill(const SongDetails& details);
    void Layout();

    struct Row {
        QLabel* caption;
        QLabel* value;                                     // null where a text box follows
        QPlainTextEdit* box;                               // null where a value label follows
        int top, captionWidth, valueLeft, valueTopOffset;  // twips
    };
    std::vector<Row> rows_;
    QLabel* lblArtist_;
    QLabel* lblTitle_;
    QLabel* lblAlbum_;
    QLabel* lblGenre_;
    QLabel* lblTrack_;
    QLabel* lblYear_;
    QLabel* lblLength_;
    QLabel* lblBitrate_;
    QLabel* lblCopyright_;
    QPlainTextEdit* txtComments_;
    QPlainTextEdit* txtPath_;
    QLabel* imgPicture_ = nullptr;  // the song's picture, below everything else
    QString path_;
    bool filled_ = false;
    // The read of the song, which the dialog never waits for: a dialog that
    // goes stops hearing it, and a read that never returns is left behind.
    WindowCall read_;
};

}  // namespace tavrin
