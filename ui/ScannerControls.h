#pragma once
#include "scan/OptionModel.h"

#include <QString>

#include <functional>

class QWidget;

namespace ui {

using OptionEdited = std::function<void(const OptionDescriptor& option, const OptionValue& value)>;

struct OptionControl {
    QWidget* widget = nullptr;
    // Check boxes, buttons and headings carry their own text; the others need
    // a label beside them.
    bool needsLabel = true;
};

// The one place where an option becomes a control, chosen by its type and
// constraint. The label is also the control's accessible name.
OptionControl makeOptionControl(const OptionDescriptor& option, const QString& label, const OptionEdited& edited);

QString optionValueText(const OptionDescriptor& option, double number);

}
