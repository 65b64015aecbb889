#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tavrin {

// The longest tip the icon shows, in characters; the platform's field held 64
// with its closing NUL.
inline constexpr int kTrayTipChars = 63;

// The status line as the icon's tip: its first kTrayTipChars characters (code
// points), so that a character outside the BMP is never cut in half.
QString TrayTip(const QString& status);

// One icon in the desktop's notification area. Tests put a fake in its place.
class TrayIcon : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // False when the desktop has no notification area to put the icon in.
    virtual bool Available() const = 0;
    // Shows the icon with its tip; a right click pops up menu.
    virtual void Add(const QIcon& icon, const QString& tip, QMenu* menu) = 0;
    virtual void Remove() = 0;

  signals:
    // A double click with the left button on the icon.
    void DoubleClicked();
};

// The real icon, through QSystemTrayIcon.
class QtTrayIcon : public TrayIcon {
    Q_OBJECT
  public:
    explicit QtTrayIcon(QObject* parent = nullptr);
    ~QtTrayIcon() override;
    bool Available() const override;
    void Add(const QIcon& icon, const QString& tip, QMenu* menu) override;
    void Remove() override;

  private:
    QSystemTrayIcon* icon_;
};

// The window's in-tray state (TrayActive) and the moves between Shown and In tray.
class TrayController : public QObject {
    Q_OBJECT
  public:
    // tray may be null: the desktop then counts as having no notification area.
    TrayController(QWidget* window, TrayIcon* tray, QMenu* menu);

    // TrayActive: the window is hidden and its icon is in the notification area.
    bool Active() const { return active_; }

    // Minimize to Tray, with the status line of this moment as the tip. With no
    // notification area the window is only minimized, so the taskbar still
    // brings it back.
    void MinimizeToTray(const QString& status);
    // Show Tavrin, or a double click on the icon: the window comes back in its
    // normal state, even if it was maximized before.
    void Restore();
    // Exit Tavrin: the icon goes first, then the program is asked to end.
    void Exit();

  signals:
    void ExitRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window_;
    TrayIcon* tray_;
    QMenu* menu_;
    bool active_ = false;
    // From a restore until the window is active again.
    bool restoring_ = false;
};

}  // namespace tavrin
