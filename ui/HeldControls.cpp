#include "ui/HeldControls.h"

#include <QVariant>
#include <QWidget>

namespace ui {

namespace {

const char* const heldProperty = "korviHeld";
const char* const freeStateProperty = "korviEnabledWhenFree";

bool isHeld(const QWidget* control)
{
    return control->property(heldProperty).toBool();
}

// The toolkit passes a disabling on to the children not yet marked disabled,
// and an enabling to those not disabled on their own. A closed list's window
// is marked by hand before its control is disabled and unmarked before it is
// enabled, so it and every widget in it are passed over both times.
void markClosedWindows(QWidget* control, bool disabled)
{
    for (QWidget* child : control->findChildren<QWidget*>()) {
        if (child->isWindow() && !child->isVisible() && !child->testAttribute(Qt::WA_ForceDisabled))
            child->setAttribute(Qt::WA_Disabled, disabled);
    }
}

}

void holdControl(QWidget* control, bool held)
{
    if (isHeld(control) == held)
        return;
    if (held) {
        const bool enabled = !control->testAttribute(Qt::WA_ForceDisabled);
        control->setProperty(freeStateProperty, enabled);
        control->setProperty(heldProperty, true);
        if (enabled) {
            markClosedWindows(control, true);
            control->setEnabled(false);
        }
        return;
    }
    control->setProperty(heldProperty, false);
    if (control->property(freeStateProperty).toBool()) {
        markClosedWindows(control, false);
        control->setEnabled(true);
    }
}

void setControlEnabled(QWidget* control, bool enabled)
{
    if (isHeld(control))
        control->setProperty(freeStateProperty, enabled);
    else
        control->setEnabled(enabled);
}

}
