#pragma once

#include <QList>
#include <QString>
#include <deque>

#include "gui/services.h"

namespace tavrin::test {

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

}  // namespace tavrin::test
