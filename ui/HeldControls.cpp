#include "ui/HeldControls.h"

#include <QWidget>

namespace ui {

void holdControls(QWidget* group, bool held)
{
    if (group->isEnabled() != held)
        return;
    if (held) {
        // The toolkit passes a disabling on to the children not yet marked
        // disabled; a closed list's window is marked beforehand, so it and
        // every widget in it are passed over. Released, the group enables it
        // again with the rest, and its children, never disabled, stay quiet.
        for (QWidget* child : group->findChildren<QWidget*>()) {
            if (child->isWindow() && !child->isVisible())
                child->setAttribute(Qt::WA_Disabled, true);
        }
    }
    group->setEnabled(!held);
}

}
