#include "gui/load/load_controller.h"

#include <QApplication>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "base/background_job.h"
#include "base/text.h"
#include "base/time_left.h"
#include "base/utf8_path.h"
#include "gui/app_info.h"
#include "gui/load/progress_window.h"
#include "ipod/discovery.h"
#include "library/ipod_root.h"
#include "library/load_progress.h"

namespace tavrin {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QString Reason(const std::optional<Error>& error) {
    return error ? Q(Describe(*error)) : QString();
}

}  // namespace

// What a worker shares with the controller: results go through it while the
// controller lives, and nowhere once the controller has cut it. The lock makes
// a post and the cut exclude each other, so no post starts on a controller that
// is being destroyed.
class LoadController::WindowPost {
  public:
    explicit WindowPost(LoadController* controller) : controller_(controller) {}
    // Runs fn on the window thread, if the controller still exists by then.
    template <typename Fn>
    void Post(Fn&& fn) {
        std::lock_guard lock(mutex_);
        if (controller_)
            QMetaObject::invokeMethod(controller_, std::forward<Fn>(fn), Qt::QueuedConnection);
    }
    void Cut() {
        std::lock_guard lock(mutex_);
        controller_ = nullptr;
    }

  private:
    std::mutex mutex_;
    LoadController* controller_;
};

LoadController::LoadController(std::shared_ptr<DriveSource> drives, MessageBoxes& messages,
                               QWidget* owner)
    : QObject(owner),
      drives_(std::move(drives)),
      messages_(messages),
      owner_(owner),
      caption_(BaseCaption()),
      load_([](const std::string& root, const LoadSettings& settings, LoadObserver* observer,
               std::stop_token stop) {
          return LoadIpodLibrary(root, settings, observer, std::move(stop));
      }),
      toWindow_(std::make_shared<WindowPost>(this)),
      tick_(new QTimer(this)) {
    // Often enough that a list shown early follows the reads without a lag
    // anyone notices, rarely enough to cost nothing.
    tick_->setInterval(250);
    connect(tick_, &QTimer::timeout, this, &LoadController::Tick);
}

LoadController::~LoadController() {
    stop_.request_stop();
    toWindow_->Cut();
}

// Starts job(stop token) on a detached thread; the job reaches this object only
// through toWindow_.
template <typename Job>
void LoadController::Launch(Job&& job) {
    stop_ = std::stop_source();
    RunDetached(std::forward<Job>(job), stop_.get_token());
}

void LoadController::Pause(int ms, void (LoadController::*next)()) {
    QTimer::singleShot(static_cast<int>(ms * pauseScale_), this, [this, next, run = run_] {
        if (run == run_) (this->*next)();
    });
}

void LoadController::Locate() {
    if (busy_) return;
    busy_ = true;
    emit LoadingChanged(true);
    emit StatusChanged(tr("Status: Searching for iPod..."));
    declined_.clear();
    lastFound_.clear();
    Scan();
}

void LoadController::Scan() {
    Launch([toWindow = toWindow_, self = this, drives = drives_, declined = declined_,
            lastFound = lastFound_](std::stop_token stop) {
        DiscoveryResult found = FindIpodDrive(*drives, declined, lastFound);
        if (stop.stop_requested()) return;
        toWindow->Post([self, found] { self->Found(found); });
    });
}

void LoadController::Found(const DiscoveryResult& found) {
    // The search reports AllDeclined, not NotFound, only once something was
    // declined and a root is held.
    lastFound_ = found.root;
    if (found.kind == DiscoveryResult::Kind::NotFound) {
        messages_.Show(owner_, MessageBoxes::Icon::Critical,
                       tr("No iPod could be found on your system!"), tr("No iPod found"));
        emit StatusChanged(tr("Status: Idle - iPod could not be detected!"));
        return End(false);
    }
    if (found.kind == DiscoveryResult::Kind::AllDeclined) return End(false);
    emit StatusChanged(tr("Status: iPod Found!"));
    QString text = tr("An iPod was detected on drive %1").arg(Q(found.root)) + "\n" +
                   tr("Would you like to load it?") + "\n" +
                   tr("NOTE: Choosing 'No' will continue to search other drives for an iPod");
    if (messages_.AskYesNo(owner_, MessageBoxes::Icon::Information, text, tr("iPod Found"))) {
        return StartLoad(found.root);
    }
    emit StatusChanged(
        tr("Status: Idle - iPod was found on %1 but was not loaded.").arg(Q(found.root)));
    declined_.push_back(found.root);
    Scan();
}

