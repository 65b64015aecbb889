#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/main_window.h"
#include "base/background_job.h"
#include "gui/app_icon.h"
#include "gui/app_info.h"
#include "gui/details/media_player.h"
#include "gui/quit_on_signals.h"
#include "gui/services.h"
#include "gui/single_instance.h"
#include "ipod/drive_source.h"

namespace {

// Asked from a terminal or by a package's scripts, where there may be no
// display to open a window on, and where a running copy must not be handed
// the question as a folder to open.
bool AskedForVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) return true;
    return false;
}

int Run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(tavrin::AppName());
    QApplication::setApplicationVersion(tavrin::AppVersion());
    // A logout, Ctrl+C or a closed terminal ends the program as Exit does, so
    // that an export stops cleanly instead of being cut off.
    tavrin::QuitOnSignals quitOnSignals;

    // `tavrin FOLDER` opens FOLDER as Open iPod Folder does (the desktop file
    // passes it the same way).
    const QStringList args = QApplication::arguments();
    const QString folder = args.size() > 1 ? QFileInfo(args[1]).absoluteFilePath() : QString();

    // A second copy of the program ends at once, without a word; the running one
    // comes to the front and opens the folder it was given.
    tavrin::SingleInstance instance(tavrin::SingleInstance::RuntimeFolder(),
                                    QStringLiteral("orlune-tavrin"));
    if (!instance.Claim(folder)) return 0;

    QApplication::setWindowIcon(tavrin::AppIcon());
    std::shared_ptr<tavrin::DriveSource> drives = tavrin::MakeSystemDriveSource();
    tavrin::QtMessageBoxes messages;
    tavrin::QtFolderPicker picker;
    tavrin::QtTrayIcon tray;
    tavrin::MediaPlayer player;
    tavrin::MainWindow window({drives, messages, picker, &tray, &player});
    QObject::connect(&instance, &tavrin::SingleInstance::HandedOver, &window,
                     [&window](const QString& handed) {
                         window.BringToFront();
                         if (!handed.isEmpty()) window.HandFolder(handed);
                     });
    window.show();
    if (!folder.isEmpty()) window.OpenFolder(folder);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (AskedForVersion(argc, argv)) {
        std::printf("tavrin %s\n", tavrin::AppVersion().toUtf8().constData());
        return 0;
    }
    const int status = Run(argc, argv);
    // The window, its lock and its socket are gone; what may be left is a read
    // of a device that never answered, which the clean-up at exit would run beside.
    if (tavrin::ThreadsLeftBehind()) std::_Exit(status);
    return status;
}
