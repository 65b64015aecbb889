// Writes the program's icon as PNG files, one per size, from the very drawing
// the window, the tray and the About box show: render_icon OUT_DIR SIZE...
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "gui/app_icon.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = QGuiApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: render_icon OUT_DIR SIZE...\n");
        return 2;
    }
    QDir out(args[1]);
    QIcon icon = tavrin::AppIcon();
    for (int i = 2; i < args.size(); ++i) {
        int size = args[i].toInt();
        QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (size <= 0 || !out.mkpath(folder)) return 1;
        QPixmap pixmap = icon.pixmap(QSize(size, size));
        if (pixmap.size() != QSize(size, size)) return 1;
        if (!pixmap.save(out.filePath(folder + QStringLiteral("/orlune-tavrin.png")))) return 1;
    }
    return 0;
}
