/*
 * Runs the modal export dialog. It gathers a destination folder, a naming template and copy
 * options, and shows a live song count and size computed by a background preview. It then runs the
 * copy itself as a BackgroundJob while the window shows progress. Typing, toggling or editing the
 * template restarts a 150 ms single-shot timer whose timeout starts a preview, and a generation
 * counter discards any preview overtaken by a newer one. Export checks the input, disables
 * everything but Cancel, and hands ExportSongs settings whose callbacks post progress, copied
 * songs and overwrite questions back to the window's thread. When the job ends, Finish runs there,
 * picks one of several reports, emits ExportEnded and accepts the dialog.
 */
#include "gui/export/export_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "base/time_left.h"
#include "base/utf8_path.h"
#include "library/export_jobs.h"
#include "library/export_summary.h"

namespace tavrin {

// Builds the widgets in tab order, restores the last folder and template from QSettings, lays them
// out, then connects the signals. The calls at the end set the example line and the Export button
// from the restored values and queue a first preview. The window flags keep a title bar but
// customise away the default frame buttons, so closing goes through closeEvent and reject below.
ExportDialog::ExportDialog(ExportContext context, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      context_(std::move(context)) {
    setObjectName("frmExport");
    setModal(true);
    lblPath_ = new QLabel(tr("Export folder:"), this);
    lblPath_->setObjectName("lblPath");
    txtPath_ = new QLineEdit(this);
    txtPath_->setObjectName("txtPath");
    lblPath_->setBuddy(txtPath_);
    // The last export's folder, if the program kept one.
    txtPath_->setText(QSettings().value(kLastFolderKey).toString());
    cmdBrowse_ = new QPushButton(tr("Browse"), this);
    cmdBrowse_->setObjectName("cmdBrowse");
    cmdBrowse_->setDefault(true);
    chkOrganize_ = new QCheckBox(tr("Organize songs by Artists and Album folders"), this);
    chkOrganize_->setObjectName("chkOrganize");
    chkCopyOnce_ = new QCheckBox(tr("Copy songs of identical content only once"), this);
    chkCopyOnce_->setObjectName("chkCopyOnce");
    // Copy-once starts checked; the other four option boxes start unchecked, so a fresh dialog
    // keeps no ratings, adds no art and fills only untitled copies.
    chkCopyOnce_->setChecked(true);
    chkKeepStats_ = new QCheckBox(tr("Keep ratings and play counts in the copies"), this);
    chkKeepStats_->setObjectName("chkKeepStats");
    chkAlbumArt_ = new QCheckBox(
        tr("Add album art: cover.jpg in album folders, the iPod's art in songs"), this);
    chkAlbumArt_->setObjectName("chkAlbumArt");
    // Unchecked, only the copies of songs whose files carry no title get the
    // iPod's names.
    chkFillTags_ =
        new QCheckBox(tr("Write the iPod's names into every copy that lacks some"), this);
    chkFillTags_->setObjectName("chkFillTags");
    lblNameTemplate_ = new QLabel(tr("File names:"), this);
    lblNameTemplate_->setObjectName("lblNameTemplate");
    cboNameTemplate_ = new QComboBox(this);
    cboNameTemplate_->setObjectName("cboNameTemplate");
    // Editable so any template can be typed; NoInsert stops a typed template from being added to
    // the preset list when Enter is pressed.
    cboNameTemplate_->setEditable(true);
    cboNameTemplate_->setInsertPolicy(QComboBox::NoInsert);
    // Empty: the names of old, flat or (with the box above) organized.
    for (std::string_view preset : {std::string_view(), NameTemplate::kFlat,
                                    NameTemplate::kOrganized, NameTemplate::kAlbumArtist})
        cboNameTemplate_->addItem(
            QString::fromUtf8(preset.data(), static_cast<int>(preset.size())));
    cboNameTemplate_->lineEdit()->setPlaceholderText(
        tr("Track Title, in Artist/Album folders when organized"));
    cboNameTemplate_->setToolTip(
        tr("%title %artist %albumartist %album %track %disc %year %genre %composer; "
           "/ makes folders; {...} is left out when a token in it is empty"));
    // On an editable box this sets the edit text, so a saved template that matches no preset is
    // restored exactly as typed, and an empty saved value shows the empty preset.
    cboNameTemplate_->setCurrentText(QSettings().value(kNameTemplateKey).toString());
    lblNameTemplate_->setBuddy(cboNameTemplate_);
    lblNameExample_ = new QLabel(this);
    lblNameExample_->setObjectName("lblNameExample");
    // Created here to take their place in the tab order.
    lblPlaylistPath_ = new QLabel(tr("Playlist folder (the export folder if empty):"), this);
    lblPlaylistPath_->setObjectName("lblPlaylistPath");
    txtPlaylistPath_ = new QLineEdit(this);
    txtPlaylistPath_->setObjectName("txtPlaylistPath");
    // Read-only: this folder is set only through its Browse button, and Export treats an empty box
    // as the export folder itself.
    txtPlaylistPath_->setReadOnly(true);
    cmdBrowsePlaylists_ = new QPushButton(tr("Browse"), this);
    cmdBrowsePlaylists_->setObjectName("cmdBrowsePlaylists");
    cmdBrowsePlaylists_->setAutoDefault(true);
    lblLeftOut_ = new QLabel(this);
    lblLeftOut_->setObjectName("lblLeftOut");
    lblLeftOut_->setWordWrap(true);
    cmdIncludeAll_ = new QPushButton(tr("Include Them"), this);
    cmdIncludeAll_->setObjectName("cmdIncludeAll");
    cmdIncludeAll_->setAutoDefault(true);
    lblPreview_ = new QLabel(this);
    lblPreview_->setObjectName("lblPreview");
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
    // Per-mille steps: ShowProgress scales bytes or files done to 0..1000, which is finer than
    // whole percents on a wide bar.
    barProgress_->setRange(0, 1000);
    barProgress_->setValue(0);
    barProgress_->setTextVisible(false);
    // An empty bar before any export reads as a second text box.
    barProgress_->hide();
    // Lays out for whatever scope_ holds now; SetScope lays out again when the owner chooses the
    // scope.
    Layout();

    connect(cmdBrowse_, &QPushButton::clicked, this, &ExportDialog::Browse);
    // A cancelled picker returns nothing and empties this box, which Export then reads as "use the
    // export folder".
    connect(cmdBrowsePlaylists_, &QPushButton::clicked, this, [this] {
        txtPlaylistPath_->setText(context_.picker.ChooseFolder(this, tr("Browse Playlist Folder")));
    });
    connect(cmdExport_, &QPushButton::clicked, this, &ExportDialog::Export);
    // The callback is optional. Afterwards the left-out count is measured again, which also lays
    // the dialog out again, and a new preview is queued because the song list may now be longer.
    connect(cmdIncludeAll_, &QPushButton::clicked, this, [this] {
        if (context_.includeSongsWithoutId3Titles) context_.includeSongsWithoutId3Titles();
        ShowLeftOut();
        SchedulePreview();
    });
    // The preview follows the typing, once it pauses.
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    // 150 ms after the last change; every start() restarts the countdown, so steady typing
    // produces a single preview once it pauses.
    previewTimer_->setInterval(150);
    connect(previewTimer_, &QTimer::timeout, this, &ExportDialog::StartPreview);
    connect(txtPath_, &QLineEdit::textChanged, this, [this] {
        // While an export runs, Export stays disabled whatever is typed; otherwise it only needs a
        // non-blank path, and Export itself refuses relative ones.
        if (!Running()) cmdExport_->setEnabled(!txtPath_->text().trimmed().isEmpty());
        SchedulePreview();
    });
    connect(chkOrganize_, &QCheckBox::toggled, this, &ExportDialog::SchedulePreview);
    // Organize changes the example's folders when no template is set, so the example line follows
    // the box.
    connect(chkOrganize_, &QCheckBox::toggled, this, &ExportDialog::ShowNameExample);
    // Each edit parses the template again: the example line shows the result or the parse error,
    // and ShowNameExample also enables or disables Organize.
    connect(cboNameTemplate_, &QComboBox::currentTextChanged, this, [this] {
        ShowNameExample();
        SchedulePreview();
    });
    ShowNameExample();
    // Same rule as the textChanged handler, applied once to the restored folder because setText
    // ran before that connection existed.
    cmdExport_->setEnabled(!txtPath_->text().trimmed().isEmpty());
    SchedulePreview();
    connect(cmdCancel_, &QPushButton::clicked, this, &ExportDialog::Cancel);
}

// Places every widget by hand. Geometry is given in twips and converted by Twips, and y keeps a
// running offset in twips as rows are stacked from top to bottom. Only the rows the scope needs
// are shown, and the dialog's size is fixed to what they take. It runs again whenever scope_ or
// leftOut_ changes.
void ExportDialog::Layout() {
    const bool playlists = scope_ == ExportScope::Playlists;
    // The left-out row exists only for a whole-list export that actually misses songs.
    const bool leftOut = scope_ == ExportScope::AllSongs && leftOut_ > 0;
    setWindowTitle(playlists ? tr("Export Playlists") : tr("Export Songs"));
    for (QWidget* w :
         {static_cast<QWidget*>(lblPlaylistPath_), static_cast<QWidget*>(txtPlaylistPath_),
          static_cast<QWidget*>(cmdBrowsePlaylists_)})
        w->setVisible(playlists);
    lblLeftOut_->setVisible(leftOut);
    // The Include button also needs the callback to exist; without it only the explanatory label
    // shows.
    cmdIncludeAll_->setVisible(leftOut && context_.includeSongsWithoutId3Titles != nullptr);
    lblPreview_->setVisible(!playlists);
    // The dialog is laid out in twips, 4680 wide. Where the desktop's font needs
    // more room for the check boxes' captions, the dialog grows wider and the
    // buttons on the right keep their distance from its right edge. Each row
    // shown pushes the ones below it down.
    const int organizeWidth = std::max({Twips(this, 2775), chkOrganize_->sizeHint().width(),
                                        chkCopyOnce_->sizeHint().width() - Twips(this, 1080),
                                        chkKeepStats_->sizeHint().width() - Twips(this, 1080),
                                        chkAlbumArt_->sizeHint().width() - Twips(this, 1080),
                                        chkFillTags_->sizeHint().width() - Twips(this, 1080)});
    // The four lower boxes share Organize's left edge but may reach into the 1080-twip column
    // Browse occupies, hence the subtraction. Example with 15 twips per pixel: if Organize needs
    // 260 px, organizeWidth is 260, width is 88 + 260 = 348 px against the base 312 px, so moved
    // is 36.
    const int width = std::max(Twips(this, 4680), Twips(this, 120 + 120 + 1080) + organizeWidth);
    const int moved = width - Twips(this, 4680);
    // Converts twip geometry and then adds pixels: shift moves the right-hand buttons along by
    // moved, and grow widens the text boxes by the same amount, so both follow the dialog's right
    // edge.
    auto place = [this](QWidget* w, int left, int top, int widthTwips, int heightTwips, int shift,
                        int grow) {
        w->setGeometry(Twips(this, left) + shift, Twips(this, top), Twips(this, widthTwips) + grow,
                       Twips(this, heightTwips));
    };
    const int textHeight = lblPath_->fontMetrics().height();
    // Full width less a 120-twip margin on each side; this is the pattern for every full-width row
    // below.
    lblPath_->setGeometry(Twips(this, 120), Twips(this, 120), width - Twips(this, 240), textHeight);
    const int top = 120 + 240;  // below the label
    place(txtPath_, 120, top, 4455, 285, 0, moved);
    place(cmdBrowse_, 3600, top + 360, 975, 255, moved, 0);
    chkOrganize_->setGeometry(Twips(this, 120), Twips(this, top + 480), organizeWidth,
                              Twips(this, 375));
    chkCopyOnce_->setGeometry(Twips(this, 120), Twips(this, top + 855), width - Twips(this, 240),
                              std::max(Twips(this, 255), chkCopyOnce_->sizeHint().height()));
    // Rows are 375 twips apart; each check box is at least 255 twips tall, or taller if the
    // style's size hint asks for it.
    int y = top + 855 + 375;
    for (QCheckBox* box : {chkKeepStats_, chkAlbumArt_, chkFillTags_}) {
        box->setGeometry(Twips(this, 120), Twips(this, y), width - Twips(this, 240),
                         std::max(Twips(this, 255), box->sizeHint().height()));
        y += 375;
    }
    // The label is at least 960 twips wide, or as wide as its translated caption.
    const int nameLabel = std::max(Twips(this, 960), lblNameTemplate_->sizeHint().width());
    lblNameTemplate_->setGeometry(Twips(this, 120), Twips(this, y + 30), nameLabel, textHeight);
    // The combo starts 60 twips after the label and ends at the right margin: width minus 120 + 60
    // + 120 twips minus the label, which is the width - 300 - nameLabel here.
    cboNameTemplate_->setGeometry(
        Twips(this, 120) + nameLabel + Twips(this, 60), Twips(this, y),
        width - Twips(this, 300) - nameLabel,
        std::max(Twips(this, 285), cboNameTemplate_->sizeHint().height()));
    y += 375;
    lblNameExample_->setGeometry(Twips(this, 120), Twips(this, y), width - Twips(this, 240),
                                 textHeight);
    y += 300;
    // The playlist row takes 660 twips: the label, then the read-only box and its Browse button
    // 290 and 305 twips lower.
    if (playlists) {
        lblPlaylistPath_->setGeometry(Twips(this, 120), Twips(this, y), width - Twips(this, 240),
                                      lblPlaylistPath_->fontMetrics().height());
        place(txtPlaylistPath_, 120, y + 290, 3360, 285, 0, moved);
        place(cmdBrowsePlaylists_, 3600, y + 305, 975, 255, moved, 0);
        y += 660;
    }
    // The wrapped label takes the width the Include button leaves. Its pixel height is converted
    // back to twips because y is kept in twips: 40 px at 96 dpi adds 600 twips, plus a 75-twip
    // gap.
    if (leftOut) {
        const int buttonWidth = std::max(Twips(this, 975), cmdIncludeAll_->sizeHint().width());
        const int labelWidth = width - Twips(this, 360) - buttonWidth;
        const int labelHeight = std::max(Twips(this, 255), lblLeftOut_->heightForWidth(labelWidth));
        lblLeftOut_->setGeometry(Twips(this, 120), Twips(this, y), labelWidth, labelHeight);
        cmdIncludeAll_->setGeometry(width - Twips(this, 120) - buttonWidth, Twips(this, y),
                                    buttonWidth, Twips(this, 255));
        y += static_cast<int>(1440.0 * labelHeight / logicalDpiY()) + 75;
    }
    if (!playlists) {
        lblPreview_->setGeometry(Twips(this, 120), Twips(this, y), width - Twips(this, 240),
                                 textHeight);
        y += 300;
    }
    // A 75-twip gap separates the content from Cancel and Export. Export follows the right edge by
    // moved.
    y += 75;
    place(cmdCancel_, 120, y, 975, 255, 0, 0);
    place(cmdExport_, 3600, y, 975, 255, moved, 0);
    // The progress rows go below the buttons, as tall as the font and the
    // style make them.
    const int labelTop = Twips(this, y + 290);
    const int labelHeight = lblProgress_->fontMetrics().height();
    const int barTop = labelTop + labelHeight + Twips(this, 60);
    const int barHeight = barProgress_->sizeHint().height();
    lblProgress_->setGeometry(Twips(this, 120), labelTop, width - Twips(this, 240), labelHeight);
    barProgress_->setGeometry(Twips(this, 120), barTop, width - Twips(this, 240), barHeight);
    // A fixed size means the user cannot resize the dialog, and each Layout call resizes it to the
    // rows now shown, including the bar even while it is hidden.
    setFixedSize(width, barTop + barHeight + Twips(this, 120));
}

// Called by the owner to choose what is exported. For AllSongs, ShowLeftOut counts the left-out
// songs before laying out, so the row appears with its text. The example line and preview are
// redone because SongsInScope depends on the scope.
void ExportDialog::SetScope(ExportScope scope) {
    scope_ = scope;
    ShowNameExample();
    if (scope_ == ExportScope::AllSongs)
        ShowLeftOut();  // lays out
    else
        Layout();
    SchedulePreview();
}

// The stop request comes before job_ is replaced, so a job waiting in AskExisting is woken by its
// stop callback instead of waiting for an answer that will not come.
ExportDialog::~ExportDialog() {
    preview_.Drop();
    job_.RequestStop();
    job_ = BackgroundJob();
}

// For AllSongs and Playlists, every listed row is returned. For a selection, only indices inside
// rows are kept, so a selected index past the end is skipped.
std::vector<SongRow> ExportDialog::SongsInScope() const {
    if (scope_ != ExportScope::SelectedSong) return context_.rows;
    std::vector<SongRow> songs;
    for (std::size_t row : context_.selectedRows) {
        if (row < context_.rows.size()) songs.push_back(context_.rows[row]);
    }
    return songs;
}

// Compares the count library->Shown(true) returns with the rows in the list, clamped at zero so
// the unsigned subtraction cannot wrap: 120 against 100 rows gives 20, and 90 against 100 gives 0.
std::size_t ExportDialog::SongsLeftOut() const {
    if (!context_.library) return 0;
    const std::size_t all = context_.library->Shown(true).rows.size();
    return all > context_.rows.size() ? all - context_.rows.size() : 0;
}

// The label text is set only when songs are left out; at zero, Layout hides the label, so its old
// text never shows.
void ExportDialog::ShowLeftOut() {
    leftOut_ = SongsLeftOut();
    if (leftOut_ > 0) {
        lblLeftOut_->setText(tr("%1 songs; %2 more without ID3 titles are not in the list")
                                 .arg(static_cast<qulonglong>(context_.rows.size()))
                                 .arg(static_cast<qulonglong>(leftOut_)));
    }
    Layout();
}

// Playlists have no preview row, and a running export freezes the options, so neither queues a
// preview.
void ExportDialog::SchedulePreview() {
    if (scope_ == ExportScope::Playlists || Running()) return;
    previewTimer_->start();
}

void ExportDialog::StartPreview() {
    // The generation is taken before the job starts, so ShowPreview can tell this request's result
    // from one overtaken by a later call.
    const unsigned generation = ++previewGeneration_;
    const QString typed = txtPath_->text().trimmed();
    // Only an absolute folder is measured against; an empty or relative path gives a preview
    // without the "already there" count.
    const bool withFolder = !typed.isEmpty() && QDir(typed).isAbsolute();
    // A 20,000-song library takes a moment to measure: it is done away from
    // the window, and a newer preview replaces one under way.
    preview_.Start(
        this,
        [songs = SongsInScope(), folder = withFolder ? typed.toStdString() : std::string(),
         organize = chkOrganize_->isChecked(),
         names =
             [this] {
                 // This lambda is called at once, inside the capture list, so the combo box is
                 // read on the window's thread. A template that fails to parse previews like an
                 // empty one; its error shows on the example line instead.
                 Result<std::shared_ptr<const NameTemplate>> n = Names();
                 return n ? *n : std::shared_ptr<const NameTemplate>();
             }()](std::stop_token stop, CallPulse&) {
            // Everything the job uses was copied into the capture, so no widget is touched away
            // from the window's thread; the stop token lets PreviewExport end early.
            return PreviewExport(songs, folder, organize, stop, names);
        },
        [this, withFolder, generation](const ExportPreview& preview) {
            // The generation and withFolder travel with the result, because the boxes may have
            // changed by the time it arrives.
            ShowPreview(preview, withFolder, generation);
        });
}

namespace {

// Decimal megabytes with one decimal: 1,234,567 bytes gives "1.2".
QString Megabytes(std::uint64_t bytes) {
    return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1);
}

}  // namespace

// Drops a result whose generation is not the latest, or one that arrives once an export has
// started, so the label only ever shows the newest measurement. PreviewShown is emitted only after
// the text is set.
void ExportDialog::ShowPreview(const ExportPreview& preview, bool withFolder, unsigned generation) {
    if (generation != previewGeneration_ || Running()) return;
    QString text = preview.songs == 1 ? tr("1 song, %1 MB").arg(Megabytes(preview.bytes))
                                      : tr("%1 songs, %2 MB")
                                            .arg(static_cast<qulonglong>(preview.songs))
                                            .arg(Megabytes(preview.bytes));
    // The "already there" count only means something when a real folder was measured.
    if (withFolder)
        text += tr("; %1 already there.").arg(static_cast<qulonglong>(preview.alreadyThere));
    else
        text += ".";
    lblPreview_->setText(text);
    emit PreviewShown();
}

// Returns true only when the path is a folder, either existing already or made here after the user
// agrees. The error_code overloads keep filesystem failures from throwing: a failed check simply
// falls through to the next one, and create_directories makes any missing parent folders too.
bool ExportDialog::FolderReady(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path path = PathFromUtf8(folder);
    if (std::filesystem::is_directory(path, ec)) return true;
    const QString shown = QString::fromStdString(folder);
    if (std::filesystem::exists(path, ec)) {
        context_.messages.Show(this, MessageBoxes::Icon::Warning,
                               tr("%1 is a file, not a folder. Please choose a folder!").arg(shown),
                               tr("No Export Path"));
        return false;
    }
    if (!context_.messages.AskYesNo(this, MessageBoxes::Icon::Information,
                                    tr("The folder %1 does not exist yet. Make it?").arg(shown),
                                    tr("Make Folder")))
        return false;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        context_.messages.Show(this, MessageBoxes::Icon::Warning,
                               tr("The folder %1 could not be made: %2")
                                   .arg(shown, QString::fromStdString(ec.message())),
                               tr("Make Folder"));
        return false;
    }
    return true;
}

