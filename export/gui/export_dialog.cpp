#include "export/gui/export_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <algorithm>
#include <memory>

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
    cmdCancel_->setAutoDefault(false);
    cmdExport_ = new QPushButton(tr("Export"), this);
    cmdExport_->setObjectName("cmdExport");
    cmdExport_->setAutoDefault(false);

    // The dialog is laid out in twips, 4680 wide. Where the desktop's font needs
    // more room for the check box's caption, the dialog grows wider and the
    // buttons on the right keep their distance from its right edge.
    const int organizeWidth = std::max(Twips(this, 2775), chkOrganize_->sizeHint().width());
    const int width = std::max(Twips(this, 4680), Twips(this, 120 + 120 + 1080) + organizeWidth);
    const int moved = width - Twips(this, 4680);
    setFixedSize(width, Twips(this, 1440));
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
    context_.setStatus(tr("Status: Exporting Music!"));
    cmdBrowse_->setEnabled(false);
    cmdExport_->setEnabled(false);
    chkOrganize_->setEnabled(false);

    std::vector<SongRow> songs;
    if (all) {
        // Shown again, the same dialog copies one song unless told otherwise.
        scope_ = ExportScope::SelectedSong;
        songs = context_.rows;
    } else {
        songs.push_back(context_.rows.at(*context_.selectedRow));
    }
    auto plan = std::make_shared<std::vector<ExportItem>>(
        PlanExport(songs, txtPath_->text().toStdString(), chkOrganize_->isChecked()));
    job_ = BackgroundJob([this, plan](std::stop_token stop) {
        auto result = std::make_shared<ExportResult>(RunExport(*plan, {}, stop));
        QMetaObject::invokeMethod(
            this, [this, result] { Finish(*result); }, Qt::QueuedConnection);
    });
}

void ExportDialog::Cancel() {
    if (!Running()) {
        closing_ = true;
        QDialog::reject();
        return;
    }
    // A copy under way always finishes; the export stops before the next one.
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