void LoadController::OpenFolder(const std::string& root) {
    if (busy_) return;
    busy_ = true;
    emit LoadingChanged(true);
    Launch([toWindow = toWindow_, self = this,
            root = std::string(root)](std::stop_token stop) mutable {
        std::optional<std::string> ipod = IpodRootOfFolder(root);
        const bool holds = ipod.has_value();
        if (ipod) root = std::move(*ipod);
        if (stop.stop_requested()) return;
        toWindow->Post([self, root, holds] {
            if (holds) return self->StartLoad(root);
            self->messages_.Show(
                self->owner_, MessageBoxes::Icon::Warning,
                tr("The folder %1 holds no iPod music: there is no iPod_Control folder in it.")
                    .arg(Q(root)),
                tr("No iPod Music"));
            self->End(false);
        });
    });
}

void LoadController::LoadRoot(const std::string& root) {
    if (busy_) return;
    busy_ = true;
    emit LoadingChanged(true);
    StartLoad(root);
}

// Shows on the window each stage the load reports, and holds the load's thread
// for the pause the window keeps before a stage (a stop ends the pause).
class LoadController::StageShow final : public LoadObserver {
  public:
    // quick: the pauses before the stages are left out (the user asked for
    // the list as soon as it can be shown).
    StageShow(std::shared_ptr<WindowPost> toWindow, LoadController* self, double scale, bool quick,
              std::stop_token stop)
        : toWindow_(std::move(toWindow)),
          self_(self),
          scale_(quick ? 0 : scale),
          stop_(std::move(stop)) {}

    void StageBegins(LoadStage stage, std::size_t songFiles) override {
        switch (stage) {
            case LoadStage::Gathering:
                Wait(1500);
                Show([self = self_] {
                    emit self->StatusChanged(tr("Status: Gathering song paths on iPod..."));
                });
                break;
            case LoadStage::Reading:
                Wait(2000);
                Show([self = self_, songFiles] {
                    emit self->StatusChanged(tr("Status: Acquiring ID3 Tag info..."));
                    emit self->ListHidden(true);
                    self->progress_ = std::make_unique<ProgressWindow>(self->owner_);
                    self->progress_->SetTotal(songFiles);
                    // Queued: Cancel deletes the window that asks for it.
                    connect(self->progress_.get(), &ProgressWindow::CancelRequested, self,
                            &LoadController::Cancel, Qt::QueuedConnection);
                    connect(self->progress_.get(), &ProgressWindow::ListNowRequested, self,
                            &LoadController::ShowListNow, Qt::QueuedConnection);
                    self->reading_.start();
                    self->readTotal_ = songFiles;
                    self->tick_->start();
                    self->progress_->show();
                    // An iPod with a database lists at once for a user who
                    // always wants that; Cancel stays at hand until it does.
                    if (self->listFirst_ && self->live_->Library()) self->ShowListNow();
                });
                break;
            case LoadStage::Naming:
                Post([self = self_] {
                    emit self->StatusChanged(tr("Status: Purging extra entries..."));
                });
                break;
            case LoadStage::Ordering:
                Post([self = self_] { emit self->StatusChanged(tr("Status: Organizing Music")); });
                break;
        }
    }

