#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include "gui/app_icon.h"
#include "ipod/drive_source.h"
#include "app/main_window.h"
#include "gui/services.h"
#include "gui/version.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orlune Tavrin"));
    QApplication::setApplicationVersion(
        QStringLiteral("%1.%2").arg(tavrin::kVersionMajor).arg(tavrin::kVersionMinor));

    // A second copy of the program ends at once, without a word.
    QString runtime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                          ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                          : QString();
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    QLockFile instance(QDir(runtime).filePath(QStringLiteral("orlune-tavrin.lock")));
    instance.setStaleLockTime(0);
    if (!instance.tryLock(0)) return 0;

    QApplication::setWindowIcon(tavrin::AppIcon());
    std::unique_ptr<tavrin::DriveSource> drives = tavrin::MakeSystemDriveSource();
    tavrin::QtMessageBoxes messages;
    tavrin::QtFolderPicker picker;
    tavrin::MainWindow window({*drives, messages, picker});
    window.show();
    return QApplication::exec();
}
