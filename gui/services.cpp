/*
 * Provides the Qt-backed message boxes and folder picker, along with layout and path helpers they
 * share. FitTitle widens a box so its title fits, and both box kinds call it before exec. While
 * the folder dialog is alive, SettingsTurnedAway points QSettings' user path at a place that
 * cannot exist, so the dialog's saved state never reaches the user's settings. Twips turns the
 * twip measures used across the windows into pixels at a widget's DPI.
 */
#include "gui/services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSettings>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QWidget>
#include <cmath>

namespace tavrin {

namespace {

// A value outside the three cases falls through to NoIcon.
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

void FitTitle(QMessageBox& box) {
    // The title bar's icon and buttons, and a margin: about an inch and a half.
    const int titleBar = Twips(&box, 2160);
    // Title bars often set their text in bold.
    QFont font = box.font();
    font.setBold(true);
    // The bold title width plus 2160 twips, which is 144 px at 96 DPI.
    const int wanted = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + titleBar;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    // Nothing is added when the layout is not a grid or the box is already wide enough.
    if (!grid || box.sizeHint().width() >= wanted) return;
    // QMessageBox sizes itself from its layout: a spacer across it is the one
    // width it keeps.
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

void QtMessageBoxes::Show(QWidget* parent, Icon icon, const QString& text, const QString& title) {
    QMessageBox box(ToQt(icon), title, text, QMessageBox::Ok, parent);
    FitTitle(box);
    box.exec();
}

bool QtMessageBoxes::AskYesNo(QWidget* parent, Icon icon, const QString& text,
                              const QString& title) {
    QMessageBox box(ToQt(icon), title, text, QMessageBox::Yes | QMessageBox::No, parent);
    FitTitle(box);
    // Any result other than No counts as yes.
    return box.exec() != QMessageBox::No;
}

SettingsTurnedAway::SettingsTurnedAway() {
    QString exe = QCoreApplication::applicationFilePath();
    // This is a folder beneath the program file itself, or beneath /dev/null, which cannot be
    // created, so settings written meanwhile are not stored.
    if (exe.isEmpty()) exe = QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, exe + "/settings");
}

SettingsTurnedAway::~SettingsTurnedAway() {
    // Qt's own default for the user's settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString PickerStartFolder() {
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // A Desktop path that is empty or not a folder falls back to the home folder.
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return desktop;
    return QDir::homePath();
}

QString QtFolderPicker::ChooseFolder(QWidget* parent, const QString& title) {
    SettingsTurnedAway unsaved;  // outlives the dialog, whose destructor writes
    QString chosen;
    {
        QFileDialog dialog(parent, title);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setDirectory(PickerStartFolder());
        // If the dialog is cancelled, chosen stays empty, and WithTrailingSeparator returns empty
        // for it.
        if (dialog.exec() == QDialog::Accepted) chosen = dialog.selectedFiles().value(0);
    }
    return WithTrailingSeparator(chosen);
}

QString WithTrailingSeparator(const QString& folder) {
    if (folder.isEmpty()) return {};
    QString native = QDir::toNativeSeparators(folder);
    const QChar sep = QDir::separator();
    // For example, "/media/ipod" becomes "/media/ipod/", while "E:\" is kept as it is.
    return native.endsWith(sep) ? native : native + sep;
}

int Twips(const QWidget* widget, int twips) {
    // With no widget, 96 DPI is assumed; 1440 twips make an inch, so 4680 twips are 312 px at 96
    // DPI.
    double dpi = widget ? widget->logicalDpiX() : 96.0;
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

}  // namespace tavrin
