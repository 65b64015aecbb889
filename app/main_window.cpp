#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "gui/app_info.h"
#include "gui/details/info_dialog.h"
#include "gui/export/export_dialog.h"
#include "gui/export/history_dialog.h"
#include "gui/load/load_controller.h"
#include "gui/shell/about_box.h"

namespace tavrin {

namespace {

// How the window shows each column of the list, in column order; the View
// menu item is captioned with the column's name.
struct ColumnDef {
    const char* item;  // View menu item
    int startTwips;
    int onTwips;  // width when switched back on
};

constexpr ColumnDef kColumns[kAllColumns] = {
    {"mnuTitle", 2500, 2500}, {"mnuArtist", 2500, 2500}, {"mnuAlbum", 2500, 2500},
    {"mnuGenre", 1440, 2500}, {"mnuPath", 0, 2500},      {"mnuTrack", 0, 1000},
    {"mnuRating", 0, 1300},   {"mnuPlays", 0, 900},      {"mnuDateAdded", 0, 1500},
    {"mnuKind", 0, 1800},
};

QString ColumnName(int column) {
    return QString::fromUtf8(column <= kSongColumns ? kSongColumnTable[column - 1].name
                                                    : kValueColumnNames[column - kSongColumns - 1]);
}

QAction* AddItem(QMenu* menu, const char* name, const QString& caption,
                 const QKeySequence& shortcut = {}, bool enabled = true) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(shortcut);
    a->setEnabled(enabled);
    return a;
}

void AddSeparator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

}  // namespace