// An injected question provider wins; otherwise one QtExportQuestions is made on first need and
// kept for later calls.
ExportQuestions& ExportDialog::Questions() {
    if (context_.questions) return *context_.questions;
    if (!ownQuestions_) ownQuestions_ = std::make_unique<QtExportQuestions>();
    return *ownQuestions_;
}

// Called by ExportSongs through settings.ask, normally on the job's thread. It posts the question
// to the window's thread and blocks until an answer arrives or the job is told to stop.
ExistingAnswer ExportDialog::AskExisting(const ExportItem& item, const std::stop_token& stop) {
    const QString file = QString::fromStdString(item.destination);
    // Where no thread was to be had the job runs on the window's own.
    if (QThread::currentThread() == thread()) return Questions().AskExisting(this, file);
    // Held by shared_ptr so the queued lambda can still write its answer safely after this
    // function has returned on a stop.
    struct Asked {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<ExistingAnswer> answer;  // under mutex
    };
    auto asked = std::make_shared<Asked>();
    QMetaObject::invokeMethod(
        this,
        [this, asked, file] {
            const ExistingAnswer answer = Questions().AskExisting(this, file);
            // The answer is written and announced under the mutex, so the waiting thread sees it
            // as soon as it wakes.
            std::lock_guard lock(asked->mutex);
            asked->answer = answer;
            asked->changed.notify_all();
        },
        Qt::QueuedConnection);
    // A dialog closing under the question stops the job rather than leave it waiting.
    std::stop_callback wake(stop, [asked] {
        // Locking before notifying keeps the wake from slipping in between the waiter's check of
        // stop_requested and its going to sleep.
        std::lock_guard lock(asked->mutex);
        asked->changed.notify_all();
    });
    std::unique_lock lock(asked->mutex);
    // Wakes on an answer or a stop; spurious wake-ups re-check the predicate.
    asked->changed.wait(lock, [&] { return asked->answer || stop.stop_requested(); });
    if (asked->answer) return *asked->answer;
    // A stop with no answer yet skips this item, with the second field set, and the job receives
    // that in place of a reply.
    return {ExistingPolicy::Skip, true};
}

