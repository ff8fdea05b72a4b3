#pragma once

class QWidget;

namespace ui {

// Disables a group of controls while the device works, and gives each back
// the state of its own afterwards, with as few accessibility events as the
// toolkit allows: a screen reader that receives dozens at once drops what
// comes with them, the outcome of a scan included.
//
// The group's parent is disabled, not each control: a control whose own
// state changes meanwhile (an option that became inactive) changes silently
// and shows that state once the group is released. A combo box's list lives
// in a hidden window of its own, a frame with a list and scroll bars that no
// one sees while it is closed; it is left out of the disabling, so that only
// the controls on screen are heard to change.
void holdControls(QWidget* group, bool held);

}
