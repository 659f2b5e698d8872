/*
 * Hands the primary screen's geometry from Qt to the work area state in Display; with no screen
 * the report stays empty.
 */
#include "viewer/DesktopScreen.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmora {
namespace {

DesktopReport PrimaryScreenReport() {
    DesktopReport report;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        report.screen = ToTRect(screen->geometry());
        report.workArea = ToTRect(screen->availableGeometry());
    }
    return report;
}

}  // namespace

TRect ToTRect(const QRect& rect) {
    // QRect::right() is left + width - 1, so the exclusive edges come from the sizes.
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

void InstallDesktopScreen() {
    SetDesktopProvider(PrimaryScreenReport);
    UpdateWorkArea();
}

}  // namespace velmora