bool ExportDialog::Running() const {
    return running_;
}

// Blank text is a success holding a null pointer, which later code takes as the built-in naming. A
// parse failure is returned as the error. Otherwise a shared const template lets the preview and
// export jobs hold the same parsed object.
Result<std::shared_ptr<const NameTemplate>> ExportDialog::Names() const {
    const std::string text = cboNameTemplate_->currentText().trimmed().toStdString();
    if (text.empty()) return std::shared_ptr<const NameTemplate>();
    Result<NameTemplate> parsed = NameTemplate::Parse(text);
    if (!parsed) return parsed.error();
    return std::shared_ptr<const NameTemplate>(
        std::make_shared<const NameTemplate>(std::move(*parsed)));
}

// Organize is enabled only when idle and no template is in use, because a template decides the
// folders itself.
void ExportDialog::ShowNameExample() {
    const Result<std::shared_ptr<const NameTemplate>> names = Names();
    // The template decides the folders; the box above only the names of old.
    chkOrganize_->setEnabled(!Running() && names && !*names);
    if (!names) {
        // The cause alone fits the line; Export says the whole.
        lblNameExample_->setText(
            tr("Not a usable template: %1.").arg(QString::fromStdString(names.error().cause)));
        return;
    }
    const std::vector<SongRow> songs = SongsInScope();
    // An empty scope, such as no selection, leaves the example line blank.
    if (songs.empty()) {
        lblNameExample_->clear();
        return;
    }
    // Only names are made here: nothing of the iPod is read.
    const std::vector<ExportItem> plan =
        PlanExport({songs.front()}, "", chkOrganize_->isChecked(), (*names).get());
    // The plan uses an empty folder, so the destination is relative; native separators show it as
    // the platform writes paths.
    lblNameExample_->setText(
        tr("For example: %1")
            .arg(QDir::toNativeSeparators(QString::fromStdString(plan.front().destination))));
}

