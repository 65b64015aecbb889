/*
 * Lets the user write the iPod's listening history into a folder as a scrobbler log, as
 * ListenBrainz listens or as an iTunes library XML. The constructor builds the form and wires
 * every input to Follow, which keeps the controls and the shown file name in step with the chosen
 * format and folder. Write hands the format, the target path and, for the XML, the copies'
 * location to a WindowCall job. That job builds the history with MakeHistory and saves it with
 * WriteFileAtomically off the window's thread, and its Written result is put in lblResult_. The
 * last folder used is kept in the program's settings under kLastFolderKey.
 */
#include "gui/export/history_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>
#include <optional>
#include <string>

#include "export/atomic_file.h"
#include "gui/app_info.h"
#include "gui/export/export_dialog.h"
#include "library/load.h"

namespace tavrin {

namespace {

// What a write gave: the file made, or why not; nothing when it was dropped.
struct Written {
    // Set only once the file has been built and saved. With it empty, failure says why; an empty
    // failure as well means MakeHistory gave nothing because the write was stopped.
    std::optional<HistoryFile> file;
    QString failure;
};

}  // namespace

HistoryDialog::HistoryDialog(std::shared_ptr<const LoadedLibrary> library,
                             std::vector<SongRow> rows, FolderPicker& picker, QWidget* owner)
    : QDialog(owner), library_(std::move(library)), rows_(std::move(rows)), picker_(picker) {
    setObjectName("frmHistory");
    setWindowTitle(tr("Export Listening History"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        tr("The iPod forgets its plays since the last sync when it is next synced. Keep them:"),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    optScrobbler_ =
        new QRadioButton(tr("Plays since the last sync, for a scrobbler (.scrobbler.log)"), this);
    optScrobbler_->setObjectName("optScrobbler");
    optListenBrainz_ =
        new QRadioButton(tr("Plays since the last sync, for ListenBrainz (JSON listens)"), this);
    optListenBrainz_->setObjectName("optListenBrainz");
    optItunesXml_ = new QRadioButton(
        tr("Every song with its play count, rating and playlists (iTunes library XML)"), this);
    optItunesXml_->setObjectName("optItunesXml");
    optScrobbler_->setChecked(true);
    // Each switch of format toggles two buttons, so Follow runs once for the one turned off and
    // once for the one turned on. It only reads the form, so running twice does no harm.
    for (QRadioButton* option : {optScrobbler_, optListenBrainz_, optItunesXml_}) {
        layout->addWidget(option);
        connect(option, &QRadioButton::toggled, this, &HistoryDialog::Follow);
    }

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Folder:"), this), 0, 0);
    txtFolder_ = new QLineEdit(this);
    txtFolder_->setObjectName("txtHistoryFolder");
    // Opens on the folder of the last Write, whatever came of that write.
    txtFolder_->setText(QSettings().value(kLastFolderKey).toString());
    grid->addWidget(txtFolder_, 0, 1);
    auto* browse = new QPushButton(tr("Browse"), this);
    browse->setObjectName("cmdBrowse");
    browse->setAutoDefault(false);
    grid->addWidget(browse, 0, 2);
    lblFile_ = new QLabel(this);
    lblFile_->setObjectName("lblFile");
    lblFile_->setWordWrap(true);
    // Spans all three columns under the folder row; column 1, with the text boxes, takes the spare
    // width.
    grid->addWidget(lblFile_, 1, 0, 1, 3);
    chkCopies_ = new QCheckBox(tr("Locations at the copies in:"), this);
    chkCopies_->setObjectName("chkCopies");
    grid->addWidget(chkCopies_, 2, 0, 1, 3);
    txtCopies_ = new QLineEdit(this);
    txtCopies_->setObjectName("txtCopiesFolder");
    // The copies are most likely where the last export put them.
    txtCopies_->setText(QSettings().value(ExportDialog::kLastFolderKey).toString());
    grid->addWidget(txtCopies_, 3, 1, 1, 2);
    chkOrganized_ = new QCheckBox(tr("Copied into Artist/Album folders"), this);
    chkOrganized_->setObjectName("chkOrganized");
    grid->addWidget(chkOrganized_, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    lblResult_ = new QLabel(this);
    lblResult_->setObjectName("lblResult");
    lblResult_->setWordWrap(true);
    layout->addWidget(lblResult_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdWrite_ = new QPushButton(tr("Write"), this);
    cmdWrite_->setObjectName("cmdWrite");
    cmdWrite_->setDefault(true);
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName("cmdClose");
    close->setAutoDefault(false);
    buttons->addWidget(cmdWrite_);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = picker_.ChooseFolder(this, tr("Export Listening History"));
        if (!folder.isEmpty()) txtFolder_->setText(folder);
    });
    connect(txtFolder_, &QLineEdit::textChanged, this, &HistoryDialog::Follow);
    connect(chkCopies_, &QCheckBox::toggled, this, &HistoryDialog::Follow);
    connect(cmdWrite_, &QPushButton::clicked, this, &HistoryDialog::Write);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    Follow();
}

HistoryFormat HistoryDialog::Format() const {
    if (optListenBrainz_->isChecked()) return HistoryFormat::ListenBrainz;
    if (optItunesXml_->isChecked()) return HistoryFormat::ItunesXml;
    return HistoryFormat::Scrobbler;
}

void HistoryDialog::Follow() {
    // The copies' options matter only to the iTunes XML. The copies' folder and layout are live
    // only while the check box is ticked as well.
    const bool library = Format() == HistoryFormat::ItunesXml;
    chkCopies_->setEnabled(library);
    txtCopies_->setEnabled(library && chkCopies_->isChecked());
    chkOrganized_->setEnabled(library && chkCopies_->isChecked());
    const QString folder = txtFolder_->text().trimmed();
    // With no folder typed, the name is shown under ".", so the label still names the file the
    // chosen format writes.
    lblFile_->setText(tr("Writes %1")
                          .arg(QDir::toNativeSeparators(
                              QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
                                  .filePath(QString::fromUtf8(HistoryFileName(Format()))))));
    // A relative folder would resolve against the program's working folder, so Write waits for an
    // absolute path.
    cmdWrite_->setEnabled(!folder.isEmpty() && QDir(folder).isAbsolute());
}

void HistoryDialog::Write() {
    const QString folder = txtFolder_->text().trimmed();
    if (folder.isEmpty() || !library_) return;
    // Remembered before the job starts, so a failed or stopped write still keeps the folder for
    // next time.
    QSettings().setValue(kLastFolderKey, folder);
    HistoryRequest request;
    request.format = Format();
    request.client = (AppName() + " " + AppVersion()).toStdString();
    // The song rows travel with the request only when the copies' folder is both wanted and given.
    // Otherwise request keeps its defaults.
    if (request.format == HistoryFormat::ItunesXml && chkCopies_->isChecked() &&
        !txtCopies_->text().trimmed().isEmpty()) {
        request.exportFolder = txtCopies_->text().trimmed().toStdString();
        request.organize = chkOrganized_->isChecked();
        request.rows = rows_;
    }
    // The path is fixed here, on the window's thread, from the folder and format at the moment of
    // the click. Later edits to the form do not change where this write goes.
    const std::string path =
        QDir(folder).filePath(QString::fromUtf8(HistoryFileName(request.format))).toStdString();
    // Disabled until the result comes back, so a second Write cannot start while this one runs.
    cmdWrite_->setEnabled(false);
    lblResult_->setText(tr("Reading the iPod's database..."));
    // The database may be on its way from a slow disk: the window never waits.
    writing_.Start(
        this,
        [library = library_, request = std::move(request), path](std::stop_token stop, CallPulse&) {
            Written written;
            // nullopt means the job was stopped: Written is returned empty, and the window shows
            // Stopped.
            std::optional<Result<HistoryFile>> made = MakeHistory(*library, request, stop);
            if (!made) return written;
            if (!*made) {
                written.failure = QString::fromStdString(Describe(made->error()));
                return written;
            }
            // Only a history built in full reaches the disk. A failed save is reported the same
            // way as a failed build.
            if (Status saved = WriteFileAtomically(path, (**made).text); !saved) {
                written.failure = QString::fromStdString(Describe(saved.error()));
                return written;
            }
            written.file = std::move(**made);
            return written;
        },
        [this, path, format = request.format](const Written& written) {
            cmdWrite_->setEnabled(true);
            const QString where = QDir::toNativeSeparators(QString::fromStdString(path));
            if (!written.file) {
                lblResult_->setText(written.failure.isEmpty()
                                        ? tr("Stopped.")
                                        : tr("Nothing was written: %1").arg(written.failure));
                return;
            }
            const HistoryFile& file = *written.file;
            // Singular and plural are chosen by count, e.g. 1 play but 3 plays.
            const QString songs = file.songs == 1 ? tr("1 song") : tr("%1 songs").arg(file.songs);
            const QString plays = file.plays == 1 ? tr("1 play") : tr("%1 plays").arg(file.plays);
            // The XML holds every song rather than plays, so it reports songs only. The other
            // formats report the plays and the songs they came from, e.g. "Wrote 12 plays of 5
            // songs to" the path.
            lblResult_->setText(format == HistoryFormat::ItunesXml
                                    ? tr("Wrote %1 to %2.").arg(songs, where)
                                    : tr("Wrote %1 of %2 to %3.").arg(plays, songs, where));
        });
}

}  // namespace tavrin
