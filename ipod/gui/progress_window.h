#pragma once

#include <QDialog>

class QProgressBar;

namespace tavrin {

// frmProgress: how far the load has come while tags are read.
class ProgressWindow : public QDialog {
    Q_OBJECT
  public:
    explicit ProgressWindow(QWidget* owner);
    QProgressBar& Bar() { return *bar_; }

  protected:
    // The window has no close box; the load closes it.
    void reject() override {}

  private:
    QProgressBar* bar_;
};

}  // namespace tavrin
