#include "ui/OptionsForm.h"

#include <QFormLayout>
#include <QLabel>

namespace ui {

OptionsForm::OptionsForm(OptionEdited edited, QWidget* parent) : QScrollArea(parent), edited_(std::move(edited))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

QString OptionsForm::labelFor(const OptionDescriptor& option, bool advanced) const
{
    if (!advanced) {
        if (option.name == "source")
            return tr("Source");
        if (option.name == "mode")
            return tr("Mode");
        if (option.name == "resolution")
            return tr("Resolution");
    }
    return QString::fromStdString(option.title.empty() ? option.name : option.title);
}

void OptionsForm::show(const OptionList& options, bool advanced)
{
    const QWidget* focus = focusWidget();
    const QString focused = focus && isAncestorOf(focus) ? focus->objectName() : QString();
    auto* form = new QWidget;
    auto* layout = new QFormLayout(form);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const OptionList shown = filtered(options, advanced ? shownInAdvancedMode : shownInSimpleMode);
    const OptionList ordered = [&] {
        if (advanced)
            return shown;
        OptionList simple;
        for (const std::string& name : simpleOptionNames()) {
            if (const OptionDescriptor* option = findOption(shown, name))
                simple.push_back(*option);
        }
        return simple;
    }();
    for (const OptionDescriptor& option : ordered) {
        const QString label = labelFor(option, advanced);
        const OptionControl control = makeOptionControl(option, label, edited_);
        if (control.needsLabel) {
            auto* caption = new QLabel(label);
            caption->setTextFormat(Qt::PlainText);
            caption->setBuddy(control.widget);
            layout->addRow(caption, control.widget);
        } else {
            layout->addRow(control.widget);
        }
    }
    setWidget(form);
    if (!focused.isEmpty()) {
        if (auto* again = form->findChild<QWidget*>(focused))
            again->setFocus();
    }
}

}
