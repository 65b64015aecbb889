#include "gui/shell/tray.h"

#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "gui/app_icon.h"

namespace tavrin {

QString TrayTip(const QString& status) {
    qsizetype end = 0;
    for (int chars = 0; chars < kTrayTipChars && end < status.size(); ++chars) {
        const bool pair = status[end].isHighSurrogate() && end + 1 < status.size() &&
                          status[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return status.left(end);
}

QtTrayIcon::QtTrayIcon(QObject* parent) : TrayIcon(parent), icon_(new QSystemTrayIcon(this)) {
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                // A single click, a press or a move over the icon does nothing.
                if (why == QSystemTrayIcon::DoubleClick) emit DoubleClicked();
            });
}

QtTrayIcon::~QtTrayIcon() = default;

bool QtTrayIcon::Available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::Add(const QIcon& icon, const QString& tip, QMenu* menu) {
    icon_->setIcon(icon);
    icon_->setToolTip(tip);
    icon_->setContextMenu(menu);
    icon_->show();
}

void QtTrayIcon::Remove() {
    icon_->hide();
}

TrayController::TrayController(QWidget* window, TrayIcon* tray, QMenu* menu)
    : QObject(window), window_(window), tray_(tray), menu_(menu) {
    setObjectName("tray");
    if (tray_) connect(tray_, &TrayIcon::DoubleClicked, this, &TrayController::Restore);
}

void TrayController::MinimizeToTray(const QString& status) {
    if (active_) return;
    if (!tray_ || !tray_->Available()) {
        window_->showMinimized();
        return;
    }
    tray_->Add(AppIcon(), TrayTip(status), menu_);
    active_ = true;
    window_->setWindowState(window_->windowState() | Qt::WindowMinimized);
    window_->hide();
}

void TrayController::Restore() {
    if (!active_) return;
    tray_->Remove();
    active_ = false;
    // A window mapped while still flagged minimized comes back iconic under a
    // window manager, and one that learns of the normal state only after the
    // map may iconify it again: the state is made normal before the window is
    // shown, and made so again whenever the window manager reports it
    // minimized before the window is active.
    window_->setWindowState(Qt::WindowNoState);
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!restoring_) window_->installEventFilter(this);
    restoring_ = true;
}

bool TrayController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || !restoring_) return false;
    if (event->type() == QEvent::WindowActivate && !window_->isMinimized()) {
        restoring_ = false;
        window_->removeEventFilter(this);
    } else if (event->type() == QEvent::WindowStateChange && window_->isMinimized() && !active_) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (active_ || !restoring_) return;
                window_->setWindowState(Qt::WindowNoState);
                window_->show();
                window_->raise();
                window_->activateWindow();
            },
            Qt::QueuedConnection);
    }
    return false;
}

void TrayController::Exit() {
    if (active_) tray_->Remove();
    active_ = false;
    emit ExitRequested();
}

}  // namespace tavrin
