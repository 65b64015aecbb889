#pragma once

#include <QString>

namespace tavrin {

// The program's name as the user sees it: "Orlune Tavrin".
QString AppName();

// "major.minor", from the project's version.
QString AppVersion();

// The main window's caption at rest, "Orlune Tavrin v1.0"; a load puts the
// iPod's root in front of it.
QString BaseCaption();

}  // namespace tavrin
