#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include "delete/DeleteJournal.h"

class QListWidget;
class QPushButton;

namespace velmora {

// Offers the delete runs of the journal that can be undone, newest first,
// each with its time, its number of files and where they went.
class UndoRunDialog : public QDialog {
    Q_OBJECT

  public:
    UndoRunDialog(const std::vector<JournalRun>& runs, QWidget* parent);

    // The run the user chose, or -1 when cancelled.
    int ChooseRun();
    void SelectRun(int index);

    // Tests: in place of the user, `action` is run on the shown dialog.
    static void SetModalActionForTesting(std::function<void(UndoRunDialog&)> action);

    QListWidget* LBRuns;
    QPushButton* BOK;
    QPushButton* BCancel;
};

}  // namespace velmora
