#pragma once

#include <QString>

class QWidget;

namespace tavrin {

// The message boxes a command shows. Tests answer them through a script.
class MessageBoxes {
  public:
    enum class Icon { Critical, Warning, Information };
    virtual ~MessageBoxes() = default;
    // A box with an OK button.
    virtual void Show(QWidget* parent, Icon icon, const QString& text, const QString& title) = 0;
    // A box with Yes and No; true when the answer is Yes.
    virtual bool AskYesNo(QWidget* parent, Icon icon, const QString& text,
                          const QString& title) = 0;
};

// Chooses a folder; returns it with one trailing separator, or empty text when
// the user cancels.
class FolderPicker {
  public:
    virtual ~FolderPicker() = default;
    virtual QString ChooseFolder(QWidget* parent, const QString& title) = 0;
};

class QtMessageBoxes : public MessageBoxes {
  public:
    void Show(QWidget* parent, Icon icon, const QString& text, const QString& title) override;
    bool AskYesNo(QWidget* parent, Icon icon, const QString& text, const QString& title) override;
};

// Qt's folder dialog, starting at the user's desktop (home when there is none).
// It writes nothing to disk: Qt's dialog keeps its history and last folder in
// the QtProject settings, which the picker turns away (see services.cpp).
class QtFolderPicker : public FolderPicker {
  public:
    QString ChooseFolder(QWidget* parent, const QString& title) override;
};

// Where the folder picker starts: the desktop folder if it exists, else home.
QString PickerStartFolder();

// A folder as the pickers hand it on: one trailing separator, empty when none.
QString WithTrailingSeparator(const QString& folder);

// Pixels for a length in twips (1440 to the inch) at the widget's logical DPI.
int Twips(const QWidget* widget, int twips);

}  // namespace tavrin
