#include "ipod/gui/load_controller.h"

#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>

#include "ipod/discovery.h"
#include "app/main_window.h"
#include "ipod/gui/progress_window.h"

namespace tavrin {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QString Reason(const std::optional<Error>& error) {
    return error ? Q(Describe(*error)) : QString();
}

}  // namespace

LoadController::LoadController(MainWindow& window) : QObject(&window), window_(window) {}

LoadController::~LoadController() {
    // Stop and wait for a worker before this object goes; its queued calls die with it.
    job_.RequestStop();
    job_ = BackgroundJob();
}

// Runs fn on the window thread, if this controller still exists by then.
template <typename Fn>
void LoadController::Post(Fn&& fn) {
    QMetaObject::invokeMethod(this, std::forward<Fn>(fn), Qt::QueuedConnection);
}

void LoadController::Pause(int ms, void (LoadController::*next)()) {
    QTimer::singleShot(static_cast<int>(ms * pauseScale_), this, next);
}

void LoadController::Locate() {
    if (busy_) return;
    busy_ = true;
    window_.SetLoading(true);
    window_.SetStatus(tr("Status: Searching for iPod..."));
    std::vector<std::string> declined;
    MessageBoxes& messages = window_.Services().messages;
    for (;;) {
        DiscoveryResult found = FindIpodDrive(window_.Services().drives, declined, root_);
        root_ = found.root;
        if (found.kind == DiscoveryResult::Kind::NotFound) {
            messages.Show(&window_, MessageBoxes::Icon::Critical,
                          tr("No iPod could be found on your system!"), tr("No iPod found"));
            window_.SetStatus(tr("Status: Idle - iPod could not be detected!"));
            return End(false);
        }
        if (found.kind == DiscoveryResult::Kind::AllDeclined) {
            root_ = "DONE";
            return End(false);
        }
        window_.SetStatus(tr("Status: iPod Found!"));
        QString text = tr("An iPod was detected on drive %1").arg(Q(found.root)) + "\n" +
                       tr("Would you like to load it?") + "\n" +
                       tr("NOTE: Choosing 'No' will continue to search other drives for an iPod");
        if (messages.AskYesNo(&window_, MessageBoxes::Icon::Information, text, tr("iPod Found"))) {
            return StartLoad(found.root);
        }
        window_.SetStatus(
            tr("Status: Idle - iPod was found on %1 but was not loaded.").arg(Q(found.root)));
        declined.push_back(found.root);
    }
}

void LoadController::LoadRoot(const std::string& root) {
    if (busy_) return;
    busy_ = true;
    window_.SetLoading(true);
    StartLoad(root);
}

void LoadController::StartLoad(const std::string& root) {
    root_ = root;
    window_.SetStatus(tr("Status: Loading iPod on %1").arg(Q(root)));
    window_.setWindowTitle(tr("iPod %1 - ").arg(Q(root)) + MainWindow::BaseCaption());
    window_.Songs().SetRows({});
    window_.List().setEnabled(false);
    Pause(1500, &LoadController::Gather);
}

void LoadController::Gather() {
    window_.SetStatus(tr("Status: Gathering song paths on iPod..."));
    job_ = BackgroundJob([this, root = root_](std::stop_token) {
        auto gathered = std::make_shared<GatheredPaths>(GatherLibrary(root));
        Post([this, gathered] {
            if (gathered->status == LoadStatus::NoMusicFolders) {
                window_.Services().messages.Show(
                    &window_, MessageBoxes::Icon::Warning,
                    tr("No music folders could be found on your iPod!"), tr("No Music"));
                window_.SetStatus(
                    tr("Status: Idle - No songs could be found on iPod %1").arg(Q(root_)));
                return End(false);
            }
            if (gathered->status != LoadStatus::Loaded) return Fail(Reason(gathered->error));
            paths_ = std::move(gathered->paths);
            Pause(2000, &LoadController::ReadTags);
        });
    });
}

void LoadController::ReadTags() {
    window_.SetStatus(tr("Status: Acquiring ID3 Tag info..."));
    window_.List().setVisible(false);
    progress_ = std::make_unique<ProgressWindow>(&window_);
    progress_->Bar().setRange(0, static_cast<int>(paths_.size()));
    progress_->Bar().setValue(0);
    progress_->show();
    job_ = BackgroundJob([this, paths = std::move(paths_)](std::stop_token stop) {
        LoadOptions options;
        options.progress = [this](std::size_t done, std::size_t) {
            Post([this, done] {
                if (progress_) progress_->Bar().setValue(static_cast<int>(done));
            });
        };
        auto result = std::make_shared<LoadResult>(ReadSongRows(paths, options, stop));
        if (result->status == LoadStatus::Loaded) {
            Post([this] { window_.SetStatus(tr("Status: Purging extra entries...")); });
            PurgeUntitled(result->rows);
            Post([this] { window_.SetStatus(tr("Status: Organizing Music")); });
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
    const std::size_t count = rows_.size();
    window_.Songs().SetRows(std::move(rows_));
    rows_.clear();
    window_.List().setEnabled(true);
    window_.List().setVisible(true);
    window_.EnableCopyAll();
    progress_.reset();
    window_.SetStatus(tr("Status: Idle"));
    window_.SetSongCount(tr("%1 Songs").arg(count));
    End(true);
}

void LoadController::Fail(const QString& reason) {
    progress_.reset();
    window_.List().setEnabled(true);
    window_.List().setVisible(true);
    window_.Services().messages.Show(&window_, MessageBoxes::Icon::Critical,
                                     tr("The iPod on %1 could not be read.").arg(Q(root_)) +
                                         (reason.isEmpty() ? QString() : "\n" + reason),
                                     tr("iPod Not Loaded"));
    window_.SetStatus(tr("Status: Idle - iPod %1 could not be read!").arg(Q(root_)));
    End(false);
}

void LoadController::End(bool loaded) {
    busy_ = false;
    window_.SetLoading(false);
    emit Finished(loaded);
}

}  // namespace tavrin