MainWindow::MainWindow(WindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(services) {
    setObjectName("frmMain");
    setWindowTitle(BaseCaption());

    list_ = new QTreeView(this);
    list_->setObjectName("listiPod");
    list_->setModel(&filter_);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);  // keeps 40,000 rows quick to lay out
    list_->setAllColumnsShowFocus(true);
    list_->setAlternatingRowColors(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Shift, Ctrl and Ctrl+A choose any set of songs to copy.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSortingEnabled(false);  // the model sorts its own rows on a header click
    // A path is told apart by its file name: cut it in the middle.
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->header()->setSectionsClickable(true);
    list_->header()->setSectionsMovable(false);  // columns keep the order of the View menu
    list_->header()->setStretchLastSection(true);
    list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);

    filterBox_ = new QLineEdit(this);
    filterBox_->setObjectName("txtFilter");
    filterBox_->setPlaceholderText(tr("Find songs by title, artist, album or genre (Ctrl+F)"));
    filterBox_->setClearButtonEnabled(true);
    connect(filterBox_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.SetFilterText(text);
        // The song the user was on stays in view when the list grows back.
        if (list_->currentIndex().isValid()) list_->scrollTo(list_->currentIndex());
        UpdateSongCommands();
    });

    // A bar above the list for what the list leaves out, and one for the
    // songs the iPod would not give: never unseen.
    QPushButton* include = nullptr;
    leftOutBar_ = MakeNoticeBar("LeftOutBar", "lblLeftOut", leftOutText_, "cmdIncludeLeftOut",
                                tr("Include Them"), include);
    connect(include, &QPushButton::clicked, this, &MainWindow::IncludeLeftOut);
    QPushButton* showUnreadable = nullptr;
    unreadableBar_ = MakeNoticeBar("UnreadableBar", "lblUnreadable", unreadableText_,
                                   "cmdShowUnreadable", tr("Show Them"), showUnreadable);
    connect(showUnreadable, &QPushButton::clicked, this, [this] {
        // A box of thousands of lines helps nobody: the first ones, and how many more.
        constexpr qsizetype kShown = 20;
        QStringList lines = unreadable_.mid(0, kShown);
        if (unreadable_.size() > kShown)
            lines << tr("and %1 more.").arg(unreadable_.size() - kShown);
        services_.messages.Show(this, MessageBoxes::Icon::Warning, lines.join("\n"),
                                tr("Songs Not Read"));
    });

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(unreadableBar_);
    layout->addWidget(leftOutBar_);
    layout->addWidget(filterBox_);
    layout->addWidget(list_, 1);
    setCentralWidget(central);

    statusPanel_ = new QLabel(tr("Status: Idle"));
    statusPanel_->setObjectName("SBStatus");
    countPanel_ = new QLabel;
    countPanel_->setObjectName("SBCount");
    countPanel_->setMinimumWidth(Twips(this, 1440));
    statusBar()->setObjectName("SB");
    statusBar()->addWidget(statusPanel_, 1);
    statusBar()->addPermanentWidget(countPanel_);
    statusBar()->setSizeGripEnabled(true);

    BuildMenus();
    for (int c = 1; c <= kAllColumns; ++c) SetColumnWidthTwips(c, kColumns[c - 1].startTwips);

    // The view makes a row current (not selected) when the list gets the focus;
    // only a selection counts as the user's choice.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::UpdateSongCommands);
    // A click on the row already selected changes no selection, yet it is a
    // click: the song commands follow it all the same.
    connect(list_, &QAbstractItemView::pressed, this, &MainWindow::UpdateSongCommands);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::UpdateSongCommands);
    connect(list_->header(), &QHeaderView::sectionClicked, this, &MainWindow::ColumnClick);
    connect(&model_, &SongListModel::VisibilityRequested, list_, &QWidget::setVisible);

    loader_ = std::make_unique<LoadController>(services_.drives, services_.messages, this);
    loader_->SetListFirst(listFirst_->isChecked());
    ConnectLoader();

    resize(Twips(this, 9885),
           Twips(this, 7230) + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::ConnectLoader() {
    LoadController* loader = loader_.get();
    connect(loader, &LoadController::LoadingChanged, this, &MainWindow::SetLoading);
    connect(loader, &LoadController::StatusChanged, this, &MainWindow::SetStatus);
    connect(loader, &LoadController::CaptionChanged, this, &QWidget::setWindowTitle);
    // From the moment a drive is accepted the old rows are gone, and with them
    // every copy command, until the new list is ready.
    connect(loader, &LoadController::RowsCleared, this, [this] {
        haveList_ = false;
        model_.SetRows({});
        leftOutBar_->hide();
        unreadableBar_->hide();
        UpdateSongCommands();
    });
    connect(loader, &LoadController::ListBusy, this,
            [this](bool busy) { list_->setEnabled(!busy); });
    connect(loader, &LoadController::ListHidden, this,
            [this](bool hidden) { list_->setVisible(!hidden); });
    connect(loader, &LoadController::RowsReady, this, [this](const std::vector<SongRow>& rows) {
        // The same load shown with or without the songs of the View option:
        // the song the user chose stays chosen when it is still listed.
        const std::string chosen = selectedSong_.toStdString();
        model_.SetRows(rows);
        sortedBy_ = 0;
        haveList_ = true;
        if (!chosen.empty()) {
            auto at = std::find_if(rows.begin(), rows.end(),
                                   [&](const SongRow& r) { return r.Path == chosen; });
            const QModelIndex index = at != rows.end()
                                          ? ListIndex(static_cast<std::size_t>(at - rows.begin()))
                                          : QModelIndex();
            if (index.isValid()) {
                list_->selectionModel()->setCurrentIndex(
                    index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                list_->scrollTo(index);
            }
        }
        UpdateSongCommands();
    });
    connect(loader, &LoadController::RowsPatched, this, [this](const RowPatch& patch) {
        model_.Patch(patch);
        filter_.Refilter();
        // The load's own list comes in its order; the user's last sort of the
        // list shown early still holds.
        if (!patch.order.empty() && sortedBy_ > 0) ColumnClick(sortedBy_ - 1);
        UpdateSongCommands();
    });
    connect(loader, &LoadController::SongCountChanged, this, [this](const QString& text) {
        countText_ = text;
        UpdateCountPanel();
    });
    connect(loader, &LoadController::LeftOutChanged, this, &MainWindow::ShowLeftOut);
    connect(loader, &LoadController::UnreadableChanged, this, &MainWindow::ShowUnreadable);
}

void MainWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName("mnuFile");
    read_ = AddItem(file, "mnuRead", tr("Locate iPod..."), QKeySequence("Ctrl+O"));
    openFolder_ =
        AddItem(file, "mnuOpenFolder", tr("Open iPod Folder..."), QKeySequence("Ctrl+Shift+O"));
    AddSeparator(file, "mnu01");
    copy_ = AddItem(file, "mnuCopy", tr("Copy Selected Song from iPod"), {}, false);
    copyAll_ = AddItem(file, "mnuCopyAll", tr("Copy All Songs from iPod"), {}, false);
    exportPlaylists_ = AddItem(file, "mnuExportPlaylists", tr("Export Playlists..."), {}, false);
    exportHistory_ =
        AddItem(file, "mnuExportHistory", tr("Export Listening History..."), {}, false);
    AddSeparator(file, "mnu02");
    QAction* exit = AddItem(file, "mnuExit", tr("E&xit"), QKeySequence(Qt::Key_F4));
    connect(read_, &QAction::triggered, this, &MainWindow::LocateIpod);
    connect(openFolder_, &QAction::triggered, this, &MainWindow::OpenIpodFolder);
    connect(copy_, &QAction::triggered, this, [this] { ShowExport(ExportScope::SelectedSong); });
    connect(copyAll_, &QAction::triggered, this, [this] { ShowExport(ExportScope::AllSongs); });
    connect(exportPlaylists_, &QAction::triggered, this,
            [this] { ShowExport(ExportScope::Playlists); });
    connect(exportHistory_, &QAction::triggered, this, [this] {
        {
            HistoryDialog dialog(loader_->Library(), model_.Rows(), services_.picker, this);
            dialog.exec();
        }
        activateWindow();
        list_->setFocus(Qt::OtherFocusReason);
    });
    connect(exit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    QMenu* edit = menuBar()->addMenu(tr("Edit"));
    edit->setObjectName("mnuEdit");
    selectAll_ = AddItem(edit, "mnuSelAll", tr("Select All"), QKeySequence("Ctrl+A"), false);
    connect(selectAll_, &QAction::triggered, this, [this] {
        list_->selectAll();
        list_->setFocus(Qt::ShortcutFocusReason);
    });
    QAction* find = AddItem(edit, "mnuFind", tr("Find Songs"), QKeySequence("Ctrl+F"));
    connect(find, &QAction::triggered, this, [this] {
        filterBox_->setFocus(Qt::ShortcutFocusReason);
        filterBox_->selectAll();
    });
    AddSeparator(edit, "mnu03");
    QAction* toTray = AddItem(edit, "mnuTray", tr("Minimize to Tray"), QKeySequence("Ctrl+M"));

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->setObjectName("mnuView");
    for (int c = 1; c <= kAllColumns; ++c) {
        const ColumnDef& column = kColumns[c - 1];
        QAction* item = AddItem(view, column.item, ColumnName(c));
        item->setCheckable(true);
        item->setChecked(column.startTwips != 0);
        connect(item, &QAction::triggered, this, [this, item, c] { ToggleColumn(item, c); });
    }
    // Not saved: the list stays what it always was unless the user asks, each time.
    AddSeparator(view, "mnu04");
    QAction* allSongs = AddItem(view, "mnuAllSongs", tr("Include Songs Without ID3 Titles"));
    allSongs_ = allSongs;
    allSongs->setCheckable(true);
    connect(allSongs, &QAction::toggled, this, [this](bool on) {
        const QString hint = loader_->LeftOutHint();
        loader_->SetAllSongs(on);
        // The hint names this item; once it is used the hint has done its work.
        if (!hint.isEmpty() && StatusText() == hint) SetStatus(tr("Status: Idle"));
    });

    // Saved: a user who wants every big iPod listed at once wants it each time.
    listFirst_ = AddItem(view, "mnuListFirst", tr("Show the iPod's Own List First"));
    listFirst_->setCheckable(true);
    listFirst_->setChecked(QSettings().value(kListFirstKey, false).toBool());
    connect(listFirst_, &QAction::toggled, this, [this](bool on) {
        loader_->SetListFirst(on);
        QSettings().setValue(kListFirstKey, on);
    });

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName("mnuHelp");
    QAction* about = AddItem(help, "mnuAbout", tr("&About Orlune Tavrin..."));
    connect(about, &QAction::triggered, this, [this] {
        AboutBox box(this);
        box.exec();
    });

    popup_ = new QMenu(tr("popupmenu"), this);
    popup_->setObjectName("mnuPopup");
    getInfo_ = AddItem(popup_, "mnuGetInfo", tr("Get Info"), {}, false);
    connect(getInfo_, &QAction::triggered, this, &MainWindow::ShowInfo);
    AddSeparator(popup_, "mnu10");
    copyToComputer_ =
        AddItem(popup_, "mnuCopytoComputer", tr("Copy Selected Song from iPod"), {}, false);
    connect(copyToComputer_, &QAction::triggered, this,
            [this] { ShowExport(ExportScope::SelectedSong); });
    AddSeparator(popup_, "mnu11");
    play_ = AddItem(popup_, "mnuPlay", tr("Play"), {}, false);
    stop_ = AddItem(popup_, "mnuStop", tr("Stop"), {}, false);
    connect(play_, &QAction::triggered, this, &MainWindow::Play);
    connect(stop_, &QAction::triggered, this, &MainWindow::Stop);
    if (services_.player) {
        connect(services_.player, &Player::Failed, this, [this] {
            // Only a song still counted as playing has a status line to correct.
            if (!playing_) return;
            playing_ = false;
            SetStatus(tr("Status: Idle - Could not play ") + playingTitle_);
        });
        connect(services_.player, &Player::Finished, this, [this] {
            // Nothing plays any more: the status line says so, as after Stop.
            if (!playing_) return;
            playing_ = false;
            SetStatus(tr("Status: Idle"));
        });
    }

    trayMenu_ = new QMenu(tr("TrayMenu"), this);
    trayMenu_->setObjectName("mnuTraymenu");
    QAction* showTavrin = AddItem(trayMenu_, "mnuShowTavrin", tr("Show Tavrin"));
    AddSeparator(trayMenu_, "mnu99");
    QAction* exitTavrin = AddItem(trayMenu_, "mnuExitTavrin", tr("Exit Tavrin"));
    tray_ = new TrayController(this, services_.tray, trayMenu_);
    connect(toTray, &QAction::triggered, this, [this] { tray_->MinimizeToTray(StatusText()); });
    connect(showTavrin, &QAction::triggered, tray_, &TrayController::Restore);
    connect(exitTavrin, &QAction::triggered, tray_, &TrayController::Exit);
    connect(tray_, &TrayController::ExitRequested, qApp, &QApplication::quit, Qt::QueuedConnection);
}

QString MainWindow::StatusText() const {
    return statusPanel_->text();
}
QString MainWindow::SongCountText() const {
    return countPanel_->text();
}
void MainWindow::SetStatus(const QString& text) {
    statusPanel_->setText(text);
    // A long status is cut at the window's edge; hovering shows all of it.
    statusPanel_->setToolTip(text);
    emit StatusChanged(text);
}

void MainWindow::SetColumnWidthTwips(int column, int twips) {
    int section = column - 1;
    list_->setColumnHidden(section, twips == 0);
    if (twips != 0) list_->setColumnWidth(section, Twips(this, twips));
}

int MainWindow::ColumnWidthTwips(int column) const {
    int section = column - 1;
    if (list_->isColumnHidden(section)) return 0;
    double dpi = logicalDpiX();
    return static_cast<int>(std::lround(list_->columnWidth(section) * 1440.0 / dpi));
}

void MainWindow::ToggleColumn(QAction* item, int column) {
    // The item's own state decides, whatever width the user dragged the column to.
    SetColumnWidthTwips(column, item->isChecked() ? kColumns[column - 1].onTwips : 0);
    if (item->isChecked()) MakeRoomFor(column);
}

// A column switched on must be seen, not left behind a scroll bar: the window
// grows as far as its screen allows, and then the text columns give up room in
// proportion to their width, none below an inch.
void MainWindow::MakeRoomFor(int column) {
    if (!isVisible()) return;
    QHeaderView* header = list_->header();
    int lastShown = -1;
    for (int s = 0; s < header->count(); ++s)
        if (!header->isSectionHidden(s)) lastShown = s;
    int wanted = 0;
    for (int s = 0; s <= lastShown; ++s) {
        if (header->isSectionHidden(s)) continue;
        // The last column is stretched to the edge: count only its own width.
        wanted += s == lastShown
                      ? std::min(header->sectionSize(s), Twips(this, kColumns[s].onTwips))
                      : header->sectionSize(s);
    }
    int room = list_->viewport()->width();
    if (wanted <= room) return;
    if (const QScreen* shown = screen()) {
        const QRect screenArea = shown->availableGeometry();
        const int spare = screenArea.width() - frameGeometry().width();
        const int grow = std::clamp(wanted - room, 0, std::max(spare, 0));
        if (grow > 0) {
            // Grown to the right, the window stays on its screen.
            const int over = frameGeometry().right() + grow - screenArea.right();
            if (over > 0) move(x() - over, y());
            resize(width() + grow, height());
            room += grow;
        }
    }
    int over = wanted - room;
    if (over <= 0) return;
    const int floor = Twips(this, 1440);
    int spare = 0;
    for (int s = 0; s < kSongColumns; ++s)
        if (s != column - 1 && !header->isSectionHidden(s))
            spare += std::max(header->sectionSize(s) - floor, 0);
    if (spare <= 0) return;
    const double share = std::min(1.0, static_cast<double>(over) / spare);
    for (int s = 0; s < kSongColumns; ++s) {
        if (s == column - 1 || header->isSectionHidden(s)) continue;
        const int above = std::max(header->sectionSize(s) - floor, 0);
        header->resizeSection(s,
                              header->sectionSize(s) - static_cast<int>(std::ceil(above * share)));
    }
}

std::optional<std::size_t> MainWindow::SelectedRow() const {
    // Of several selected rows, the current one is the one Get Info and Play act on.
    QModelIndex at = list_->currentIndex();
    if (!at.isValid() || !list_->selectionModel()->isSelected(at)) {
        const QModelIndexList rows = list_->selectionModel()->selectedRows();
        if (rows.isEmpty()) return std::nullopt;
        at = rows.first();
    }
    const int row = filter_.SourceRow(at.row());
    if (row < 0 || static_cast<std::size_t>(row) >= model_.Rows().size()) return std::nullopt;
    return static_cast<std::size_t>(row);
}

std::vector<std::size_t> MainWindow::SelectedRows() const {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
        const int row = filter_.SourceRow(index.row());
        if (row >= 0 && static_cast<std::size_t>(row) < model_.Rows().size())
            rows.push_back(static_cast<std::size_t>(row));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QModelIndex MainWindow::ListIndex(std::size_t row) const {
    const int at = filter_.RowOf(static_cast<int>(row));
    return at < 0 ? QModelIndex() : filter_.index(at, 0);
}

void MainWindow::UpdateCountPanel() {
    QString text = countText_;
    const int shown = filter_.rowCount();
    const auto selected = list_->selectionModel()->selectedRows().size();
    if (!text.isEmpty() && (filter_.Filtering() || selected > 1)) {
        QStringList parts;
        if (filter_.Filtering()) parts << tr("%1 shown").arg(shown);
        if (selected > 1) parts << tr("%1 selected").arg(selected);
        text += " - " + parts.join(", ");
    }
    countPanel_->setText(text);
}

void MainWindow::ShowLeftOut(std::size_t mp4, std::size_t mp3) {
    const std::size_t n = mp4 + mp3;
    if (n == 0) {
        leftOutBar_->hide();
        return;
    }
    QStringList kinds;
    if (mp4 > 0) kinds << tr("%n AAC or Apple Lossless", nullptr, static_cast<int>(mp4));
    if (mp3 > 0) kinds << tr("%n MP3 with an older tag only", nullptr, static_cast<int>(mp3));
    leftOutText_->setText(
        n == 1 ? tr("1 song without an ID3 title is not in the list (%1).").arg(kinds.join(", "))
               : tr("%1 songs without ID3 titles are not in the list (%2).")
                     .arg(n)
                     .arg(kinds.join(", ")));
    leftOutBar_->show();
}

QWidget* MainWindow::MakeNoticeBar(const char* name, const char* labelName, QLabel*& label,
                                   const char* buttonName, const QString& buttonText,
                                   QPushButton*& button) {
    auto* bar = new QWidget(this);
    bar->setObjectName(name);
    label = new QLabel(bar);
    label->setObjectName(labelName);
    label->setWordWrap(true);
    button = new QPushButton(buttonText, bar);
    button->setObjectName(buttonName);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(label, 1);
    layout->addWidget(button);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::ToolTipBase);
    bar->hide();
    return bar;
}

void MainWindow::ShowUnreadable(const QStringList& songs) {
    unreadable_ = songs;
    if (songs.isEmpty()) {
        unreadableBar_->hide();
        return;
    }
    unreadableText_->setText(
        songs.size() == 1 ? tr("1 song could not be read from the iPod and is not in the list.")
                          : tr("%1 songs could not be read from the iPod and are not in the list.")
                                .arg(songs.size()));
    unreadableBar_->show();
}

void MainWindow::IncludeLeftOut() {
    // The View option's own way, so that the menu shows what the list holds.
    allSongs_->setChecked(true);
}

void MainWindow::UpdateSongCommands() {
    const bool ready = haveList_ && !folderPending_;
    copyAll_->setEnabled(ready);
    exportPlaylists_->setEnabled(ready);
    exportHistory_->setEnabled(ready && loader_->Library() != nullptr);
    selectAll_->setEnabled(ready && filter_.rowCount() > 0);
    const std::optional<std::size_t> row = SelectedRow();
    const bool chosen = ready && row.has_value();
    const bool several = list_->selectionModel()->selectedRows().size() > 1;
    copy_->setText(several ? tr("Copy Selected Songs from iPod")
                           : tr("Copy Selected Song from iPod"));
    copyToComputer_->setText(copy_->text());
    UpdateCountPanel();
    getInfo_->setEnabled(chosen);
    copyToComputer_->setEnabled(chosen);
    copy_->setEnabled(chosen);
    // While a song plays Stop is the live one of the pair and Play keeps its state.
    if (playing_) {
        stop_->setEnabled(true);
    } else {
        play_->setEnabled(chosen);
        stop_->setEnabled(false);
    }
    selectedSong_ = row ? QString::fromStdString(model_.Rows()[*row].Path) : QString();
}

void MainWindow::ShowPopupAtCurrentRow() {
    if (popup_->isVisible()) return;
    QModelIndex current = list_->currentIndex();
    QRect rect = current.isValid() ? list_->visualRect(current) : QRect();
    QPoint at = rect.isValid() ? rect.bottomLeft() : QPoint(0, 0);
    if (!list_->viewport()->rect().contains(at)) at = QPoint(0, 0);
    popup_->popup(list_->viewport()->mapToGlobal(at));
}

void MainWindow::ColumnClick(int section) {
    sortedBy_ = section + 1;
    Status outcome = model_.Sort(section + 1, SortKind::Text, SortOrder::Ascending);
    if (!outcome) {
        services_.messages.Show(this, MessageBoxes::Icon::Critical,
                                QString::fromStdString(Describe(outcome.error())),
                                tr("ListView Sort module Error"));
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!folderWaiting_.isEmpty() && event->type() == QEvent::Hide && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isModal()) {
        // Once the dialog is gone: another may still be in front then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (folderWaiting_.isEmpty() || QApplication::activeModalWidget()) return;
                qApp->removeEventFilter(this);
                OpenFolder(std::exchange(folderWaiting_, QString()));
            },
            Qt::QueuedConnection);
    }
    // The keyboard's way to the song menu: the Menu key or Shift+F10, at the current row.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Menu ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            ShowPopupAtCurrentRow();
            return true;
        }
    }
    if (watched == list_ && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        ShowPopupAtCurrentRow();
        return true;
    }
    // The song menu opens when the right button is released anywhere over the list.
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            popup_->popup(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::LocateIpod() {
    loader_->Locate();
}

void MainWindow::OpenIpodFolder() {
    if (loader_->Busy()) return;
    QString folder = services_.picker.ChooseFolder(this, tr("Open iPod Folder"));
    if (folder.isEmpty()) return;
    OpenFolder(folder);
}

void MainWindow::OpenFolder(const QString& folder) {
    if (loader_->Busy()) return;
    // The root is shown without its trailing separator, like a mount point.
    QString root = folder;
    while (root.size() > 1 && (root.endsWith('/') || root.endsWith('\\'))) root.chop(1);
    folderPending_ = true;
    UpdateSongCommands();
    loader_->OpenFolder(root.toStdString());
}

void MainWindow::HandFolder(const QString& folder) {
    if (!QApplication::activeModalWidget()) return OpenFolder(folder);
    // A dialog in front works on the current list: the folder waits for it.
    if (folderWaiting_.isEmpty()) qApp->installEventFilter(this);
    folderWaiting_ = folder;
}

void MainWindow::BringToFront() {
    if (tray_->Active()) {
        tray_->Restore();
        return;
    }
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::ShowExport(ExportScope scope) {
    {
        ExportContext context{
            model_.Rows(),      SelectedRows(),   [this](const QString& s) { SetStatus(s); },
            services_.messages, services_.picker, loader_->Library()};
        // The export of all offers the songs the list leaves out, as the bar does.
        context.includeSongsWithoutId3Titles = [this] { IncludeLeftOut(); };
        ExportDialog dialog(std::move(context), this);
        dialog.SetScope(scope);
        dialog.exec();
    }
    // Under a window manager nothing had the keyboard once the dialog and its
    // closing box were gone; the window takes it back, on its list.
    activateWindow();
    raise();
    list_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::ShowInfo() {
    // The dialog shows itself once its file is read; this handler returns at once.
    KnownFacts facts;
    const std::vector<SongRow>& rows = model_.Rows();
    const std::string path = selectedSong_.toStdString();
    auto row =
        std::find_if(rows.begin(), rows.end(), [&](const SongRow& r) { return r.Path == path; });
    if (row != rows.end() && row->Stats.Known) {
        facts.known = true;
        facts.rating = QString::fromStdString(ValueCellText(*row, kRatingColumn));
        facts.plays = QString::fromStdString(ValueCellText(*row, kPlaysColumn));
        facts.dateAdded = QString::fromStdString(ValueCellText(*row, kDateAddedColumn));
    }
    SongDetailsReader read;
    const std::shared_ptr<const LoadedLibrary> library = loader_->Library();
    if (row != rows.end() && row->Stats.Known && library) {
        // A file without a picture of its own shows the one the iPod keeps for it.
        read = [artwork = library->Artwork(), stats = row->Stats](const std::string& file,
                                                                  std::stop_token) {
            SongDetails details = ReadSongDetails(file);
            if (!details.Picture) details.Picture = IpodPicture(*artwork, stats);
            return details;
        };
    }
    InfoDialog* dialog = InfoDialog::Open(selectedSong_, this, std::move(read), std::move(facts));
    if (!dialog) return;
    // As after the export dialog: the window takes the keyboard back, on its list.
    connect(dialog, &QDialog::finished, this, [this] {
        activateWindow();
        raise();
        list_->setFocus(Qt::OtherFocusReason);
    });
}

void MainWindow::Play() {
    const std::optional<std::size_t> row = SelectedRow();
    if (!row) return;
    const SongRow& song = model_.Rows()[*row];
    const QString title = QString::fromStdString(song.Title);
    playingTitle_ = title;
    // The menu items keep their states: only the next selection change moves them.
    if (services_.player && services_.player->Play(QString::fromStdString(song.Path))) {
        playing_ = true;
        SetStatus(tr("Status: Playing ") + QString::fromStdString(song.Artist) + " - " + title);
    } else {
        playing_ = false;
        SetStatus(tr("Status: Idle - Could not play ") + title);
    }
}

void MainWindow::Stop() {
    if (services_.player) services_.player->Stop();
    playing_ = false;
    SetStatus(tr("Status: Idle"));
}

void MainWindow::SetLoading(bool loading) {
    read_->setEnabled(!loading);
    openFolder_->setEnabled(!loading);
    if (!loading) {
        folderPending_ = false;
        UpdateSongCommands();
    }
}

}  // namespace tavrin
