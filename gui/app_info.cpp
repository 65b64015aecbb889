/*
 * Gives the program's name, its major.minor version, and the caption joining them with " v".
 */
#include "gui/app_info.h"

#include "gui/version.h"

namespace tavrin {

QString AppName() {
    return QStringLiteral("Orlune Tavrin");
}

QString AppVersion() {
    return QStringLiteral("%1.%2").arg(kVersionMajor).arg(kVersionMinor);
}

QString BaseCaption() {
    return AppName() + QStringLiteral(" v") + AppVersion();
}

}  // namespace tavrin
