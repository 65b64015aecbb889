#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "export/copier.h"
#include "base/background_job.h"
#include "gui/services.h"
#include "ipod/song_rows.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tavrin {

// What the export dialog reads from the window that opens it.
struct ExportContext {
    const std::vector<SongRow>& rows;        // the song list, in list order
    std::optional<std::size_t> selectedRow;  // the list's selected row
    std::function<void(const QString&)> setStatus;
    MessageBoxes& messages;
    FolderPicker& picker;
};

// frmExport: copies the selected song, or every song when its tag is "ALL", to a
// chosen folder. The copying runs on a worker thread; while it runs only Cancel
// is live, and Cancel (or Esc) stops the export after the file being copied.
class ExportDialog : public QDialog {
    Q_OBJECT
  public:
    ExportDialog(ExportContext context, QWidget* owner);
    ~ExportDialog() override;

    void SetTag(const QString& tag) { tag_ = tag; }
    const QString& Tag() const { return tag_; }
    bool Running() const;

  signals:
    // The export ended (for tests and benchmarks).
    void ExportEnded(const tavrin::ExportResult& result);

  protected:
    void reject() override;  // Esc and the window manager's close act as Cancel
    void closeEvent(QCloseEvent* event) override;

  private:
    void Browse();
    void Export();
    void Cancel();
    void Finish(const ExportResult& result);

    ExportContext context_;
    QString tag_;
    QLineEdit* txtPath_;
    QPushButton* cmdBrowse_;
    QCheckBox* chkOrganize_;
    QPushButton* cmdCancel_;
    QPushButton* cmdExport_;
    BackgroundJob job_;
    bool closing_ = false;
};

}  // namespace tavrin
