/*
 * Builds the non-modal load progress dialog: one bar, placed and sized in twips through Twips,
 * with a title bar and no close box; reject does nothing, so only the load can close it.
 */
#include "ipod/gui/progress_window.h"

#include <QProgressBar>
#include <algorithm>

#include "gui/services.h"

namespace tavrin {

ProgressWindow::ProgressWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmProgress");
    setWindowTitle(tr("Loading iPod"));
    setModal(false);
    setFixedSize(Twips(this, 4680), Twips(this, 615));
    bar_ = new QProgressBar(this);
    bar_->setObjectName("progress");
    bar_->setGeometry(Twips(this, 120), Twips(this, 120), Twips(this, 4455), Twips(this, 375));
    SetTotal(0);
}

void ProgressWindow::SetTotal(std::size_t total) {
    bar_->setRange(0, std::max(1, static_cast<int>(total)));
    bar_->setValue(0);
}

}  // namespace tavrin
