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

namespace tavrin {

ExportDialog::ExportDialog(ExportContext context, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      context_(std::move(context)) {
    setObjectName("frmExport");
    setWindowTitle(tr("Export Songs"));
    setModal(true);
    txtPath_ = new QLineEdit(this);
    txtPath_->setObjectName("txtPath");
    txtPath_->setReadOnly(true);  // only Browse fills it
    cmdBrowse_ = new QPushButton(tr("Browse"), this);
    cmdBrowse_->setObjectName("cmdBrowse");
    cmdBrowse_->setDefault(true);
    chkOrganize_ = new QCheckBox(tr("Organize songs by Artists and Album folders"), this);
    chkOrganize_->setObjectName("chkOrganize");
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
    barProgress_->setRange(0, 1000);
    barProgress_->setValue(0);
    barProgress_->setTextVisible(false);
    // An empty bar before any export reads as a second text box.
    barProgress_->hide();

    // The dialog is laid out in twips, 4680 wide. Where the desktop's font needs
    // more room for the check box's caption, the dialog grows wider and the
    // buttons on the right keep their distance from its right edge.
    const int organizeWidth = std::max(Twips(this, 2775), chkOrganize_->sizeHint().width());
    const int width = std::max(Twips(this, 4680), Twips(this, 120 + 120 + 1080) + organizeWidth);
    const int moved = width - Twips(this, 4680);
    // The progress rows go below the buttons, as tall as the font and the
    // style make them.
    const int labelTop = Twips(this, 1440);
    const int labelHeight = lblProgress_->fontMetrics().height();
    const int barTop = labelTop + labelHeight + Twips(this, 60);
    const int barHeight = barProgress_->sizeHint().height();
    lblProgress_->setGeometry(Twips(this, 120), labelTop, width - Twips(this, 240), labelHeight);
    barProgress_->setGeometry(Twips(this, 120), barTop, width - Twips(this, 240), barHeight);
    setFixedSize(width, barTop + barHeight + Twips(this, 120));
    auto place = [this](QWidget* w, int left, int top, int widthTwips, int heightTwips, int shift,
                        int grow) {
        w->setGeometry(Twips(this, left) + shift, Twips(this, top), Twips(this, widthTwips) + grow,
                       Twips(this, heightTwips));
    };
    place(txtPath_, 120, 120, 4455, 285, 0, moved);
    place(cmdBrowse_, 3600, 480, 975, 255, moved, 0);
    chkOrganize_->setGeometry(Twips(this, 120), Twips(this, 600), organizeWidth, Twips(this, 375));
    place(cmdCancel_, 120, 1150, 975, 255, 0, 0);
    place(cmdExport_, 3600, 1150, 975, 255, moved, 0);

    connect(cmdBrowse_, &QPushButton::clicked, this, &ExportDialog::Browse);
    connect(cmdExport_, &QPushButton::clicked, this, &ExportDialog::Export);
    connect(cmdCancel_, &QPushButton::clicked, this, &ExportDialog::Cancel);
}

ExportDialog::~ExportDialog() {
    job_.RequestStop();
    job_ = BackgroundJob();
}

bool ExportDialog::Running() const {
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
    const bool all = scope_ == ExportScope::AllSongs;
    if (!all && !context_.selectedRow) {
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
        songs.push_back(context_.rows.at(*context_.selectedRow));
    }
    // Copies written into the iPod's music folders would show up as new songs.
    const std::string folder = txtPath_->text().toStdString();
    std::set<std::string> roots;
    for (const SongRow& song : songs) {
        if (auto root = IpodRootOfSong(song.Path)) roots.insert(*root);
    }
    for (const std::string& root : roots) {
        if (!CheckExportFolder(folder, root)) {
            context_.messages.Show(
                this, MessageBoxes::Icon::Warning,
                tr("The export folder is on the iPod. Please choose a folder on the computer!"),
                tr("Export Folder on iPod"));
            return;
        }
    }
    context_.setStatus(tr("Status: Exporting Music!"));
    barProgress_->show();
    cmdBrowse_->setEnabled(false);
    cmdExport_->setEnabled(false);
    chkOrganize_->setEnabled(false);
    // Shown again, the same dialog copies one song unless told otherwise.
    if (all) scope_ = ExportScope::SelectedSong;

    songs_ = std::move(songs);
    auto plan = std::make_shared<std::vector<ExportItem>>(
        PlanExport(songs_, folder, chkOrganize_->isChecked()));
    ShowProgress(ExportProgress{0, plan->size(), 0, 0, 0}, 0);
    job_ = BackgroundJob([this, plan](std::stop_token stop) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        Clock::time_point shown = start - std::chrono::seconds(1);
        auto progress = [&](const ExportProgress& p) {
            // Ten redraws a second are smooth; more would flood the window's queue.
            const Clock::time_point now = Clock::now();
            if (now - shown < std::chrono::milliseconds(100) && p.filesDone != p.filesTotal) return;
            shown = now;
            const double seconds = std::chrono::duration<double>(now - start).count();
            QMetaObject::invokeMethod(
                this, [this, p, seconds] { ShowProgress(p, seconds); }, Qt::QueuedConnection);
        };
        auto result = std::make_shared<ExportResult>(RunExport(*plan, progress, stop));
        QMetaObject::invokeMethod(
            this, [this, result] { Finish(*result); }, Qt::QueuedConnection);
    });
}

void ExportDialog::ShowProgress(const ExportProgress& p, double seconds) {
    const std::size_t total = std::max<std::size_t>(p.filesTotal, 1);
    barProgress_->setValue(
        p.bytesTotal ? static_cast<int>(1000 * std::min(p.bytesDone, p.bytesTotal) / p.bytesTotal)
                     : static_cast<int>(1000 * p.filesDone / total));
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
        const int s = static_cast<int>(*left + 0.5);
        text = tr("%1 (%2:%3 left)").arg(text).arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
    }
    lblProgress_->setText(
        lblProgress_->fontMetrics().elidedText(text, Qt::ElideMiddle, lblProgress_->width()));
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
    if (cmdCancel_->isEnabled()) Cancel();
}

void ExportDialog::closeEvent(QCloseEvent* event) {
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
        QString text = tr("%1 of %2 songs could not be exported:")
                           .arg(result.failed.size())
                           .arg(result.failed.size() + result.copied);
        const std::size_t shown = std::min<std::size_t>(result.failed.size(), 5);
        for (std::size_t i = 0; i < shown; ++i) {
            text += "\n" + QString::fromStdString(result.failed[i].source) + ": " +
                    QString::fromStdString(Describe(result.failed[i].error));
        }
        if (result.failed.size() > shown)
            text += "\n" + tr("and %1 more.").arg(result.failed.size() - shown);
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