    void FilesRead(std::size_t done, std::size_t total) override {
        Post([self = self_, done, total] {
            self->readDone_ = done;
            self->readTotal_ = total;
            if (!self->progress_) return;
            const double seconds = static_cast<double>(self->reading_.elapsed()) / 1000;
            self->progress_->ShowRead(done, total, LoadSecondsLeft(done, total, seconds));
        });
    }

  private:
    // Runs fn on the window's thread unless the load is stopped by then: a
    // cancelled load says nothing more.
    template <typename Fn>
    void Post(Fn fn) {
        toWindow_->Post([fn = std::move(fn), stop = stop_] {
            if (!stop.stop_requested()) fn();
        });
    }

    // Runs show on the window's thread and returns once it has run (or the
    // load is stopped), so that the window says what the load does before it
    // does it.
    template <typename Fn>
    void Show(Fn show) {
        struct Shown {
            std::mutex mutex;
            std::condition_variable_any cv;
            bool done = false;
        };
        auto shown = std::make_shared<Shown>();
        Post([show = std::move(show), shown] {
            show();
            std::lock_guard lock(shown->mutex);
            shown->done = true;
            shown->cv.notify_all();
        });
        std::unique_lock lock(shown->mutex);
        shown->cv.wait(lock, stop_, [&] { return shown->done; });
    }

    void Wait(int ms) {
        if (scale_ == 0) return;
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait_for(
            lock, stop_, std::chrono::milliseconds(static_cast<int>(ms * scale_)),
            [] { return false; });
    }

    std::shared_ptr<WindowPost> toWindow_;
    LoadController* self_;
    double scale_;
    std::stop_token stop_;
};

void LoadController::StartLoad(const std::string& root) {
    root_ = root;
    loading_ = true;
    emit StatusChanged(tr("Status: Loading iPod on %1").arg(Q(root)));
    captionBefore_ = caption_;
    caption_ = tr("iPod %1 - ").arg(Q(root)) + BaseCaption();
    emit CaptionChanged(caption_);
    before_ = std::move(loaded_);
    loaded_.reset();
    hint_.clear();
    emit RowsCleared();
    emit ListBusy(true);
    early_ = Early::Off;
    ended_.reset();
    readDone_ = readTotal_ = 0;
    live_ = std::make_shared<LiveList>();
    LoadSettings settings;
    settings.live = live_;
    settings.databaseFirst = listFirst_;
    Launch([toWindow = toWindow_, self = this, root, scale = pauseScale_, quick = listFirst_,
            settings, load = load_](std::stop_token stop) {
        StageShow stages(toWindow, self, scale, quick, stop);
        std::shared_ptr<const LoadedLibrary> library = load(root, settings, &stages, stop);
        if (stop.stop_requested()) return;
        toWindow->Post([self, library, stop] {
            if (!stop.stop_requested()) self->Loaded(library);
        });
    });
}

void LoadController::Cancel() {
    if (!loading_) return;
    stop_.request_stop();
    ++run_;
    progress_.reset();
    listCall_.Drop();
    // A list shown early goes with its load.
    if (early_ == Early::Shown && !before_) emit RowsCleared();
    loaded_ = std::move(before_);
    if (loaded_)
        Present();
    else
        hint_.clear();
    if (caption_ != captionBefore_) {
        caption_ = captionBefore_;
        emit CaptionChanged(caption_);
    }
    emit ListBusy(false);
    emit ListHidden(false);
    emit StatusChanged(tr("Status: Idle - Loading of iPod %1 cancelled.").arg(Q(root_)));
    End(false);
}

void LoadController::Loaded(std::shared_ptr<const LoadedLibrary> library) {
    if (early_ == Early::Shown) {
        if (library->status == LoadStatus::Loaded) {
            ended_ = std::move(library);
            return Tick();
        }
        // A load that fails takes the list it showed early with it.
        loaded_.reset();
        emit RowsCleared();
    }
    listCall_.Drop();
    early_ = Early::Off;
    if (library->status == LoadStatus::NoMusicFolders) {
        messages_.Show(owner_, MessageBoxes::Icon::Warning,
                       tr("No music folders could be found on your iPod!"), tr("No Music"));
        emit StatusChanged(tr("Status: Idle - No songs could be found on iPod %1").arg(Q(root_)));
        return End(false);
    }
    if (library->status != LoadStatus::Loaded) return Fail(Reason(library->error));
    loaded_ = std::move(library);
    Pause(1000, &LoadController::Show);
}

