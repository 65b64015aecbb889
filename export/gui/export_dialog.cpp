/*
 * Collects an export folder and options, checks them, and runs a song or playlist export on a
 * BackgroundJob while the dialog shows its progress and then a summary. Export checks the input
 * and the folder (RefusedOnIpod), disables the controls (StartRunning) and starts the job, which
 * calls ExportSongs or RunPlaylists on the worker. ReportProgress and the end of the job pass
 * their results back through queued QMetaObject::invokeMethod calls, so ShowProgress, Finish and
 * FinishPlaylists run on the dialog's own thread. songs_ holds the rows whose titles the progress
 * label shows, start_ and shown_ time the progress reports, and closing_ decides whether a close
 * event may go through. Finish and FinishPlaylists emit ExportEnded and accept the dialog.
 */
#include "export/gui/export_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

#include "library/export_jobs.h"

namespace tavrin {

// The window hints ask for a title bar of the custom kind and, on Windows, a dialog of fixed size,
// which matches the setFixedSize call in Layout.
ExportDialog::ExportDialog(ExportContext context, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      context_(std::move(context)) {
    setObjectName("frmExport");
    setModal(true);
    txtPath_ = new QLineEdit(this);
    txtPath_->setObjectName("txtPath");
    txtPath_->setReadOnly(true);  // only Browse fills it
    cmdBrowse_ = new QPushButton(tr("Browse"), this);
    cmdBrowse_->setObjectName("cmdBrowse");
    cmdBrowse_->setDefault(true);
    chkOrganize_ = new QCheckBox(tr("Organize songs by Artists and Album folders"), this);
    chkOrganize_->setObjectName("chkOrganize");
    // Created here to take their place in the tab order.
    lblPlaylistPath_ = new QLabel(tr("Playlist folder (the export folder if empty):"), this);
    lblPlaylistPath_->setObjectName("lblPlaylistPath");
    txtPlaylistPath_ = new QLineEdit(this);
    txtPlaylistPath_->setObjectName("txtPlaylistPath");
    txtPlaylistPath_->setReadOnly(true);
    cmdBrowsePlaylists_ = new QPushButton(tr("Browse"), this);
    cmdBrowsePlaylists_->setObjectName("cmdBrowsePlaylists");
    cmdBrowsePlaylists_->setAutoDefault(true);
    cmdCancel_ = new QPushButton(tr("Cancel"), this);
    cmdCancel_->setObjectName("cmdCancel");
    // Enter presses the button that has the focus; elsewhere it presses Browse.
    cmdCancel_->setAutoDefault(true);
    cmdExport_ = new QPushButton(tr("Export"), this);
    cmdExport_->setObjectName("cmdExport");
    cmdExport_->setAutoDefault(true);
    lblProgress_ = new QLabel(this);
    lblProgress_->setObjectName("lblProgress");
    barProgress_ = new QProgressBar(this);
    barProgress_->setObjectName("barProgress");
    // The bar counts in thousandths, and ShowProgress scales its bytes or files to this range.
    barProgress_->setRange(0, 1000);
    barProgress_->setValue(0);
    barProgress_->setTextVisible(false);
    // An empty bar before any export reads as a second text box.
    barProgress_->hide();
    // Layout comes after every widget exists because it places all of them and reads the check
    // box's and the bar's size hints; it uses the scope_ the dialog starts with.
    Layout();

    connect(cmdBrowse_, &QPushButton::clicked, this, &ExportDialog::Browse);
    // As with Browse, cancelling the picker empties the box, and an empty playlist folder later
    // means the export folder.
    connect(cmdBrowsePlaylists_, &QPushButton::clicked, this, [this] {
        txtPlaylistPath_->setText(context_.picker.ChooseFolder(this, tr("Browse Playlist Folder")));
    });
    connect(cmdExport_, &QPushButton::clicked, this, &ExportDialog::Export);
    connect(cmdCancel_, &QPushButton::clicked, this, &ExportDialog::Cancel);
}

void ExportDialog::Layout() {
    const bool playlists = scope_ == ExportScope::Playlists;
    setWindowTitle(playlists ? tr("Export Playlists") : tr("Export Songs"));
    for (QWidget* w :
         {static_cast<QWidget*>(lblPlaylistPath_), static_cast<QWidget*>(txtPlaylistPath_),
          static_cast<QWidget*>(cmdBrowsePlaylists_)})
        w->setVisible(playlists);
    // The dialog is laid out in twips, 4680 wide. Where the desktop's font needs
    // more room for the check box's caption, the dialog grows wider and the
    // buttons on the right keep their distance from its right edge. The
    // playlist folder's rows push the buttons down.
    const int organizeWidth = std::max(Twips(this, 2775), chkOrganize_->sizeHint().width());
    // Worked in twips: if the caption needs 3600, width is max(4680, 1320 + 3600) = 4920 and moved
    // is 240, so the right-hand buttons shift right by 240 and the text boxes grow by 240.
    const int width = std::max(Twips(this, 4680), Twips(this, 120 + 120 + 1080) + organizeWidth);
    const int moved = width - Twips(this, 4680);
    // The two playlist rows take 660 twips, and Cancel, Export and the progress rows drop by that
    // much.
    const int lower = playlists ? 660 : 0;
    // The progress rows go below the buttons, as tall as the font and the
    // style make them.
    const int labelTop = Twips(this, 1440 + lower);
    const int labelHeight = lblProgress_->fontMetrics().height();
    const int barTop = labelTop + labelHeight + Twips(this, 60);
    const int barHeight = barProgress_->sizeHint().height();
    lblProgress_->setGeometry(Twips(this, 120), labelTop, width - Twips(this, 240), labelHeight);
    barProgress_->setGeometry(Twips(this, 120), barTop, width - Twips(this, 240), barHeight);
    setFixedSize(width, barTop + barHeight + Twips(this, 120));
    // left, top and the sizes are in twips, while shift and grow are already in pixels, since
    // moved was computed from converted values.
    auto place = [this](QWidget* w, int left, int top, int widthTwips, int heightTwips, int shift,
                        int grow) {
        w->setGeometry(Twips(this, left) + shift, Twips(this, top), Twips(this, widthTwips) + grow,
                       Twips(this, heightTwips));
    };
    place(txtPath_, 120, 120, 4455, 285, 0, moved);
    place(cmdBrowse_, 3600, 480, 975, 255, moved, 0);
    chkOrganize_->setGeometry(Twips(this, 120), Twips(this, 600), organizeWidth, Twips(this, 375));
    lblPlaylistPath_->setGeometry(Twips(this, 120), Twips(this, 1000), width - Twips(this, 240),
                                  lblPlaylistPath_->fontMetrics().height());
    place(txtPlaylistPath_, 120, 1290, 3360, 285, 0, moved);
    place(cmdBrowsePlaylists_, 3600, 1305, 975, 255, moved, 0);
    place(cmdCancel_, 120, 1150 + lower, 975, 255, 0, 0);
    place(cmdExport_, 3600, 1150 + lower, 975, 255, moved, 0);
}

void ExportDialog::SetScope(ExportScope scope) {
    // Only crossing into or out of Playlists changes the title and the visible rows, so a switch
    // between the two song scopes skips the relayout.
    const bool relayout = (scope == ExportScope::Playlists) != (scope_ == ExportScope::Playlists);
    scope_ = scope;
    if (relayout) Layout();
}

ExportDialog::~ExportDialog() {
    // The job's work captures this, so it is asked to stop and then released here, while the
    // dialog's members still exist.
    job_.RequestStop();
    job_ = BackgroundJob();
}

bool ExportDialog::Running() const {
    // Only StartRunning disables Export and nothing here enables it again, so from the start of an
    // export until the dialog closes, this reports true.
    return !cmdExport_->isEnabled();
}

void ExportDialog::Browse() {
    // Cancelling the picker empties the box, as choosing nothing.
    txtPath_->setText(context_.picker.ChooseFolder(this, tr("Browse Music Export Folder")));
}

void ExportDialog::Export() {
    if (txtPath_->text().isEmpty()) {
        context_.messages.Show(this, MessageBoxes::Icon::Warning,
                               tr("Please choose an export path!"), tr("No Export Path"));
        return;
    }
    const std::string folder = txtPath_->text().toStdString();
    // A playlist export has its own checks, and the song selection plays no part in it.
    if (scope_ == ExportScope::Playlists) return ExportPlaylists(folder);
    const bool all = scope_ == ExportScope::AllSongs;
    if (!all && context_.selectedRows.empty()) {
        context_.messages.Show(this, MessageBoxes::Icon::Warning,
                               tr("Please select the songs you want to export!"),
                               tr("No songs to export!"));
        return;
    }
    if (all && context_.rows.empty()) {
        context_.messages.Show(this, MessageBoxes::Icon::Warning,
                               tr("The song list is empty: there are no songs to export."),
                               tr("No songs to export!"));
        return;
    }
    std::vector<SongRow> songs;
    if (all) {
        songs = context_.rows;
    } else {
        // selectedRows holds indices into rows, and at() throws for an index outside it.
        for (std::size_t row : context_.selectedRows) songs.push_back(context_.rows.at(row));
    }
    // RefusedOnIpod shows its own warning, so nothing more is said here.
    if (RefusedOnIpod({folder}, songs)) return;
    StartRunning(tr("Status: Exporting Music!"));
    // Shown again, the same dialog copies one song unless told otherwise.
    if (all) scope_ = ExportScope::SelectedSong;

    // songs_ stays on the dialog's side for the titles in the label; the job's lambda copies it,
    // because the capture is evaluated after this move.
    songs_ = std::move(songs);
    ShowProgress(ExportProgress{0, songs_.size(), 0, 0, 0}, 0);
    start_ = std::chrono::steady_clock::now();
    // Setting shown_ one second back means the 100 ms throttle never holds back the first report.
    shown_ = start_ - std::chrono::seconds(1);
    job_ = BackgroundJob([this, songs = songs_, folder,
                          organize = chkOrganize_->isChecked()](std::stop_token stop) {
        // The result is held in a shared_ptr so the queued lambda that carries it can be copied
        // without copying the result itself.
        auto exported = std::make_shared<SongExport>(ExportSongs(
            songs, folder, organize, [this](const ExportProgress& p) { ReportProgress(p); }, stop));
        QMetaObject::invokeMethod(
            this, [this, exported] { Finish(exported->result); }, Qt::QueuedConnection);
    });
}

void ExportDialog::ReportProgress(const ExportProgress& p) {
    // Ten redraws a second are smooth; more would flood the window's queue.
    const auto now = std::chrono::steady_clock::now();
    // The report with filesDone equal to filesTotal always gets through, so the bar and the label
    // end on the final count. For example, reports 30 ms and 80 ms after a shown one are dropped.
    if (now - shown_ < std::chrono::milliseconds(100) && p.filesDone != p.filesTotal) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    QMetaObject::invokeMethod(
        this, [this, p, seconds] { ShowProgress(p, seconds); }, Qt::QueuedConnection);
}

void ExportDialog::ExportPlaylists(const std::string& folder) {
    if (context_.rows.empty()) {
        context_.messages.Show(this, MessageBoxes::Icon::Warning,
                               tr("The song list is empty: there are no songs to export."),
                               tr("No songs to export!"));
        return;
    }
    // An empty playlist folder box means the playlists go into the export folder.
    const std::string listFolder =
        txtPlaylistPath_->text().isEmpty() ? folder : txtPlaylistPath_->text().toStdString();
    // Both folders are checked, because either one could lie on the iPod.
    if (RefusedOnIpod({folder, listFolder}, context_.rows)) return;
    StartRunning(tr("Status: Exporting Playlists!"));
    lblProgress_->setText(tr("Reading the iPod's playlists..."));
    start_ = std::chrono::steady_clock::now();
    shown_ = start_ - std::chrono::seconds(1);
    job_ = BackgroundJob([this, rows = context_.rows, folder, listFolder,
                          organize = chkOrganize_->isChecked()](std::stop_token stop) mutable {
        RunPlaylists(std::move(rows), folder, listFolder, organize, stop);
    });
}

void ExportDialog::RunPlaylists(std::vector<SongRow> rows, std::string folder,
                                std::string listFolder, bool organize, std::stop_token stop) {
    // Every outcome of the playlist run, including the early ones, reaches FinishPlaylists through
    // a queued call on the dialog's thread.
    auto finish = [this](ExportResult result, QString problem, std::size_t written,
                         std::size_t leftOut) {
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), problem, written, leftOut] {
                FinishPlaylists(result, problem, written, leftOut);
            },
            Qt::QueuedConnection);
    };
    const std::shared_ptr<const LoadedLibrary>& library = context_.library;
    if (!library) return finish({}, tr("The iPod has no playlists of its own."), 0, 0);
    // Named as an export of the whole list names them, so that songs already
    // exported from it are found where they are.
    const std::vector<ExportItem> plan = PlanExport(rows, folder, organize);
    PlaylistExportSettings settings;
    settings.folder = listFolder;
    settings.copyMissing = true;
    settings.progress = [this](const ExportProgress& p) { ReportProgress(p); };
    // rows is captured by reference, which holds because ExportPlaylists below returns before rows
    // goes out of scope. The rows are put in the order of copies so that a progress report's
    // current indexes songs_ correctly. A source missing from rows gives an empty row, so its
    // title is blank.
    settings.copying = [this, &rows](const std::vector<ExportItem>& copies) {
        // The progress label names the songs being copied.
        std::unordered_map<std::string_view, const SongRow*> byPath;
        for (const SongRow& row : rows) byPath.emplace(row.Path, &row);
        std::vector<SongRow> copied;
        for (const ExportItem& item : copies) {
            auto row = byPath.find(item.source);
            copied.push_back(row != byPath.end() ? *row->second : SongRow{});
        }
        QMetaObject::invokeMethod(
            this, [this, copied = std::move(copied)]() mutable { songs_ = std::move(copied); },
            Qt::QueuedConnection);
    };
    PlaylistExport done =
        tavrin::ExportPlaylists(library->Database(), library->root, plan, settings, stop);
    if (done.databaseError)
        return finish({},
                      tr("The iPod's database could not be read, so its playlists are unknown.") +
                          "\n" + QString::fromStdString(Describe(*done.databaseError)),
                      0, 0);
    // A database with no playlists of its own gets the same message as having no library at all.
    if (done.playlists == 0) return finish({}, tr("The iPod has no playlists of its own."), 0, 0);
    ExportResult result = std::move(done.copies);
    // Playlist failures are added to the copy failures, so FailureLines and the problem count
    // cover both.
    for (PlaylistFailure& f : done.failed)
        result.failed.push_back({std::move(f.name), std::move(f.file), std::move(f.error)});
    // leftOut adds the entries whose songs were not listed and those whose songs could not be
    // copied.
    finish(std::move(result), QString(), done.written, done.notListed + done.notCopied);
}

