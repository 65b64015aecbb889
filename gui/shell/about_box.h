#pragma once

#include <QDialog>

namespace tavrin {

// frmAbout: the program's name, version and maker, and what it can and cannot
// do. Its "&Close" label closes it on a click; tests reach the labels by name.
class AboutBox : public QDialog {
    Q_OBJECT
  public:
    explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace tavrin
