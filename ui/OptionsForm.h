#pragma once
#include "ui/ScannerControls.h"
#include "scan/OptionModel.h"

#include <QScrollArea>

namespace ui {

// The device's options as controls: the few everyday ones in simple mode,
// every one in advanced mode. Both are filters over the same list, so a
// change of mode keeps every value.
class OptionsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit OptionsForm(OptionEdited edited, QWidget* parent = nullptr);

    void show(const OptionList& options, bool advanced);

private:
    QString labelFor(const OptionDescriptor& option, bool advanced) const;

    OptionEdited edited_;
};

}