void ExportDialog::Browse() {
    // Cancelling the picker empties the box, as choosing nothing.
    txtPath_->setText(context_.picker.ChooseFolder(this, tr("Browse Music Export Folder")));
}

// Checks run in order: path, songs, template, iPod, folder. Each failure shows a message and
// returns with the dialog still editable. Only after all of them pass are the settings saved and
// the job started.
void ExportDialog::Export() {
    const QString typed = txtPath_->text().trimmed();
    // Relative paths are refused here, so every job receives an absolute folder.
    if (typed.isEmpty() || !QDir(typed).isAbsolute()) {
        context_.messages.Show(this, MessageBoxes::Icon::Warning,
                               tr("Please choose an export path!"), tr("No Export Path"));
        return;
    }
    const std::string folder = typed.toStdString();
    const bool playlists = scope_ == ExportScope::Playlists;
    // A playlist export starts from the whole list, like AllSongs.
    const bool all = scope_ == ExportScope::AllSongs || playlists;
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
        for (std::size_t row : context_.selectedRows) songs.push_back(context_.rows.at(row));
    }
    const Result<std::shared_ptr<const NameTemplate>> names = Names();
    if (!names) {
        context_.messages.Show(this, MessageBoxes::Icon::Warning,
                               QString::fromStdString(Describe(names.error())),
                               tr("Name Template"));
        return;
    }
    // The playlist folder is checked against the iPod together with the export folder.
    std::vector<std::string> folders{folder};
    SongExportSettings settings;
    settings.names = *names;
    if (playlists) {
        settings.playlists = true;
        settings.onlyPlaylistSongs = true;
        settings.playlistsFolder =
            txtPlaylistPath_->text().isEmpty() ? folder : txtPlaylistPath_->text().toStdString();
        folders.push_back(settings.playlistsFolder);
    }
    // Both checks come before anything is saved or disabled, so a refusal leaves the dialog as it
    // was; FolderReady may make the folder after asking.
    if (RefusedOnIpod(folders, songs) || !FolderReady(folder)) return;
    QSettings().setValue(kLastFolderKey, typed);
    QSettings().setValue(kNameTemplateKey, cboNameTemplate_->currentText().trimmed());
    StartRunning(playlists ? tr("Status: Exporting Playlists!") : tr("Status: Exporting Music!"));
    // The export of the whole list misses the songs the load could not read.
    if (all && context_.library) settings.unreadable = context_.library->unreadable.size();
    // Finish needs the scope that was exported, and scope_ is changed on the next line.
    finishing_ = scope_;
    // Shown again, the same dialog copies one song unless told otherwise.
    if (scope_ == ExportScope::AllSongs) scope_ = ExportScope::SelectedSong;

    // songs_ names the current song in the progress label. For playlists it starts empty and is
    // filled by the copying callback once the playlists have been read.
    songs_ = playlists ? std::vector<SongRow>{} : songs;
    if (playlists)
        lblProgress_->setText(tr("Reading the iPod's playlists..."));
    else
        ShowProgress(ExportProgress{0, songs_.size(), 0, 0, 0}, 0);
    start_ = std::chrono::steady_clock::now();
    // Set one second back, so the first ReportProgress is past the 100 ms limit and shows at once.
    shown_ = start_ - std::chrono::seconds(1);
    settings.organize = chkOrganize_->isChecked();
    settings.copyDuplicatesOnce = chkCopyOnce_->isChecked();
    settings.keepStats = chkKeepStats_->isChecked();
    settings.albumArt = chkAlbumArt_->isChecked();
    // Unchecked still fills untitled copies, so this dialog never sets Off, and the job reads the
    // database whenever a library is present.
    settings.fillTags = chkFillTags_->isChecked() ? SongExportSettings::FillTags::All
                                                  : SongExportSettings::FillTags::Untitled;
    if (settings.albumArt && context_.library) settings.artwork = context_.library->Artwork();
    // Called from the job's thread; ReportProgress limits how often updates are posted back.
    settings.progress = [this](const ExportProgress& p) { ReportProgress(p); };
    // The copied list is moved into songs_ on the window's thread, where ShowProgress indexes it
    // by p.current.
    if (playlists)
        settings.copying = [this](const std::vector<SongRow>& copied) {
            // The progress label names the songs being copied.
            QMetaObject::invokeMethod(
                this, [this, copied]() mutable { songs_ = std::move(copied); },
                Qt::QueuedConnection);
        };
    // Songs are moved in, while the settings and library pointer are copied, so the job owns all
    // its inputs.
    job_ = BackgroundJob([this, songs = std::move(songs), folder, settings,
                          library = context_.library](std::stop_token stop) mutable {
        // Set inside the job so AskExisting gets this job's own stop token.
        settings.ask = [this, stop](const ExportItem& item) { return AskExisting(item, stop); };
        // The database is read here, away from the window: a read of the iPod
        // may take long.
        if ((settings.playlists || settings.fillTags != SongExportSettings::FillTags::Off) &&
            library) {
            settings.database = &library->Database();
            settings.root = library->root;
        }
        // Kept in a shared_ptr so the queued call below copies a pointer and not the whole result.
        auto exported =
            std::make_shared<SongExport>(ExportSongs(std::move(songs), folder, settings, stop));
        // Finish is queued to the window's thread; the settings are copied along so it can word
        // the summary.
        QMetaObject::invokeMethod(
            this, [this, exported, settings] { Finish(*exported, settings); },
            Qt::QueuedConnection);
    });
}