bool ExportDialog::RefusedOnIpod(const std::vector<std::string>& folders,
                                 const std::vector<SongRow>& songs) {
    const std::string root = context_.library ? context_.library->root : std::string();
    // A true result means no folder is on the iPod, and the export goes ahead.
    if (CheckExportFolders(folders, root, songs)) return false;
    context_.messages.Show(
        this, MessageBoxes::Icon::Warning,
        tr("The export folder is on the iPod. Please choose a folder on the computer!"),
        tr("Export Folder on iPod"));
    return true;
}

void ExportDialog::StartRunning(const QString& status) {
    context_.setStatus(status);
    barProgress_->show();
    // Only Cancel stays live.
    for (QWidget* w :
         {static_cast<QWidget*>(cmdBrowse_), static_cast<QWidget*>(cmdExport_),
          static_cast<QWidget*>(chkOrganize_), static_cast<QWidget*>(cmdBrowsePlaylists_)})
        w->setEnabled(false);
}

void ExportDialog::ShowProgress(const ExportProgress& p, double seconds) {
    // total is at least 1 so an empty export does not divide by zero. Bytes win when known;
    // otherwise, for example, 3 of 10 files gives 300.
    const std::size_t total = std::max<std::size_t>(p.filesTotal, 1);
    barProgress_->setValue(
        p.bytesTotal ? static_cast<int>(1000 * std::min(p.bytesDone, p.bytesTotal) / p.bytesTotal)
                     : static_cast<int>(1000 * p.filesDone / total));
    // When current lies past songs_, for example once all the songs are done or before a playlist
    // run has filled songs_, only the counts are shown.
    if (p.current >= songs_.size()) {
        lblProgress_->setText(tr("Copied %1 of %2 songs.")
                                  .arg(static_cast<qulonglong>(p.filesDone))
                                  .arg(static_cast<qulonglong>(p.filesTotal)));
        return;
    }
    QString text = tr("Copying %1 of %2: %3")
                       .arg(static_cast<qulonglong>(p.current + 1))
                       .arg(static_cast<qulonglong>(p.filesTotal))
                       .arg(QString::fromStdString(songs_[p.current].Title));
    if (std::optional<double> left = SecondsLeft(p, seconds)) {
        // Rounding to whole seconds: 125.6 seconds left gives 126, shown as "2:06 left", with the
        // seconds padded to two digits.
        const int s = static_cast<int>(*left + 0.5);
        text = tr("%1 (%2:%3 left)").arg(text).arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
    }
    // The middle is elided so that the start of the text and the time left both stay visible in
    // the label's width.
    lblProgress_->setText(
        lblProgress_->fontMetrics().elidedText(text, Qt::ElideMiddle, lblProgress_->width()));
}

