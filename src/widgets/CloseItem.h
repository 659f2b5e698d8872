#pragma once

class QWidget;

namespace velmora {

// While disabled, the window's close button and every other way of closing the
// window (the window manager's close, Alt+F4, QWidget::close) do nothing;
// enabling it again lets them work. Window managers offer no portable way to
// grey the close button itself, so the close request is refused instead.
void EnableCloseItem(QWidget* window, bool enabled);

bool IsCloseItemEnabled(const QWidget* window);

}  // namespace velmora
