#pragma once
#include "scan/OptionModel.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace ui {

using OptionEdited = std::function<void(const OptionDescriptor& option, const OptionValue& value)>;

// The kind of control an option becomes; a control can show any option of
// its kind.
enum class ControlKind {
    Heading,
    Check,
    Button,
    Summary,
    NumberChoice,
    IntField,
    FixedField,
    TextChoice,
    TextField,
    // Simple mode's source and mode: the kinds a person knows, each sending
    // the device's own word (scan/DeviceWords).
    PlainChoice,
};

ControlKind controlKind(const OptionDescriptor& option, bool simple = false);

struct OptionControl {
    QWidget* widget = nullptr;
    // Check boxes, buttons and headings carry their own text; the others need
    // a label beside them.
    bool needsLabel = true;
    ControlKind kind = ControlKind::Heading;
    // The option as last shown: edits are reported against it.
    std::shared_ptr<OptionDescriptor> option;
    bool simple = false;
};

// The one place where an option becomes a control, chosen by its type and
// constraint. The label is also the control's accessible name, except for a
// choice, which its label names (the caller gives it one).
// simple: the control is shown in simple mode.
OptionControl makeOptionControl(const OptionDescriptor& option, const QString& label, const OptionEdited& edited,
                                bool simple = false);

// Shows a new state of the option in the same control, without reporting an
// edit. False, and nothing changed, when the option now needs another kind.
bool updateOptionControl(OptionControl& control, const OptionDescriptor& option, const QString& label);

QString optionValueText(const OptionDescriptor& option, double number);

}
