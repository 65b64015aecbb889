#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "base/background_job.h"
#include "gui/services.h"
#include "ipod/drive_source.h"
#include "ipod/library_load.h"

class QWidget;

namespace tavrin {

class ProgressWindow;

// The Locate iPod command: finds the iPod and asks the user to confirm it, then
// gathers, reads, purges and orders the songs on worker threads while the window
// keeps answering. The pauses between the steps are timers. It knows no window:
// it shows its boxes and its progress window over the owner and reports every
// change by a signal, which the window wires to its widgets.
class LoadController : public QObject {
    Q_OBJECT
  public:
    // owner is the parent of the boxes and the progress window, and of this object.
    LoadController(DriveSource& drives, MessageBoxes& messages, QWidget* owner);
    ~LoadController() override;

    // Searches the drives, confirming each iPod found with the user.
    void Locate();
    // Loads the songs of an accepted root.
    void LoadRoot(const std::string& root);

    bool Busy() const { return busy_; }
    ProgressWindow* Progress() const { return progress_.get(); }
    // Tests run the pauses faster; the program keeps their lengths.
    void SetPauseScale(double scale) { pauseScale_ = scale; }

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
    // The loaded rows, purged and in list order. Emitted once per successful load.
    void RowsReady(const std::vector<tavrin::SongRow>& rows);
    // The song count panel's new text.
    void SongCountChanged(const QString& text);
    // The command ended; loaded is true when the list was filled.
    void Finished(bool loaded);

  private:
    void StartLoad(const std::string& root);
    void Pause(int ms, void (LoadController::*next)());
    void Gather();
    void ReadTags();
    void Show();
    void Fail(const QString& text);
    void End(bool loaded);
    template <typename Fn>
    void Post(Fn&& fn);

    DriveSource& drives_;
    MessageBoxes& messages_;
    QWidget* owner_;
    std::string root_;  // the root being loaded, named in the boxes and the status line
    std::vector<std::string> paths_;
    std::vector<SongRow> rows_;
    std::unique_ptr<ProgressWindow> progress_;
    BackgroundJob job_;
    double pauseScale_ = 1.0;
    bool busy_ = false;
};

}  // namespace tavrin
