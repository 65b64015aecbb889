/*
 * Runs the Locate iPod command as a chain of steps: Locate or LoadRoot sets busy_, then StartLoad,
 * Gather, ReadTags and Show follow one another, each started by a scaled timer or by a call the
 * worker posts back. Gathering, tag reading, purging and ordering run in job_, and their results
 * reach the window thread only through Post. root_, paths_, rows_ and progress_ carry state from
 * one step to the next. Each path through the chain ends in End, directly or through Show or Fail,
 * which clears busy_.
 */
#include "ipod/gui/load_controller.h"

#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include "gui/app_info.h"
#include "ipod/discovery.h"
#include "ipod/gui/progress_window.h"

namespace tavrin {

namespace {

// Reads the std::string's bytes as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// An empty text when there is no error, so that Fail adds no second line to its box.
QString Reason(const std::optional<Error>& error) {
    return error ? Q(Describe(*error)) : QString();
}

}  // namespace

LoadController::LoadController(DriveSource& drives, MessageBoxes& messages, QWidget* owner)
    : QObject(owner), drives_(drives), messages_(messages), owner_(owner) {}

LoadController::~LoadController() {
    // Stop and wait for a worker before this object goes; its queued calls die with it.
    job_.RequestStop();
    job_ = BackgroundJob();
}

// Runs fn on the window thread, if this controller still exists by then.
template <typename Fn>
void LoadController::Post(Fn&& fn) {
    // The queued call runs in this object's event loop, and Qt drops it if this object is deleted
    // first.
    QMetaObject::invokeMethod(this, std::forward<Fn>(fn), Qt::QueuedConnection);
}

void LoadController::Pause(int ms, void (LoadController::*next)()) {
    // The length is multiplied by pauseScale_: 1500 ms at a scale of 0.01 gives 15 ms. The timer
    // is tied to this object, so it never fires after destruction.
    QTimer::singleShot(static_cast<int>(ms * pauseScale_), this, next);
}

void LoadController::Locate() {
    // A second command while one runs is ignored and emits nothing.
    if (busy_) return;
    busy_ = true;
    emit LoadingChanged(true);
    emit StatusChanged(tr("Status: Searching for iPod..."));
    std::vector<std::string> declined;
    // The root just declined: the search reports AllDeclined, not NotFound, only
    // once something was declined and a root is held.
    std::string held;
    // Each pass searches again, skipping the roots already declined; "Yes" hands over to StartLoad
    // and leaves busy_ set until End.
    for (;;) {
        DiscoveryResult found = FindIpodDrive(drives_, declined, held);
        held = found.root;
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
        declined.push_back(found.root);
    }
}

void LoadController::LoadRoot(const std::string& root) {
    if (busy_) return;
    busy_ = true;
    emit LoadingChanged(true);
    StartLoad(root);
}

void LoadController::StartLoad(const std::string& root) {
    // Kept for the later steps, which name the root in their boxes and status texts.
    root_ = root;
    emit StatusChanged(tr("Status: Loading iPod on %1").arg(Q(root)));
    emit CaptionChanged(tr("iPod %1 - ").arg(Q(root)) + BaseCaption());
    emit RowsCleared();
    emit ListBusy(true);
    Pause(1500, &LoadController::Gather);
}

void LoadController::Gather() {
    emit StatusChanged(tr("Status: Gathering song paths on iPod..."));
    // The worker gets its own copy of the root, and the posted call reads root_ on the window
    // thread; the stop token goes unused here.
    job_ = BackgroundJob([this, root = root_](std::stop_token) {
        auto gathered = std::make_shared<GatheredPaths>(GatherLibrary(root));
        Post([this, gathered] {
            if (gathered->status == LoadStatus::NoMusicFolders) {
                messages_.Show(owner_, MessageBoxes::Icon::Warning,
                               tr("No music folders could be found on your iPod!"), tr("No Music"));
                emit StatusChanged(
                    tr("Status: Idle - No songs could be found on iPod %1").arg(Q(root_)));
                return End(false);
            }
            // Any status other than Loaded goes to Fail with the error's text, if there is one.
            if (gathered->status != LoadStatus::Loaded) return Fail(Reason(gathered->error));
            paths_ = std::move(gathered->paths);
            Pause(2000, &LoadController::ReadTags);
        });
    });
}

void LoadController::ReadTags() {
    emit StatusChanged(tr("Status: Acquiring ID3 Tag info..."));
    emit ListHidden(true);
    progress_ = std::make_unique<ProgressWindow>(owner_);
    progress_->Bar().setRange(0, static_cast<int>(paths_.size()));
    progress_->Bar().setValue(0);
    progress_->show();
    // paths_ is moved into the worker and is left empty; the bar's range above was set from its
    // size beforehand.
    job_ = BackgroundJob([this, paths = std::move(paths_)](std::stop_token stop) {
        LoadOptions options;
        // The callback runs on the worker; each count is posted, and it is dropped once Fail or
        // Show has reset progress_.
        options.progress = [this](std::size_t done, std::size_t) {
            Post([this, done] {
                if (progress_) progress_->Bar().setValue(static_cast<int>(done));
            });
        };
        auto result = std::make_shared<LoadResult>(ReadSongRows(paths, options, stop));
        // Purging and ordering also run on the worker, and only after a good read; their status
        // texts are posted in the same order as the progress counts.
        if (result->status == LoadStatus::Loaded) {
            Post([this] { emit StatusChanged(tr("Status: Purging extra entries...")); });
            PurgeUntitled(result->rows);
            Post([this] { emit StatusChanged(tr("Status: Organizing Music")); });
            OrderSongRows(result->rows);
        }
        Post([this, result] {
            if (result->status != LoadStatus::Loaded) return Fail(Reason(result->error));
            rows_ = std::move(result->rows);
            Pause(1000, &LoadController::Show);
        });
    });
}

void LoadController::Show() {
    // Taken before rows_ is emptied two lines down.
    const std::size_t count = rows_.size();
    emit RowsReady(rows_);
    rows_ = {};  // receivers copied what they keep; this copy would only take memory
    emit ListBusy(false);
    emit ListHidden(false);
    progress_.reset();
    emit StatusChanged(tr("Status: Idle"));
    emit SongCountChanged(tr("%1 Songs").arg(count));
    End(true);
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
    // busy_ is cleared before the signals go out, so a receiver of Finished can start a new
    // command without it being ignored.
    busy_ = false;
    emit LoadingChanged(false);
    emit Finished(loaded);
}

}  // namespace tavrin
