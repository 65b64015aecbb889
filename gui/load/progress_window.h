#pragma once

#include <QDialog>
#include <cstddef>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavrin {

// frmProgress: how far the load has come while tags are read, and the way to
// stop it.
class ProgressWindow : public QDialog {
    Q_OBJECT
  public:
    explicit ProgressWindow(QWidget* owner);
    QProgressBar& Bar() { return *bar_; }
    QLabel& Label() { return *label_; }
    QPushButton& CancelButton() { return *cancel_; }
    QPushButton& ShowListNowButton() { return *listNow_; }
    // Offers "Show List Now" beside Cancel, the line of songs read on a row
    // of its own above them.
    void OfferListNow();
    // Range 0 to total, at 0. With no song at all the bar stays empty rather than
    // showing a moving busy bar (which an empty range gives).
    void SetTotal(std::size_t total);
    // done of total songs read, and the time left once there is an estimate.
    void ShowRead(std::size_t done, std::size_t total, std::optional<double> secondsLeft);

  signals:
    // Cancel was clicked; the button stays disabled from then on.
    void CancelRequested();
    // Show List Now was clicked; it stays disabled from then on.
    void ListNowRequested();

  protected:
    // The window has no close box; the load closes it. Escape is no Cancel:
    // a load is stopped only on purpose.
    void reject() override {}

  private:
    QProgressBar* bar_;
    QLabel* label_;
    QPushButton* cancel_;
    QPushButton* listNow_;
};

}  // namespace tavrin
