#pragma once

#include <QIcon>

namespace tavrin {

// The program's icon: a music player with its click wheel, drawn at each size.
QIcon AppIcon();

}  // namespace tavrin
