#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "details/song_details.h"

class QLabel;
class QPlainTextEdit;

namespace tavrin {

// frmInfo: the tag and stream facts of one song, read afresh from its file by
// each opening, all read-only. The file is read on a worker thread while the
// window thread keeps painting (user input waits); the values are in place
// before the dialog is first shown.
class InfoDialog : public QDialog {
    Q_OBJECT
  public:
    InfoDialog(const QString& path, QWidget* owner);

    // The fonts as installed here: the named ones where present, else the
    // desktop's nearest sans-serif font.
    static QFont CaptionFont();
    static QFont ValueFont();
    static QFont TextBoxFont();

  private:
    void Fill(const SongDetails& details, const QString& path);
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
};

}  // namespace tavrin
