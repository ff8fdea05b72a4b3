#pragma once

class QWidget;

namespace ui {

// Holds controls disabled while the device works, and gives each back the
// state of its own afterwards, with as few accessibility events as the
// toolkit allows: a screen reader that receives dozens at once drops what
// comes with them, the outcome of a scan included. Only the control itself
// is heard to change: its caption stays as it is, and a combo box's list, a
// hidden window of its own with a frame, a list and scroll bars, is left
// out.

void holdControl(QWidget* control, bool held);

// The state the control's own content asks for (an option that became
// inactive): shown at once, or when the control is released.
void setControlEnabled(QWidget* control, bool enabled);

}
