#pragma once
// The program's icon: the desktop theme's when it has one, else the PNGs built
// into the program, so the window shows it without an SVG plugin.
#include <QIcon>

namespace zeq {

QIcon ZeqApplicationIcon();

}  // namespace zeq
