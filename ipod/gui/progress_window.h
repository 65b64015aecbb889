#pragma once

#include <QDialog>
#include <cstddef>

class QProgressBar;

namespace tavrin {

// frmProgress: how far the load has come while tags are read.
class ProgressWindow : public QDialog {
    Q_OBJECT
  public:
    explicit ProgressWindow(QWidget* owner);
    QProgressBar& Bar() { return *bar_; }
    // Range 0 to total, at 0. With no song at all the bar stays empty rather than
    // showing a moving busy bar (which an empty range gives).
    void SetTotal(std::size_t total);

  protected:
    // The window has no close box; the load closes it.
    void reject() override {}

  private:
    QProgressBar* bar_;
};

}  // namespace tavrin
