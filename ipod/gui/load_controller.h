#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "base/background_job.h"
#include "ipod/library_load.h"

namespace tavrin {

class MainWindow;
class ProgressWindow;

// The Locate iPod command: finds the iPod and asks the user to confirm it, then
// gathers, reads, purges and orders the songs on worker threads while the window
// keeps answering. The pauses between the steps are timers.
class LoadController : public QObject {
    Q_OBJECT
  public:
    explicit LoadController(MainWindow& window);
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

    MainWindow& window_;
    std::string root_;
    std::vector<std::string> paths_;
    std::vector<SongRow> rows_;
    std::unique_ptr<ProgressWindow> progress_;
    BackgroundJob job_;
    double pauseScale_ = 1.0;
    bool busy_ = false;
};

}  // namespace tavrin
