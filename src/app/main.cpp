#include <QApplication>

#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "app/ShellServices.h"
#include "filelist/FolderPicker.h"
#include "settings/SettingsDialog.h"
#include "viewer/CompareWindow.h"
#include "viewer/DesktopScreen.h"
#include "widgets/Dialogs.h"
#include "widgets/UiFont.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    // The menu entry's name, so that the desktop matches the windows to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmora.Velmora"));
    // Without the file Qt's own texts stay in English; the program works the same.
    velmora::InstallQtTranslations(&application);
    velmora::SetApplicationTitle(QStringLiteral("Velmora"));
    QApplication::setFont(velmora::UiFont());
    velmora::InstallDesktopScreen();

    velmora::TFMain FMain(velmora::ProgramFilePath());
    velmora::TFDirectory FDirectory(&FMain);
    velmora::TFDiffSetting FDiffSetting(&FMain);
    velmora::TFViewGraph FViewGraph(&FMain);
    FMain.SetWindows(&FDirectory, &FDiffSetting, &FViewGraph);

    FMain.show();
    return QApplication::exec();
}
