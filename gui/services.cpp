#include "gui/services.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>
#include <cmath>

namespace tavrin {

namespace {

QMessageBox::Icon ToQt(MessageBoxes::Icon icon) {
    switch (icon) {
        case MessageBoxes::Icon::Critical:
            return QMessageBox::Critical;
        case MessageBoxes::Icon::Warning:
            return QMessageBox::Warning;
        case MessageBoxes::Icon::Information:
            return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void QtMessageBoxes::Show(QWidget* parent, Icon icon, const QString& text, const QString& title) {
    QMessageBox box(ToQt(icon), title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtMessageBoxes::AskYesNo(QWidget* parent, Icon icon, const QString& text,
                              const QString& title) {
    QMessageBox box(ToQt(icon), title, text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() != QMessageBox::No;
}

QString QtFolderPicker::ChooseFolder(QWidget* parent, const QString& title) {
    return WithTrailingSeparator(QFileDialog::getExistingDirectory(parent, title));
}

QString WithTrailingSeparator(const QString& folder) {
    if (folder.isEmpty()) return {};
    QString native = QDir::toNativeSeparators(folder);
    const QChar sep = QDir::separator();
    return native.endsWith(sep) ? native : native + sep;
}

int Twips(const QWidget* widget, int twips) {
    double dpi = widget ? widget->logicalDpiX() : 96.0;
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

}  // namespace tavrin