// Runs on the job's thread. An update less than 100 ms after the last one shown is dropped, unless
// every file is done, so the bar always ends on the final count. Updates at 0, 40 and 90 ms show
// only the first.
void ExportDialog::ReportProgress(const ExportProgress& p) {
    // Ten redraws a second are smooth; more would flood the window's queue.
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ < std::chrono::milliseconds(100) && p.filesDone != p.filesTotal) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    QMetaObject::invokeMethod(
        this, [this, p, seconds] { ShowProgress(p, seconds); }, Qt::QueuedConnection);
}

// CheckExportFolders returning true means no folder lies on the iPod at root; then nothing is
// shown.
bool ExportDialog::RefusedOnIpod(const std::vector<std::string>& folders,
                                 const std::vector<SongRow>& songs) {
    const std::string root = context_.library ? context_.library->root : std::string();
    if (CheckExportFolders(folders, root, songs)) return false;
    context_.messages.Show(
        this, MessageBoxes::Icon::Warning,
        tr("The export folder is on the iPod. Please choose a folder on the computer!"),
        tr("Export Folder on iPod"));
    return true;
}

// Set before anything else, so the preview and textChanged handlers already see an export under
// way.
void ExportDialog::StartRunning(const QString& status) {
    running_ = true;
    context_.setStatus(status);
    barProgress_->show();
    // Only Cancel stays live.
    previewTimer_->stop();
    preview_.Drop();
    for (QWidget* w :
         {static_cast<QWidget*>(cmdBrowse_), static_cast<QWidget*>(cmdExport_),
          static_cast<QWidget*>(chkOrganize_), static_cast<QWidget*>(cmdBrowsePlaylists_),
          static_cast<QWidget*>(txtPath_), static_cast<QWidget*>(chkCopyOnce_),
          static_cast<QWidget*>(chkKeepStats_), static_cast<QWidget*>(chkAlbumArt_),
          static_cast<QWidget*>(cmdIncludeAll_), static_cast<QWidget*>(cboNameTemplate_),
          static_cast<QWidget*>(chkFillTags_)})
        w->setEnabled(false);
}

