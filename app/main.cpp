#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include "app/main_window.h"
#include "gui/app_icon.h"
#include "gui/app_info.h"
#include "gui/services.h"
#include "ipod/drive_source.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(tavrin::AppName());
    QApplication::setApplicationVersion(tavrin::AppVersion());

    // A second copy of the program ends at once, without a word.
    QString runtime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                          ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                          : QString();
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    QLockFile instance(QDir(runtime).filePath(QStringLiteral("orlune-tavrin.lock")));
    instance.setStaleLockTime(0);
    if (!instance.tryLock(0)) return 0;

    QApplication::setWindowIcon(tavrin::AppIcon());
    std::shared_ptr<tavrin::DriveSource> drives = tavrin::MakeSystemDriveSource();
    tavrin::QtMessageBoxes messages;
    tavrin::QtFolderPicker picker;
    tavrin::QtTrayIcon tray;
    tavrin::MainWindow window({drives, messages, picker, &tray});
    window.show();
    return QApplication::exec();
}
