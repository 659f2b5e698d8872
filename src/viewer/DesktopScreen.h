#pragma once

#include <QRect>

#include "viewer/Display.h"

// The work area on this platform: the primary screen's available geometry as
// Qt reports it (the desktop has already taken panels and docks away).
namespace velmora {

// Installs the Qt provider into the screen geometry and computes the work
// area once. Call after the application object exists, before any window shows.
void InstallDesktopScreen();

// A Qt rectangle as a TRect (Right and Bottom one past the last pixel).
TRect ToTRect(const QRect& rect);

}  // namespace velmora
