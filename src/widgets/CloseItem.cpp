#include "widgets/CloseItem.h"

#include <QCloseEvent>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace velmora {
namespace {

// Refuses close events of the window it watches while the close item is disabled.
class CloseGuard : public QObject {
  public:
    static constexpr const char* kName = "velmoraCloseGuard";

    explicit CloseGuard(QWidget* window) : QObject(window) {
        setObjectName(kName);
        window->installEventFilter(this);
    }

    bool closeEnabled = true;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && !closeEnabled && watched == parent()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The guard has no meta-object of its own, so it is found by its name.
CloseGuard* GuardOf(const QWidget* window) {
    return static_cast<CloseGuard*>(
        window->findChild<QObject*>(CloseGuard::kName, Qt::FindDirectChildrenOnly));
}

}  // namespace

void EnableCloseItem(QWidget* window, bool enabled) {
    CloseGuard* guard = GuardOf(window);
    if (guard == nullptr) guard = new CloseGuard(window);
    guard->closeEnabled = enabled;
}

bool IsCloseItemEnabled(const QWidget* window) {
    const CloseGuard* guard = GuardOf(window);
    return guard == nullptr || guard->closeEnabled;
}

}  // namespace velmora