void LoadController::Show() {
    Present();
    emit ListBusy(false);
    emit ListHidden(false);
    progress_.reset();
    emit StatusChanged(EndStatus());
    End(true);
}

QString LoadController::EndStatus() const {
    QString status = hint_.isEmpty() ? tr("Status: Idle") : hint_;
    // Songs a damaged database left unnamed are in neither list: said at the
    // load's end, with the reason, before anything else.
    if (loaded_->databaseError && loaded_->unnamedForDatabase > 0) {
        const std::size_t n = loaded_->unnamedForDatabase;
        // Without the database's path, which would push the reason out of a
        // status line of a window's width.
        Error reason = *loaded_->databaseError;
        reason.subject.clear();
        const QString why = Q(Describe(reason));
        status = n == 1 ? tr("Status: 1 song left unnamed: %1").arg(why)
                        : tr("Status: %1 songs left unnamed: %2").arg(n).arg(why);
    } else if (const std::size_t n = loaded_->unreadable.size()) {
        // A song the iPod would not give is never left out unseen.
        status = n == 1 ? tr("Status: 1 song could not be read from the iPod")
                        : tr("Status: %1 songs could not be read from the iPod").arg(n);
    }
    return status;
}

void LoadController::ShowListNow() {
    if (!loading_ || !live_ || early_ == Early::Listing || early_ == Early::Shown) return;
    early_ = Early::Listing;
    if (progress_) progress_->ShowListNowButton().setEnabled(false);
    emit StatusChanged(tr("Status: Reading the iPod's own list..."));
    // The database may still be on its way from a slow disk: the window
    // never waits for it.
    listCall_.Start(
        this,
        [live = live_, all = allSongs_](std::stop_token stop, CallPulse&) {
            return live->List(stop, all);
        },
        [this, run = run_](std::optional<Result<std::vector<SongRow>>> list) {
            if (run == run_) ListShown(std::move(list));
        });
}

void LoadController::ListShown(std::optional<Result<std::vector<SongRow>>> list) {
    if (!loading_ || early_ != Early::Listing || !list) return;
    if (!*list) {
        // The load goes on as it would have; Listable keeps it from being
        // offered again.
        early_ = Early::Off;
        if (progress_) progress_->ShowListNowButton().hide();
        emit StatusChanged(tr("Status: The iPod's own list could not be read: %1")
                               .arg(Q(Describe(list->error()))));
        return;
    }
    early_ = Early::Shown;
    progress_.reset();
    loaded_ = live_->Library();
    hint_.clear();
    const std::vector<SongRow>& rows = **list;
    emit RowsReady(rows);
    emit LeftOutChanged(0, 0);
    emit UnreadableChanged({});
    const std::size_t missing = live_->Missing();
    emit SongCountChanged(missing == 0
                              ? tr("%1 Songs").arg(rows.size())
                              : tr("%1 Songs (%2 without a file)").arg(rows.size()).arg(missing));
    emit ListBusy(false);
    emit ListHidden(false);
    Tick();
}

