#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

namespace velmora::test {

// Runs `onPump` each time the window lets its pending messages be handled:
// the observer's event re-posts itself, and Qt hands out events posted while
// it delivers others only in the next round.
class PumpObserver : public QObject {
  public:
    explicit PumpObserver(std::function<void()> onPump) : onPump_(std::move(onPump)) {
        QCoreApplication::postEvent(this, new QEvent(kPump));
    }
    void Stop() { stopped_ = true; }

  protected:
    bool event(QEvent* event) override {
        if (event->type() != kPump) return QObject::event(event);
        if (!stopped_) {
            onPump_();
            QCoreApplication::postEvent(this, new QEvent(kPump));
        }
        return true;
    }

  private:
    static constexpr QEvent::Type kPump = static_cast<QEvent::Type>(QEvent::User + 41);
    std::function<void()> onPump_;
    bool stopped_ = false;
};

}  // namespace velmora::test
