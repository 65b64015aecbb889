#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "gui/details/player.h"
#include "gui/services.h"
#include "gui/shell/tray.h"
#include "ipod/drive_source.h"

namespace tavrin::test {

// The texts of a 0-based column, top to bottom, as the list shows them.
inline QStringList Column(const QAbstractItemModel& model, int column) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, column).data().toString();
    return out;
}

// Records every box and answers Yes/No boxes from a script (Yes when it runs out).
class ScriptedMessages : public MessageBoxes {
  public:
    struct Box {
        Icon icon;
        QString text;
        QString title;
        bool question;
    };
    void Show(QWidget*, Icon icon, const QString& text, const QString& title) override {
        boxes.push_back({icon, text, title, false});
    }
    bool AskYesNo(QWidget*, Icon icon, const QString& text, const QString& title) override {
        boxes.push_back({icon, text, title, true});
        if (answers.empty()) return true;
        bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::deque<bool> answers;
    QList<Box> boxes;
};

// Hands out scripted folders; empty text is a cancelled picker.
class ScriptedPicker : public FolderPicker {
  public:
    QString ChooseFolder(QWidget*, const QString& title) override {
        titles << title;
        if (folders.empty()) return {};
        QString f = folders.front();
        folders.pop_front();
        return f;
    }
    std::deque<QString> folders;
    QStringList titles;
};

// A drive source whose scan blocks, as a spinning-up USB disk does, until the
// test releases it. The block is bounded so that code which waits for the scan
// fails its test rather than hanging it.
class BlockingDrives : public DriveSource {
  public:
    explicit BlockingDrives(std::vector<Drive> drives) : drives_(std::move(drives)) {}
    std::vector<Drive> Drives() override {
        std::unique_lock lock(mutex_);
        inside_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(3), [this] { return released_; });
        inside_ = false;
        ++returned_;
        changed_.notify_all();
        return drives_;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool Inside() {
        std::lock_guard lock(mutex_);
        return inside_;
    }
    bool WaitInside() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return inside_; });
    }
    bool WaitReturned(int scans) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [this, scans] { return returned_ >= scans; });
    }

  private:
    std::vector<Drive> drives_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false;
    bool released_ = false;
    int returned_ = 0;
};

// A notification area that records what the window puts into it; a test plays
// the user's double click.
class FakeTray : public TrayIcon {
  public:
    bool Available() const override { return available; }
    void Add(const QIcon& icon, const QString& tip, QMenu* menu) override {
        shown = true;
        tips << tip;
        iconIsNull = icon.isNull();
        this->menu = menu;
    }
    void Remove() override {
        shown = false;
        ++removals;
    }
    void DoubleClick() { emit DoubleClicked(); }
    bool available = true;
    bool shown = false;
    bool iconIsNull = true;
    QStringList tips;
    QMenu* menu = nullptr;
    int removals = 0;
};

// A player that records what it is asked to play; `playable` answers Play and
// Fail plays the backend finding the file undecodable later.
class FakePlayer : public Player {
  public:
    bool Play(const QString& path) override {
        played << path;
        current = playable ? path : QString();
        return playable;
    }
    void Stop() override { ++stops; }
    void Fail() { emit Failed(); }
    void End() { emit Finished(); }
    bool playable = true;
    QStringList played;
    QString current;  // the file playing since the last Play; empty when none started
    int stops = 0;
};

}  // namespace tavrin::test
