#include "ui/ScannerControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <climits>
#include <cmath>

namespace ui {

namespace {

QString plainToolTip(const OptionDescriptor& option)
{
    // Descriptions come from the device; escaped so they are never taken as markup.
    if (option.description.empty())
        return {};
    return "<p style='white-space:pre-wrap'>" + QString::fromStdString(option.description).toHtmlEscaped() + "</p>";
}

double firstNumber(const OptionDescriptor& option)
{
    const auto* numbers = std::get_if<std::vector<double>>(&option.value);
    return numbers && !numbers->empty() ? numbers->front() : 0.0;
}

QString unitSuffix(const OptionDescriptor& option)
{
    const std::string symbol = unitSymbol(option.unit);
    return symbol.empty() ? QString() : " " + QString::fromStdString(symbol);
}

QWidget* makeNumberChoice(const OptionDescriptor& option, const OptionEdited& edited)
{
    auto* combo = new QComboBox;
    const std::vector<double> choices =
        option.constraint == ConstraintKind::WordList ? option.wordList : numberChoices(option);
    const double current = firstNumber(option);
    for (double choice : choices) {
        combo->addItem(optionValueText(option, choice) + unitSuffix(option), choice);
        if (choice == current)
            combo->setCurrentIndex(combo->count() - 1);
    }
    QObject::connect(combo, &QComboBox::activated, combo, [option, edited, combo](int index) {
        edited(option, std::vector<double>{combo->itemData(index).toDouble()});
    });
    return combo;
}

QWidget* makeNumberField(const OptionDescriptor& option, const OptionEdited& edited)
{
    const bool ranged = option.constraint == ConstraintKind::Range;
    if (option.type == OptionType::Int) {
        auto* spin = new QSpinBox;
        spin->setRange(ranged ? static_cast<int>(std::max<double>(option.range.min, INT_MIN)) : INT_MIN,
                       ranged ? static_cast<int>(std::min<double>(option.range.max, INT_MAX)) : INT_MAX);
        if (ranged && option.range.quant >= 1)
            spin->setSingleStep(static_cast<int>(option.range.quant));
        spin->setValue(static_cast<int>(firstNumber(option)));
        spin->setSuffix(unitSuffix(option));
        spin->setKeyboardTracking(false);
        QObject::connect(spin, &QSpinBox::valueChanged, spin, [option, edited](int value) {
            edited(option, std::vector<double>{static_cast<double>(value)});
        });
        return spin;
    }
    auto* spin = new QDoubleSpinBox;
    spin->setDecimals(2);
    spin->setRange(ranged ? option.range.min : -1e9, ranged ? option.range.max : 1e9);
    if (ranged && option.range.quant > 0)
        spin->setSingleStep(option.range.quant);
    spin->setValue(firstNumber(option));
    spin->setSuffix(unitSuffix(option));
    spin->setKeyboardTracking(false);
    QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin,
                     [option, edited](double value) { edited(option, std::vector<double>{value}); });
    return spin;
}

QWidget* makeTextChoice(const OptionDescriptor& option, const OptionEdited& edited)
{
    auto* combo = new QComboBox;
    const auto* current = std::get_if<std::string>(&option.value);
    for (const std::string& entry : option.stringList) {
        combo->addItem(QString::fromStdString(entry));
        if (current && *current == entry)
            combo->setCurrentIndex(combo->count() - 1);
    }
    QObject::connect(combo, &QComboBox::activated, combo, [option, edited](int index) {
        if (index >= 0 && index < static_cast<int>(option.stringList.size()))
            edited(option, option.stringList[static_cast<std::size_t>(index)]);
    });
    return combo;
}

}

QString optionValueText(const OptionDescriptor& option, double number)
{
    if (option.type == OptionType::Int || number == std::floor(number))
        return QString::number(static_cast<long long>(std::llround(number)));
    return QString::number(number, 'f', 2);
}

OptionControl makeOptionControl(const OptionDescriptor& option, const QString& label, const OptionEdited& edited)
{
    OptionControl control;
    switch (option.type) {
    case OptionType::Group: {
        auto* heading = new QLabel(label);
        heading->setTextFormat(Qt::PlainText);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        control = {heading, false};
        break;
    }
    case OptionType::Bool: {
        auto* check = new QCheckBox(label);
        check->setChecked(std::holds_alternative<bool>(option.value) && std::get<bool>(option.value));
        QObject::connect(check, &QCheckBox::toggled, check,
                         [option, edited](bool checked) { edited(option, checked); });
        control = {check, false};
        break;
    }
    case OptionType::Button: {
        auto* button = new QPushButton(label);
        QObject::connect(button, &QPushButton::clicked, button,
                         [option, edited] { edited(option, std::monostate{}); });
        control = {button, false};
        break;
    }
    case OptionType::Int:
    case OptionType::Fixed:
        if (option.valueCount > 1) {
            auto* summary = new QLabel(QObject::tr("%1 values").arg(option.valueCount));
            summary->setTextFormat(Qt::PlainText);
            control = {summary, true};
        } else if (option.constraint == ConstraintKind::WordList ||
                   (option.name == "resolution" && option.constraint == ConstraintKind::Range &&
                    numberChoices(option).size() > 1)) {
            control = {makeNumberChoice(option, edited), true};
        } else {
            control = {makeNumberField(option, edited), true};
        }
        break;
    case OptionType::String:
        if (option.constraint == ConstraintKind::StringList) {
            control = {makeTextChoice(option, edited), true};
        } else {
            auto* field = new QLineEdit;
            if (const auto* text = std::get_if<std::string>(&option.value))
                field->setText(QString::fromStdString(*text));
            field->setMaxLength(std::max(1, option.valueCount - 1));
            QObject::connect(field, &QLineEdit::editingFinished, field, [option, edited, field] {
                edited(option, field->text().toStdString());
            });
            control = {field, true};
        }
        break;
    }
    const OptionState state = option.state();
    control.widget->setEnabled(option.type == OptionType::Group || (state.active && state.settable));
    control.widget->setAccessibleName(label);
    control.widget->setAccessibleDescription(QString::fromStdString(option.description));
    control.widget->setToolTip(plainToolTip(option));
    control.widget->setObjectName(QString::fromStdString(option.name));
    return control;
}

}
