#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>

#include "app/song_list_model.h"
#include "gui/details/player.h"
#include "gui/export/export_dialog.h"
#include "gui/services.h"
#include "gui/shell/tray.h"
#include "ipod/drive_source.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;

namespace tavrin {

class LoadController;

// The services the window's commands use; tests pass fakes.
struct WindowServices {
    // Shared: a drive scan blocked in the system may outlive the window.
    std::shared_ptr<DriveSource> drives;
    MessageBoxes& messages;
    FolderPicker& picker;
    // The notification area; none (null) minimizes the window instead.
    TrayIcon* tray = nullptr;
    // Plays the songs of Play and Stop; none (null) plays nothing.
    Player* player = nullptr;
};

// frmMain: the song list, the status bar and the menus. Commands are carried out
// by the load controller and the export dialog; the window only wires them up.
// Tests reach its widgets by their object names and the controller, a child, by
// findChild.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(WindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where View > "Show the iPod's Own List First" is remembered.
    static constexpr const char* kListFirstKey = "view/listFirst";

    // The Path of the selected row; empty while no row is selected.
    const QString& selectedSong() const { return selectedSong_; }
    QString StatusText() const;
    QString SongCountText() const;

    // Width of a 1-based column in twips; 0 hides it.
    void SetColumnWidthTwips(int column, int twips);
    int ColumnWidthTwips(int column) const;

    void LocateIpod();
    void OpenIpodFolder();
    // Open iPod Folder with folder given, as by `tavrin FOLDER`; ignored while
    // a load runs.
    void OpenFolder(const QString& folder);
    // A folder another start handed over: opened at once, or, while a dialog
    // holds the window, as soon as the last dialog closes.
    void HandFolder(const QString& folder);
    // Another start asked for the window: it comes to the front, out of the
    // tray when it is there.
    void BringToFront();
    void ShowExport(ExportScope scope);
    // Get Info for selectedSong(), modal over the window.
    void ShowInfo();
    // Plays the selected row's file; Stop stops it.
    void Play();
    void Stop();
    // True from a Play that started until the next Stop, also after the song ends.
    bool Playing() const { return playing_; }

  signals:
    // Every new text of the status line, in order.
    void StatusChanged(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenus();
    void ConnectLoader();
    void SetStatus(const QString& text);
    void SetLoading(bool loading);
    void ToggleColumn(QAction* item, int column);
    void MakeRoomFor(int column);
    // The song commands follow the list's selection (a click, or the keyboard
    // moving it), never a row that is only current.
    void UpdateSongCommands();
    std::optional<std::size_t> SelectedRow() const;
    // Every selected row, in list order.
    std::vector<std::size_t> SelectedRows() const;
    void ShowPopupAtCurrentRow();
    void ColumnClick(int section);
    // The count of songs, and while filtered or with several selected, what is
    // shown and selected.
    void UpdateCountPanel();
    // Says what a load left out of the list, with the way to include it here.
    void ShowLeftOut(std::size_t mp4, std::size_t mp3);
    void ShowUnreadable(const QStringList& songs);
    // A bar of a text and a button, hidden until there is something to say.
    QWidget* MakeNoticeBar(const char* name, const char* labelName, QLabel*& label,
                           const char* buttonName, const QString& buttonText, QPushButton*& button);
    void IncludeLeftOut();
    // The list's row of a row of the model; invalid when filtered out.
    QModelIndex ListIndex(std::size_t row) const;

    WindowServices services_;
    SongListModel model_;
    SongFilterModel filter_{model_};
    QTreeView* list_ = nullptr;
    QLineEdit* filterBox_ = nullptr;
    QWidget* leftOutBar_ = nullptr;
    QLabel* leftOutText_ = nullptr;
    QWidget* unreadableBar_ = nullptr;
    QLabel* unreadableText_ = nullptr;
    QStringList unreadable_;  // "path: reason" of the songs the load could not read
    QAction* allSongs_ = nullptr;
    QAction* listFirst_ = nullptr;
    QAction* selectAll_ = nullptr;
    QString countText_;  // the load's count of songs
    // The column last clicked since the list was filled, 0 for none: a list
    // shown early that becomes the load's own is sorted by it again.
    int sortedBy_ = 0;
    QLabel* statusPanel_ = nullptr;
    QLabel* countPanel_ = nullptr;
    QMenu* popup_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    TrayController* tray_ = nullptr;
    QAction* read_ = nullptr;
    QAction* openFolder_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* copyAll_ = nullptr;
    QAction* exportPlaylists_ = nullptr;
    QAction* exportHistory_ = nullptr;
    QAction* getInfo_ = nullptr;
    QAction* copyToComputer_ = nullptr;
    QAction* play_ = nullptr;
    QAction* stop_ = nullptr;
    QString selectedSong_;
    bool playing_ = false;
    // The title of the last Play, for a failure the player reports later.
    QString playingTitle_;
    bool haveList_ = false;  // a load filled the list and no new load has cleared it
    // From the folder picked for Open iPod Folder until that command ends.
    bool folderPending_ = false;
    // A folder handed over while a dialog was open, opened when it closes.
    QString folderWaiting_;
    // Also a child of the window; held here so it stops its worker before the
    // model above goes.
    std::unique_ptr<LoadController> loader_;
};

}  // namespace tavrin