void LoadController::Tick() {
    if (!loading_) {
        tick_->stop();
        return;
    }
    switch (early_) {
        case Early::Off: {
            if (!progress_ || !live_ || !live_->Listable()) return;
            if (listFirst_) return ShowListNow();
            const double seconds = static_cast<double>(reading_.elapsed()) / 1000;
            if (WorthListingEarly(readDone_, readTotal_, seconds, 10 * pauseScale_)) {
                early_ = Early::Offered;
                progress_->OfferListNow();
            }
            return;
        }
        case Early::Offered:
        case Early::Listing:
            return;
        case Early::Shown:
            break;
    }
    // A dialog in front of the list works on the rows it was given: the list
    // changes once it is closed.
    if (QApplication::activeModalWidget()) return;
    if (ended_) return Settle();
    const RowPatch patch = live_->TakeRead(allSongs_);
    if (!patch.Empty()) emit RowsPatched(patch);
    const double seconds = static_cast<double>(reading_.elapsed()) / 1000;
    QString status =
        tr("Status: Reading tags behind the list: %1 of %2 songs").arg(readDone_).arg(readTotal_);
    if (const auto left = LoadSecondsLeft(readDone_, readTotal_, seconds))
        status = tr("%1, %2 left").arg(status, Q(MinutesAndSeconds(*left)));
    emit StatusChanged(status);
}

void LoadController::Settle() {
    const std::size_t missing = live_->Missing();
    loaded_ = std::move(ended_);
    const ShownSongs shown = loaded_->Shown(allSongs_);
    emit RowsPatched(live_->Settle(shown.rows));
    Tell(shown);
    early_ = Early::Off;
    tick_->stop();
    // What the list was missing is said, not dropped unseen.
    QString note = tr("all tags read, the list is complete");
    if (missing == 1)
        note += tr("; 1 song the iPod's database lists has no file");
    else if (missing > 1)
        note += tr("; %1 songs the iPod's database lists have no file").arg(missing);
    const QString status = EndStatus();
    emit StatusChanged(status == tr("Status: Idle") ? tr("Status: Idle - %1").arg(note)
                                                    : status + " - " + note);
    End(true);
}

void LoadController::Present() {
    const ShownSongs shown = loaded_->Shown(allSongs_);
    emit RowsReady(shown.rows);
    Tell(shown);
}

void LoadController::Tell(const ShownSongs& shown) {
    // Nobody should lose music without knowing: what the list leaves out is
    // said once, with the way to include it.
    const QString where = tr("View > Include Songs Without ID3 Titles");
    if (shown.leftOut == 0)
        hint_.clear();
    else if (shown.leftOut == 1)
        hint_ = tr("Status: 1 song without an ID3 title left out: %1").arg(where);
    else
        hint_ =
            tr("Status: %1 songs without ID3 titles left out: %2").arg(shown.leftOut).arg(where);
    emit LeftOutChanged(shown.leftOutMp4, shown.leftOutMp3);
    QStringList unreadable;
    for (const Error& e : loaded_->unreadable) unreadable << Q(Describe(e));
    emit UnreadableChanged(unreadable);
    const std::size_t others = shown.fromMp4 + shown.fromDatabase;
    emit SongCountChanged(
        others == 0 ? tr("%1 Songs").arg(shown.rows.size())
                    : tr("%1 Songs (%2 without ID3 titles)").arg(shown.rows.size()).arg(others));
}

void LoadController::SetAllSongs(bool on) {
    if (on == allSongs_) return;
    allSongs_ = on;
    // A load under way settles its list with the option as it stands at its end.
    if (loaded_ && !busy_) Present();
}

void LoadController::Fail(const QString& reason) {
    progress_.reset();
    emit ListBusy(false);
    emit ListHidden(false);
    messages_.Show(owner_, MessageBoxes::Icon::Critical,
                   tr("The iPod on %1 could not be read.").arg(Q(root_)) +
                       (reason.isEmpty() ? QString() : "\n" + reason),
                   tr("iPod Not Loaded"));
    emit StatusChanged(tr("Status: Idle - iPod %1 could not be read!").arg(Q(root_)));
    End(false);
}

void LoadController::End(bool loaded) {
    busy_ = false;
    loading_ = false;
    tick_->stop();
    listCall_.Drop();
    early_ = Early::Off;
    ended_.reset();
    // What it kept of the songs read (a copy of each) goes with the load.
    live_.reset();
    before_.reset();
    emit LoadingChanged(false);
    emit Finished(loaded);
}

}  // namespace tavrin
