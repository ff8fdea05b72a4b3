#pragma once
#include <functional>

class QWidget;

namespace ui {

// While a window-modal sheet is open on a window, the toolkit drops the
// window's close requests. This hears them on every platform, before the
// toolkit drops them, and calls `closed`, so that closing the window ends the
// run whatever is open on it. A window that nothing blocks hears of its close
// by itself, as ever.
void watchCloseWhileModal(QWidget* window, std::function<void()> closed);

}
