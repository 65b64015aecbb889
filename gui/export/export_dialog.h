#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/background_job.h"
#include "export/copier.h"
#include "export/existing_files.h"
#include "gui/export/export_questions.h"
#include "gui/services.h"
#include "gui/window_call.h"
#include "ipod/song_rows.h"
#include "library/export_jobs.h"
#include "library/load.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class QPushButton;

namespace tavrin {

// What the export dialog reads from the window that opens it.
struct ExportContext {
    const std::vector<SongRow>& rows;       // the song list, in list order
    std::vector<std::size_t> selectedRows;  // indexes into rows of the selected songs, in order
    std::function<void(const QString&)> setStatus;
    MessageBoxes& messages;
    FolderPicker& picker;
    // The load the rows come from: the iPod's root and its database.
    std::shared_ptr<const LoadedLibrary> library = nullptr;
    // Brings the songs without ID3 titles into the window's list, and so into
    // rows; null where the window offers none.
    std::function<void()> includeSongsWithoutId3Titles = nullptr;
    // What the export asks about files already in the folder, and its summary
    // of failures; null for Qt's own boxes.
    ExportQuestions* questions = nullptr;
};

// What an opening of the export dialog copies: with Playlists, the playlists of
// the iPod's database, and the songs they hold that are not copied yet.
enum class ExportScope { SelectedSong, AllSongs, Playlists };

// frmExport: copies the selected song, or every song, to a chosen folder. The
// copying runs on a worker thread; while it runs only Cancel is live, and Cancel
// (or Esc) stops the export within a few megabytes, dropping the file under way
// without a trace. A label and a bar below the buttons show the progress.
class ExportDialog : public QDialog {
    Q_OBJECT
  public:
    ExportDialog(ExportContext context, QWidget* owner);
    ~ExportDialog() override;

    // SelectedSong unless set. Playlists adds the playlist folder's row.
    void SetScope(ExportScope scope);
    ExportScope Scope() const { return scope_; }
    bool Running() const;

    // The settings key of the last export folder, in the program's own settings.
    static constexpr const char* kLastFolderKey = "export/lastFolder";
    static constexpr const char* kNameTemplateKey = "export/nameTemplate";

  signals:
    // The export ended (for tests and benchmarks).
    void ExportEnded(const tavrin::ExportResult& result);
    // What an export would do is shown (for tests).
    void PreviewShown();

  protected:
    void reject() override;  // Esc and the window manager's close act as Cancel
    void closeEvent(QCloseEvent* event) override;

  private:
    void Layout();
    void Browse();
    // The songs an Export now would copy.
    std::vector<SongRow> SongsInScope() const;
    // The template typed, if any: null for the flat or organized layout, an
    // error for one that cannot be used.
    Result<std::shared_ptr<const NameTemplate>> Names() const;
    // The first song's path under the template, or what is wrong with it.
    void ShowNameExample();
    // How many songs without ID3 titles the library has that the rows lack.
    std::size_t SongsLeftOut() const;
    void ShowLeftOut();
    void SchedulePreview();
    void StartPreview();
    void ShowPreview(const ExportPreview& preview, bool withFolder, unsigned generation);
    // Offers to make a folder that does not exist yet; true when it is there.
    bool FolderReady(const std::string& folder);
    ExportQuestions& Questions();
    // On the job's thread: asks the window's thread, which answers in a box.
    ExistingAnswer AskExisting(const ExportItem& item, const std::stop_token& stop);
    // "Copied: n", then the counts both faces give.
    static QString SummaryText(const SongExport& done, const SongExportSettings& settings);
    void Export();
    // Says so in a box, and gives true, when any folder lies on an iPod of the songs.
    bool RefusedOnIpod(const std::vector<std::string>& folders, const std::vector<SongRow>& songs);
    void StartRunning(const QString& status);
    void ReportProgress(const ExportProgress& progress);
    void Cancel();
    void ShowProgress(const ExportProgress& progress, double seconds);
    void Finish(const SongExport& done, const SongExportSettings& settings);
    // The first failures of result, a line each after a line break.
    static QString FailureLines(const ExportResult& result);

    ExportContext context_;
    ExportScope scope_ = ExportScope::SelectedSong;
    ExportScope finishing_ = ExportScope::SelectedSong;  // the scope of the export under way
    QLabel* lblPath_;
    QLineEdit* txtPath_;
    QCheckBox* chkCopyOnce_;
    QCheckBox* chkKeepStats_;
    QCheckBox* chkAlbumArt_;
    QCheckBox* chkFillTags_;
    QLabel* lblNameTemplate_;
    QComboBox* cboNameTemplate_;
    QLabel* lblNameExample_;
    QLabel* lblLeftOut_;
    QPushButton* cmdIncludeAll_;
    QLabel* lblPreview_;
    QTimer* previewTimer_;
    // Measured away from the window, which never waits for it.
    WindowCall preview_;
    unsigned previewGeneration_ = 0;
    std::size_t leftOut_ = 0;
    std::unique_ptr<QtExportQuestions> ownQuestions_;
    QPushButton* cmdBrowse_;
    QCheckBox* chkOrganize_;
    QPushButton* cmdCancel_;
    QPushButton* cmdExport_;
    QLabel* lblPlaylistPath_;
    QLineEdit* txtPlaylistPath_;
    QPushButton* cmdBrowsePlaylists_;
    QLabel* lblProgress_;
    QProgressBar* barProgress_;
    std::vector<SongRow> songs_;  // those being exported, in plan order
    BackgroundJob job_;
    bool closing_ = false;
    bool running_ = false;
    // The moment of the job's start and of its last progress shown.
    std::chrono::steady_clock::time_point start_, shown_;
};

}  // namespace tavrin