// Uses bytes when the total is known, else files. The clamp keeps an overshoot at 1000, and a
// total of at least one file avoids dividing by zero. Example: 3 of 8 files, with no byte total,
// gives 375.
void ExportDialog::ShowProgress(const ExportProgress& p, double seconds) {
    const std::size_t total = std::max<std::size_t>(p.filesTotal, 1);
    barProgress_->setValue(
        p.bytesTotal ? static_cast<int>(1000 * std::min(p.bytesDone, p.bytesTotal) / p.bytesTotal)
                     : static_cast<int>(1000 * p.filesDone / total));
    // Falls back to a plain count when p.current has no row in songs_, as for playlists before the
    // copied list arrives.
    if (p.current >= songs_.size()) {
        lblProgress_->setText(tr("Copied %1 of %2 songs.")
                                  .arg(static_cast<qulonglong>(p.filesDone))
                                  .arg(static_cast<qulonglong>(p.filesTotal)));
        return;
    }
    // Songs are copied in the order they lie on the iPod's disk: the count runs
    // on while the song named is any of those left.
    QString text = tr("Copying %1 of %2: %3")
                       .arg(static_cast<qulonglong>(p.filesDone + 1))
                       .arg(static_cast<qulonglong>(p.filesTotal))
                       .arg(QString::fromStdString(songs_[p.current].Title));
    // With no estimate from SecondsLeft, the line shows no time left.
    if (std::optional<double> left = SecondsLeft(p, seconds))
        text = tr("%1 (%2 left)").arg(text, QString::fromStdString(MinutesAndSeconds(*left)));
    // Elided in the middle so both the count and the end of a long title stay visible within the
    // label.
    lblProgress_->setText(
        lblProgress_->fontMetrics().elidedText(text, Qt::ElideMiddle, lblProgress_->width()));
}

