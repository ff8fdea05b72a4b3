#pragma once
#include <functional>

class QWidget;

namespace ui {

// While a window-modal sheet is open on a window, the toolkit drops the
// window's close requests. This hears them (on X11) and calls `closed`, so
// that closing the window ends the run whatever is open on it.
void watchCloseWhileModal(QWidget* window, std::function<void()> closed);

}
