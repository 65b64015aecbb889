#pragma once

#include <QString>

class QWidget;

class QMessageBox;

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

// A short message makes a narrow box, whose title the window manager then cuts
// ("Expo… leted"): widens the box to hold its whole title beside the title
// bar's buttons. Call once title and text are set.
void FitTitle(QMessageBox& box);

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

// QFileDialog reads its history from QSettings(UserScope, "QtProject") when it
// is made and writes it back when it is destroyed, cancelled or not; Qt has no
// switch for that. So while one of these lives (made before the file dialog, so
// that it outlives it), the user's settings of the native format lie inside the
// program's executable: a folder under a file can never be made, so QSettings
// finds nothing to read and gives up before it writes anything (no folder, no
// lock file, no temporary file). The program's own settings are not touched
// meanwhile. (Windows keeps native settings in the registry, where the path has
// no effect.)
class SettingsTurnedAway {
  public:
    SettingsTurnedAway();
    ~SettingsTurnedAway();
    SettingsTurnedAway(const SettingsTurnedAway&) = delete;
    SettingsTurnedAway& operator=(const SettingsTurnedAway&) = delete;
};

// Where the folder picker starts: the desktop folder if it exists, else home.
QString PickerStartFolder();

// A folder as the pickers hand it on: one trailing separator, empty when none.
QString WithTrailingSeparator(const QString& folder);

// Pixels for a length in twips (1440 to the inch) at the widget's logical DPI.
int Twips(const QWidget* widget, int twips);

}  // namespace tavrin