// Eight failures give five lines, each with a source and its error, then "and 3 more.".
QString ExportDialog::FailureLines(const ExportResult& result) {
    // A box of thousands of lines helps nobody: the first few, and how many more.
    QString lines;
    const std::size_t shown = std::min<std::size_t>(result.failed.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        lines += "\n" + QString::fromStdString(result.failed[i].source) + ": " +
                 QString::fromStdString(Describe(result.failed[i].error));
    }
    if (result.failed.size() > shown)
        lines += "\n" + tr("and %1 more.").arg(result.failed.size() - shown);
    return lines;
}

// When idle, closing_ lets closeEvent pass and the dialog closes. While running, the button is
// disabled and a stop is requested, and the dialog closes only when Finish runs for the stopped
// job.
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

// Escape and a window close both come here; after Cancel has been pressed during an export its
// button is disabled, so these are ignored until the job ends.
void ExportDialog::reject() {
    if (cmdCancel_->isEnabled()) Cancel();
}

// A close not started by this dialog is ignored and treated as Cancel.
void ExportDialog::closeEvent(QCloseEvent* event) {
    if (closing_) return QDialog::closeEvent(event);
    event->ignore();
    reject();
}

// Picks the first matching case, in order: playlist database unreadable, no playlists, stopped by
// an error, cancelled, a plain export, then a full summary. Every case ends by emitting
// ExportEnded and accepting the dialog.
void ExportDialog::Finish(const SongExport& done, const SongExportSettings& settings) {
    const ExportResult& result = done.result;
    const auto copied = static_cast<qulonglong>(result.copied);
    auto lines = [](const std::vector<std::string>& from) {
        QStringList out;
        for (const std::string& line : from) out << QString::fromStdString(line);
        return out.join("\n");
    };
    const bool playlists = finishing_ == ExportScope::Playlists;
    if (playlists && done.playlists && done.playlists->databaseError) {
        context_.messages.Show(
            this, MessageBoxes::Icon::Warning,
            tr("The iPod's database could not be read, so its playlists are unknown.") + "\n" +
                QString::fromStdString(Describe(*done.playlists->databaseError)),
            tr("No Playlists"));
        context_.setStatus(tr("Status: Idle - No playlists were exported."));
    } else if (playlists && done.playlists && done.playlists->playlists == 0) {
        context_.messages.Show(this, MessageBoxes::Icon::Warning,
                               tr("The iPod has no playlists of its own."), tr("No Playlists"));
        context_.setStatus(tr("Status: Idle - No playlists were exported."));
    } else if (result.stoppedBy) {
        // Said once, whatever the songs left: the iPod went away or stopped answering.
        context_.messages.Show(
            this, MessageBoxes::Icon::Critical,
            QString::fromStdString(Describe(*result.stoppedBy)) + "\n\n" +
                SummaryText(done, settings) + FailureLines(result) +
                (playlists ? "\n" + tr("The playlists were not written.") : QString()),
            tr("Export Stopped"));
        context_.setStatus(
            tr("Status: Idle - Export stopped after %1 songs were copied.").arg(copied));
    } else if (result.cancelled) {
        // A cancel needs no box: the user asked for it, and the status line gives the count.
        context_.setStatus(
            tr("Status: Idle - Export cancelled after %1 songs were copied.").arg(copied));
    } else if (!ExportHadProblems(done) && !playlists && result.alreadyThere == 0 &&
               result.duplicates == 0 && result.keptBoth == 0 && result.skipped == 0 &&
               result.replaced == 0 && result.updated == 0) {
        // A plain export says what it always said.
        context_.messages.Show(this, MessageBoxes::Icon::Information, tr("Export Completed!"),
                               tr("Export Completed"));
        context_.setStatus(tr("Status: Idle - Export Complete!"));
    } else {
        // The summary starts with the failure count over the planned items, or with the completed
        // message when nothing failed.
        QString text;
        if (!result.failed.empty())
            text = tr("%1 of %2 songs could not be exported.")
                       .arg(result.failed.size())
                       .arg(done.plan.size()) +
                   "\n\n";
        else
            text = tr("Export Completed!") + "\n\n";
        if (playlists && done.playlists)
            text += lines(PlaylistSummaryLines(*done.playlists, settings.playlistsFolder)) + "\n";
        text += SummaryText(done, settings);
        QStringList failures;
        for (const ExportFailure& f : result.failed)
            failures << QString::fromStdString(f.source) + ": " +
                            QString::fromStdString(Describe(f.error));
        if (done.playlists)
            for (const PlaylistFailure& f : done.playlists->failed)
                failures << QString::fromStdString(f.file) + ": " +
                                QString::fromStdString(Describe(f.error));
        // Without failures a message box is enough, with a warning icon if ExportHadProblems
        // reports any; with failures, the summary view shows them all, song and playlist failures
        // together.
        if (failures.isEmpty()) {
            context_.messages.Show(this,
                                   ExportHadProblems(done) ? MessageBoxes::Icon::Warning
                                                           : MessageBoxes::Icon::Information,
                                   text, tr("Export Completed"));
        } else {
            Questions().ShowSummary(this, tr("Export Completed"), text, failures.join("\n"));
        }
        if (playlists)
            context_.setStatus(!ExportHadProblems(done)
                                   ? tr("Status: Idle - Playlists Exported!")
                                   : tr("Status: Idle - Playlists exported, with problems!"));
        else if (!result.failed.empty())
            context_.setStatus(tr("Status: Idle - Exported %1 songs, %2 failed!")
                                   .arg(copied)
                                   .arg(static_cast<qulonglong>(result.failed.size())));
        else
            context_.setStatus(tr("Status: Idle - Export Complete!"));
    }
    // Emitted before accept; closing_ is set so the close that follows is not turned into a
    // Cancel.
    emit ExportEnded(result);
    closing_ = true;
    accept();
}

// The copied count first, then one line for each count ExportSummaryCounts returns.
QString ExportDialog::SummaryText(const SongExport& done, const SongExportSettings& settings) {
    QStringList lines{tr("Copied: %1").arg(static_cast<qulonglong>(done.result.copied))};
    for (const std::string& line : ExportSummaryCounts(done, settings))
        lines << QString::fromStdString(line);
    return lines.join("\n");
}

}  // namespace tavrin