void ExportDialog::FinishPlaylists(const ExportResult& result, const QString& problem,
                                   std::size_t written, std::size_t leftOut) {
    if (!problem.isEmpty()) {
        context_.messages.Show(this, MessageBoxes::Icon::Warning, problem, tr("No Playlists"));
        context_.setStatus(tr("Status: Idle - No playlists were exported."));
    } else if (result.cancelled) {
        context_.setStatus(tr("Status: Idle - Export cancelled after %1 songs were copied.")
                               .arg(static_cast<qulonglong>(result.copied)));
    } else {
        QString text =
            (written == 1
                 ? tr("1 playlist was written.")
                 : tr("%1 playlists were written.").arg(static_cast<qulonglong>(written))) +
            "\n" + tr("Songs copied for them: %1.").arg(static_cast<qulonglong>(result.copied));
        if (leftOut > 0)
            text += "\n" + tr("%1 entries were left out: their songs are not in the list or "
                              "could not be copied.")
                               .arg(static_cast<qulonglong>(leftOut));
        text += FailureLines(result);
        // clean picks both the message box's icon and the status line; any failure or left-out
        // entry makes it a warning.
        const bool clean = result.failed.empty() && leftOut == 0;
        context_.messages.Show(
            this, clean ? MessageBoxes::Icon::Information : MessageBoxes::Icon::Warning, text,
            tr("Export Completed"));
        context_.setStatus(clean
                               ? tr("Status: Idle - Playlists Exported!")
                               : tr("Status: Idle - Playlists exported, %1 problems!")
                                     .arg(static_cast<qulonglong>(result.failed.size() + leftOut)));
    }
    emit ExportEnded(result);
    // closing_ is set before accept so that closeEvent lets the resulting close go through.
    closing_ = true;
    accept();
}

