/*
 * Shows delete runs in a modal dialog and hands back the position of the one to undo. Rows are
 * added in the order of the vector passed in and are not sorted, so a row number is also an index
 * into that vector. ChooseRun normally blocks in exec(), but an action shared by all dialogs of
 * the process drives the shown dialog instead when one is set.
 */
#include "delete/UndoRunDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "delete/DeleteTexts.h"
#include "widgets/TextCodec.h"

namespace velmora {
namespace {

std::function<void(UndoRunDialog&)>& ModalAction() {
    static std::function<void(UndoRunDialog&)> action;
    return action;
}

}  // namespace

UndoRunDialog::UndoRunDialog(const std::vector<JournalRun>& runs, QWidget* parent)
    : QDialog(parent),
      LBRuns(new QListWidget(this)),
      BOK(new QPushButton(QStringLiteral("元に戻す"), this)),
      BCancel(new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this)) {
    setWindowTitle(QStringLiteral("削除を元に戻す"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("元に戻す削除実行を選んでください。ファイルは元の場所に戻ります。"), this));
    for (const JournalRun& run : runs) LBRuns->addItem(ShownText(JournalRunText(run)));
    LBRuns->setCurrentRow(0);
    layout->addWidget(LBRuns);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BOK);
    buttons->addWidget(BCancel);
    layout->addLayout(buttons);
    BOK->setDefault(true);
    connect(BOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(LBRuns, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(560, 260);
}

void UndoRunDialog::SelectRun(int index) {
    LBRuns->setCurrentRow(index);
}

int UndoRunDialog::ChooseRun() {
    int answer = Rejected;
    if (ModalAction()) {
        setResult(Rejected);
        show();
        ModalAction()(*this);
        // show() does not block, so an action that neither accepted nor rejected leaves the dialog
        // open; rejecting it here closes it and counts as a cancel.
        if (isVisible()) reject();
        answer = result();
    } else {
        answer = exec();
    }
    // An empty list has no current row, so accepting it also gives -1.
    return answer == Accepted ? LBRuns->currentRow() : -1;
}

void UndoRunDialog::SetModalActionForTesting(std::function<void(UndoRunDialog&)> action) {
    ModalAction() = std::move(action);
}

}  // namespace velmora
