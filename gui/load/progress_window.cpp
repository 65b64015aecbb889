/*
 * Builds the fixed-size, non-modal load progress dialog, sizing and placing each widget in twips
 * so it scales with the screen's DPI. It holds a bar, a line of songs read, a Cancel button and a
 * Show List Now button that starts hidden. Each button disables itself before emitting its signal,
 * so each signal fires at most once per window. OfferListNow grows the window by one row to make
 * room for the second button. SetTotal resets the bar and line, and ShowRead moves them; after
 * Cancel only the bar still moves.
 */
#include "gui/load/progress_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "base/time_left.h"
#include "gui/services.h"

namespace tavrin {

// CustomizeWindowHint with only WindowTitleHint gives a title bar with no close, minimize or
// maximize buttons.
ProgressWindow::ProgressWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmProgress");
    setWindowTitle(tr("Loading iPod"));
    setModal(false);
    // The bar as it always stood, with a line of songs read and the time left
    // under it, and Cancel at its right end.
    setFixedSize(Twips(this, 4680), Twips(this, 1080));
    bar_ = new QProgressBar(this);
    bar_->setObjectName("progress");
    bar_->setGeometry(Twips(this, 120), Twips(this, 120), Twips(this, 4455), Twips(this, 375));
    label_ = new QLabel(this);
    label_->setObjectName("lblProgress");
    label_->setGeometry(Twips(this, 120), Twips(this, 615), Twips(this, 3240), Twips(this, 345));
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName("cmdCancel");
    cancel_->setAutoDefault(false);
    cancel_->setGeometry(Twips(this, 3495), Twips(this, 600), Twips(this, 1080), Twips(this, 375));
    // Disabling first stops a second click from emitting again; ShowRead checks this disabled
    // state and leaves "Cancelling..." on the label from then on.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        cancel_->setEnabled(false);
        label_->setText(tr("Cancelling..."));
        emit CancelRequested();
    });
    listNow_ = new QPushButton(tr("Show List Now"), this);
    listNow_->setObjectName("cmdShowListNow");
    listNow_->setAutoDefault(false);
    listNow_->hide();
    connect(listNow_, &QPushButton::clicked, this, [this] {
        listNow_->setEnabled(false);
        emit ListNowRequested();
    });
    SetTotal(0);
}

void ProgressWindow::OfferListNow() {
    // Once the button is showing, further calls change nothing.
    if (listNow_->isVisible()) return;
    // One row more: the line of songs read takes the window's width, the two
    // buttons stand under it at the right.
    setFixedSize(Twips(this, 4680), Twips(this, 1545));
    label_->setGeometry(Twips(this, 120), Twips(this, 615), Twips(this, 4455), Twips(this, 345));
    cancel_->setGeometry(Twips(this, 3495), Twips(this, 1065), Twips(this, 1080), Twips(this, 375));
    listNow_->setGeometry(Twips(this, 1815), Twips(this, 1065), Twips(this, 1560),
                          Twips(this, 375));
    listNow_->show();
}

void ProgressWindow::SetTotal(std::size_t total) {
    // With 250 songs the range is 0 to 250; with none it is 0 to 1, still at 0.
    bar_->setRange(0, std::max(1, static_cast<int>(total)));
    bar_->setValue(0);
    ShowRead(0, total, std::nullopt);
}

void ProgressWindow::ShowRead(std::size_t done, std::size_t total,
                              std::optional<double> secondsLeft) {
    bar_->setValue(static_cast<int>(done));
    // The bar keeps following the count after Cancel, but the label stays as the click set it.
    if (!cancel_->isEnabled()) return;
    QString text = tr("%1 of %2 songs").arg(done).arg(total);
    // For example, "12 of 40 songs" gains ", <minutes and seconds> left" once an estimate exists.
    if (secondsLeft)
        text = tr("%1, %2 left").arg(text, QString::fromStdString(MinutesAndSeconds(*secondsLeft)));
    label_->setText(text);
}

}  // namespace tavrin
