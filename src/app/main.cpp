#include <QApplication>

#include "widgets/Dialogs.h"
#include "app/MainWindow.h"
#include "app/ShellServices.h"
#include "widgets/UiFont.h"
#include "filelist/FolderPicker.h"
#include "settings/SettingsDialog.h"
#include "viewer/CompareWindow.h"
#include "viewer/DesktopScreen.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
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
