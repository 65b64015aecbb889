#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "gui/services.h"
#include "gui/window_call.h"
#include "ipod/song_rows.h"
#include "library/history.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavrin {

class LoadedLibrary;

// frmHistory: writes the iPod's listening history in one of three formats to
// a chosen folder. The database is read and the file written away from the
// window; the dialog says how many plays and songs went into which file.
class HistoryDialog : public QDialog {
    Q_OBJECT
  public:
    // rows: the song list, which an export into the copies' folder took.
    HistoryDialog(std::shared_ptr<const LoadedLibrary> library, std::vector<SongRow> rows,
                  FolderPicker& picker, QWidget* owner);

    static constexpr const char* kLastFolderKey = "history/lastFolder";

  private:
    HistoryFormat Format() const;
    void Follow();
    void Write();

    std::shared_ptr<const LoadedLibrary> library_;
    std::vector<SongRow> rows_;
    FolderPicker& picker_;
    QRadioButton* optScrobbler_;
    QRadioButton* optListenBrainz_;
    QRadioButton* optItunesXml_;
    QLineEdit* txtFolder_;
    QLabel* lblFile_;
    QCheckBox* chkCopies_;
    QLineEdit* txtCopies_;
    QCheckBox* chkOrganized_;
    QLabel* lblResult_;
    QPushButton* cmdWrite_;
    WindowCall writing_;
};

}  // namespace tavrin
