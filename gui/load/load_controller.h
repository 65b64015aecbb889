#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "gui/services.h"
#include "gui/window_call.h"
#include "ipod/discovery.h"
#include "ipod/drive_source.h"
#include "library/live_list.h"
#include "library/load.h"

class QTimer;
class QWidget;

namespace tavrin {

class ProgressWindow;

// The Locate iPod command: finds the iPod and asks the user to confirm it, then
// runs the load (gather, read, name, order) on a worker thread while the window
// keeps answering, showing each stage the load reports. Every step that touches
// a disk, the drive scan included, runs off the window thread; the pauses
// between the stages are waits on the load's thread. It knows no
// window: it shows its boxes and its progress window over the owner and reports
// every change by a signal, which the window wires to its widgets.
//
// Destroying the controller never waits for a worker: a scan blocked inside the
// system (a USB disk spinning up) cannot be interrupted, so the workers are
// detached. Each holds only its own copies, the drive source (shared), and a
// link that forwards its results to the controller until the controller cuts it;
// results already queued die with the controller. A stopped gather or tag pass
// ends at its next file.
class LoadController : public QObject {
    Q_OBJECT
  public:
    // owner is the parent of the boxes and the progress window, and of this object.
    LoadController(std::shared_ptr<DriveSource> drives, MessageBoxes& messages, QWidget* owner);
    ~LoadController() override;

    // Searches the drives, confirming each iPod found with the user.
    void Locate();
    // Open iPod Folder: loads root when it holds iPod_Control, and otherwise says
    // so in a box and ends without touching the list.
    void OpenFolder(const std::string& root);
    // Loads the songs of an accepted root.
    void LoadRoot(const std::string& root);
    // Stops the load under way (the progress window's Cancel): the list, its
    // count and the caption come back as they were before it, and the load's
    // thread ends at its next file.
    void Cancel();
    // The progress window's Show List Now: the iPod's database's list at once,
    // usable, while the tags are read behind it (RowsReady, then RowsPatched
    // as songs are read, and at the load's end RowsPatched with the load's
    // own list).
    void ShowListNow();
    // Every load with a readable database shows its list at once, as if Show
    // List Now were pressed at the start.
    void SetListFirst(bool on) { listFirst_ = on; }
    bool ListFirst() const { return listFirst_; }

    bool Busy() const { return busy_; }
    // Also list the songs without an ID3v2 title that their MP4 tags or the
    // iPod's database name. Applies to the list at once when one is loaded
    // (RowsReady and SongCountChanged again), else to the next load.
    void SetAllSongs(bool on);
    bool AllSongs() const { return allSongs_; }
    // The status text that told of songs left out by the last load; empty when
    // none were.
    const QString& LeftOutHint() const { return hint_; }
    ProgressWindow* Progress() const { return progress_.get(); }
    // The last load, while its list is shown; null before one ends.
    std::shared_ptr<const LoadedLibrary> Library() const { return loaded_; }
    // Tests run the pauses faster; the program keeps their lengths.
    void SetPauseScale(double scale) { pauseScale_ = scale; }
    // What loads an accepted root, on the load's thread: LoadIpodLibrary, or
    // in tests a load that holds where the test wants it.
    using LoadFunction = std::function<std::shared_ptr<LoadedLibrary>(
        const std::string& root, const LoadSettings& settings, LoadObserver* observer,
        std::stop_token stop)>;
    void SetLoadFunction(LoadFunction load) { load_ = std::move(load); }

  signals:
    // A command began (true) or ended (false); no second one starts meanwhile.
    void LoadingChanged(bool loading);
    // Every new text of the status line, in order.
    void StatusChanged(const QString& text);
    // The window's caption once a load begins: "iPod <root> - " and the base caption.
    void CaptionChanged(const QString& caption);
    // A load begins: the rows of the previous one are gone.
    void RowsCleared();
    // The list takes no clicks while true.
    void ListBusy(bool busy);
    // The list is hidden while tags are read and shown again when the load ends.
    void ListHidden(bool hidden);
    // The loaded rows, purged and in list order. Emitted once per successful
    // load, and once more for the list Show List Now shows early.
    void RowsReady(const std::vector<tavrin::SongRow>& rows);
    // Changes to the rows of a list shown early, each row known by its path;
    // the last one (with an order) makes it the load's own list.
    void RowsPatched(const tavrin::RowPatch& patch);
    // The song count panel's new text.
    void SongCountChanged(const QString& text);
    // With each list: how many songs without ID3 titles it leaves out, AAC and
    // Apple Lossless songs and MP3s with an older tag only (both 0 for none).
    void LeftOutChanged(std::size_t mp4, std::size_t mp3);
    // The songs the load could not read, each as "path: reason"; empty when
    // it read every one.
    void UnreadableChanged(const QStringList& songs);
    // The command ended; loaded is true when the list was filled.
    void Finished(bool loaded);

  private:
    class WindowPost;
    class StageShow;
    template <typename Job>
    void Launch(Job&& job);
    void Scan();
    void Found(const DiscoveryResult& found);
    void StartLoad(const std::string& root);
    void Pause(int ms, void (LoadController::*next)());
    void Loaded(std::shared_ptr<const LoadedLibrary> library);
    void Show();
    void Present();
    // The list shown and what it leaves out, without the rows themselves.
    void Tell(const ShownSongs& shown);
    // Once a second or so while tags are read: offers the list early, and
    // brings songs read into a list shown early.
    void Tick();
    void ListShown(std::optional<Result<std::vector<SongRow>>> list);
    // The load's own list in place of the one shown early.
    void Settle();
    QString EndStatus() const;
    void Fail(const QString& text);
    void End(bool loaded);

    std::shared_ptr<DriveSource> drives_;
    MessageBoxes& messages_;
    QWidget* owner_;
    std::string root_;  // the root being loaded, named in the boxes and the status line
    std::vector<std::string> declined_;  // the roots declined in this search
    std::string lastFound_;              // the root the last scan found
    // The last load: either list is chosen from its named rows.
    std::shared_ptr<const LoadedLibrary> loaded_;
    QString hint_;
    // The list and the caption before the load under way, for its Cancel.
    std::shared_ptr<const LoadedLibrary> before_;
    QString caption_, captionBefore_;
    QElapsedTimer reading_;  // since the tags began to be read
    LoadFunction load_;
    // Counts the loads begun and cancelled: a pause of one cancelled ends in nothing.
    std::uint64_t run_ = 0;
    bool loading_ = false;  // from an accepted root to the load's end
    bool allSongs_ = false;
    std::unique_ptr<ProgressWindow> progress_;
    std::shared_ptr<WindowPost> toWindow_;
    std::stop_source stop_;  // the running worker's
    double pauseScale_ = 1.0;
    bool busy_ = false;

    // The list shown before the load ends.
    enum class Early { Off, Offered, Listing, Shown };
    Early early_ = Early::Off;
    bool listFirst_ = false;
    std::shared_ptr<LiveList> live_;  // the load's under way
    WindowCall listCall_;
    QTimer* tick_;
    // The last count of songs read, for the status line of a list shown early.
    std::size_t readDone_ = 0, readTotal_ = 0;
    // The load's end, waiting for a dialog in front of the list to close.
    std::shared_ptr<const LoadedLibrary> ended_;
};

}  // namespace tavrin