QString ExportDialog::FailureLines(const ExportResult& result) {
    // A box of thousands of lines helps nobody: the first few, and how many more.
    QString lines;
    // Twelve failures, for example, show five lines followed by "and 7 more."
    const std::size_t shown = std::min<std::size_t>(result.failed.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        lines += "\n" + QString::fromStdString(result.failed[i].source) + ": " +
                 QString::fromStdString(Describe(result.failed[i].error));
    }
    if (result.failed.size() > shown)
        lines += "\n" + tr("and %1 more.").arg(result.failed.size() - shown);
    return lines;
}

void ExportDialog::Cancel() {
    if (!Running()) {
        closing_ = true;
        QDialog::reject();
        return;
    }
    // The copy under way stops within a few megabytes and leaves nothing.
    cmdCancel_->setEnabled(false);
    job_.RequestStop();
}

void ExportDialog::reject() {
    // Escape and the window's close come here, and only a live Cancel acts on them.
    if (cmdCancel_->isEnabled()) Cancel();
}

void ExportDialog::closeEvent(QCloseEvent* event) {
    // A close event goes through only once closing_ is set; before that it is ignored and treated
    // as Cancel, which stops a running export instead of closing under it.
    if (closing_) return QDialog::closeEvent(event);
    event->ignore();
    reject();
}

void ExportDialog::Finish(const ExportResult& result) {
    const auto copied = static_cast<qulonglong>(result.copied);
    if (result.cancelled) {
        context_.setStatus(
            tr("Status: Idle - Export cancelled after %1 songs were copied.").arg(copied));
    } else if (!result.failed.empty()) {
        // The total counts failed and copied songs, so 2 failures and 8 copies read "2 of 10".
        QString text = tr("%1 of %2 songs could not be exported:")
                           .arg(result.failed.size())
                           .arg(result.failed.size() + result.copied);
        text += FailureLines(result);
        context_.messages.Show(this, MessageBoxes::Icon::Warning, text, tr("Export Completed"));
        context_.setStatus(tr("Status: Idle - Exported %1 songs, %2 failed!")
                               .arg(copied)
                               .arg(static_cast<qulonglong>(result.failed.size())));
    } else {
        context_.messages.Show(this, MessageBoxes::Icon::Information, tr("Export Completed!"),
                               tr("Export Completed"));
        context_.setStatus(tr("Status: Idle - Export Complete!"));
    }
    emit ExportEnded(result);
    closing_ = true;
    accept();
}

}  // namespace tavrin
