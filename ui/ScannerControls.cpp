#include "ui/ScannerControls.h"

#include "ui/HeldControls.h"
#include "scan/DeviceWords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <cmath>

namespace ui {

namespace {

using Current = std::shared_ptr<OptionDescriptor>;

QString plainToolTip(const OptionDescriptor& option)
{
    // Descriptions come from the device; escaped so they are never taken as markup.
    if (option.description.empty())
        return {};
    // The paragraph tag makes Qt take the text as rich text, which turns the escaped characters
    // back into what they stand for; pre-wrap keeps the description's line breaks and still wraps
    // long lines.
    return "<p style='white-space:pre-wrap'>" + QString::fromStdString(option.description).toHtmlEscaped() + "</p>";
}

// Gives 0 when the option holds another type of value or an empty list, so callers need no check
// of their own.
double firstNumber(const OptionDescriptor& option)
{
    const auto* numbers = std::get_if<std::vector<double>>(&option.value);
    return numbers && !numbers->empty() ? numbers->front() : 0.0;
}

// The leading space separates number and unit: with the symbol "mm", 10 reads "10 mm". Without a
// symbol nothing is added.
QString unitSuffix(const OptionDescriptor& option)
{
    const std::string symbol = unitSymbol(option.unit);
    return symbol.empty() ? QString() : " " + QString::fromStdString(symbol);
}

std::vector<double> choicesOf(const OptionDescriptor& option)
{
    return option.constraint == ConstraintKind::WordList ? option.wordList : numberChoices(option);
}

// Each entry carries its number as item data, which is what an edit reports; the text is for
// reading alone.
void showNumberChoices(QComboBox* combo, const OptionDescriptor& option)
{
    const std::vector<double> choices = choicesOf(option);
    // The list is rebuilt only when its length, a number or a text differs, so a mere change of
    // value leaves the entries in place.
    bool same = combo->count() == static_cast<int>(choices.size());
    for (int i = 0; same && i < combo->count(); ++i)
        same = combo->itemData(i).toDouble() == choices[static_cast<std::size_t>(i)] &&
               combo->itemText(i) == optionValueText(option, choices[static_cast<std::size_t>(i)]) + unitSuffix(option);
    if (!same) {
        combo->clear();
        for (double choice : choices)
            combo->addItem(optionValueText(option, choice) + unitSuffix(option), choice);
    }
    // A value that is not among the choices selects nothing (-1), rather than showing an entry the
    // device is not set to.
    const auto current = std::find(choices.begin(), choices.end(), firstNumber(option));
    combo->setCurrentIndex(current == choices.end() ? -1 : static_cast<int>(current - choices.begin()));
}

QWidget* makeNumberChoice(const Current& option, const OptionEdited& edited)
{
    auto* combo = new QComboBox;
    showNumberChoices(combo, *option);
    // The activated signal comes from the person's choice, not from setCurrentIndex, so showing a
    // value here does not report an edit.
    QObject::connect(combo, &QComboBox::activated, combo, [option, edited, combo](int index) {
        edited(*option, std::vector<double>{combo->itemData(index).toDouble()});
    });
    return combo;
}

void showIntField(QSpinBox* spin, const OptionDescriptor& option)
{
    const bool ranged = option.constraint == ConstraintKind::Range;
    // Limits are clamped before the cast, as converting a double beyond int's range is undefined:
    // a maximum of 3e9 becomes INT_MAX. The range is set before the value because the spin box
    // forces a value into the range in force.
    spin->setRange(ranged ? static_cast<int>(std::max<double>(option.range.min, INT_MIN)) : INT_MIN,
                   ranged ? static_cast<int>(std::min<double>(option.range.max, INT_MAX)) : INT_MAX);
    // A quant below 1 would be cut to a step of 0 and the arrows would do nothing, so the step is
    // then 1. A quant of 2.5 gives 2.
    spin->setSingleStep(ranged && option.range.quant >= 1 ? static_cast<int>(option.range.quant) : 1);
    spin->setValue(static_cast<int>(firstNumber(option)));
    spin->setSuffix(unitSuffix(option));
}

void showFixedField(QDoubleSpinBox* spin, const OptionDescriptor& option)
{
    const bool ranged = option.constraint == ConstraintKind::Range;
    // Without a range constraint wide limits are set explicitly, since the spin box's own default
    // stops at 99.99.
    spin->setRange(ranged ? option.range.min : -1e9, ranged ? option.range.max : 1e9);
    spin->setSingleStep(ranged && option.range.quant > 0 ? option.range.quant : 1);
    spin->setValue(firstNumber(option));
    spin->setSuffix(unitSuffix(option));
}

QWidget* makeNumberField(const Current& option, ControlKind kind, const OptionEdited& edited)
{
    if (kind == ControlKind::IntField) {
        auto* spin = new QSpinBox;
        showIntField(spin, *option);
        // Without this, typing 300 would report 3, 30 and 300 as three edits; now the number is
        // reported when the entry is finished. The arrows still report at once.
        spin->setKeyboardTracking(false);
        QObject::connect(spin, &QSpinBox::valueChanged, spin, [option, edited](int value) {
            edited(*option, std::vector<double>{static_cast<double>(value)});
        });
        return spin;
    }
    auto* spin = new QDoubleSpinBox;
    // The same two decimals as optionValueText. The range and value set next are rounded to them.
    spin->setDecimals(2);
    showFixedField(spin, *option);
    spin->setKeyboardTracking(false);
    QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin,
                     [option, edited](double value) { edited(*option, std::vector<double>{value}); });
    return spin;
}

// Each entry carries the device's word it sends, whatever it reads as.
void showWords(QComboBox* combo, const std::vector<std::pair<QString, QString>>& entries, int current)
{
    bool same = combo->count() == static_cast<int>(entries.size());
    for (int i = 0; same && i < combo->count(); ++i) {
        const auto& [text, word] = entries[static_cast<std::size_t>(i)];
        same = combo->itemText(i) == text && combo->itemData(i).toString() == word;
    }
    if (!same) {
        combo->clear();
        for (const auto& [text, word] : entries)
            combo->addItem(text, word);
    }
    combo->setCurrentIndex(current);
}

void showTextChoices(QComboBox* combo, const OptionDescriptor& option)
{
    std::vector<std::pair<QString, QString>> entries;
    int current = -1;
    const auto* value = std::get_if<std::string>(&option.value);
    for (const std::string& entry : option.stringList) {
        if (value && current < 0 && entry == *value)
            current = static_cast<int>(entries.size());
        entries.emplace_back(QString::fromStdString(entry), QString::fromStdString(entry));
    }
    showWords(combo, entries, current);
}

QString plainChoiceText(const OptionDescriptor& option, const PlainChoice& choice)
{
    if (option.name == "source") {
        switch (static_cast<SourceKind>(choice.kind)) {
        case SourceKind::Flatbed:
            return QObject::tr("Flatbed");
        case SourceKind::Feeder:
            return QObject::tr("Feeder");
        case SourceKind::FeederBothSides:
            return QObject::tr("Feeder, both sides");
        case SourceKind::Other:
            break;
        }
    } else {
        switch (static_cast<ModeKind>(choice.kind)) {
        case ModeKind::Colour:
            return QObject::tr("Colour");
        case ModeKind::Grey:
            return QObject::tr("Grey");
        case ModeKind::LineArt:
            return QObject::tr("Line art");
        case ModeKind::Other:
            break;
        }
    }
    return QString::fromStdString(choice.word);
}

void showPlainChoices(QComboBox* combo, const OptionDescriptor& option)
{
    const std::vector<PlainChoice> choices = plainChoices(option);
    std::vector<std::pair<QString, QString>> entries;
    for (const PlainChoice& choice : choices)
        entries.emplace_back(plainChoiceText(option, choice), QString::fromStdString(choice.word));
    showWords(combo, entries, plainChoiceIndex(choices, option));
}

// Simple mode's kinds and advanced mode's words are the same box, so a
// change of mode keeps it, and its place for the keyboard.
QWidget* makeWordChoice(const Current& option, ControlKind kind, const OptionEdited& edited)
{
    auto* combo = new QComboBox;
    if (kind == ControlKind::PlainChoice)
        showPlainChoices(combo, *option);
    else
        showTextChoices(combo, *option);
    QObject::connect(combo, &QComboBox::activated, combo, [option, edited, combo](int index) {
        if (index >= 0 && index < combo->count())
            edited(*option, combo->itemData(index).toString().toStdString());
    });
    return combo;
}

bool isWordChoice(ControlKind kind)
{
    return kind == ControlKind::TextChoice || kind == ControlKind::PlainChoice;
}

void showTextField(QLineEdit* field, const OptionDescriptor& option)
{
    // One less than valueCount, but at least 1: a count of 33 allows 32 characters, a count of 0
    // or 1 allows one.
    field->setMaxLength(std::max(1, option.valueCount - 1));
    const auto* text = std::get_if<std::string>(&option.value);
    const QString value = text ? QString::fromStdString(*text) : QString();
    // Setting even the same text would move the cursor to the end and drop the undo history, so an
    // unchanged field is left alone.
    if (field->text() != value)
        field->setText(value);
}

QString summaryText(const OptionDescriptor& option)
{
    return QObject::tr("%1 values").arg(option.valueCount);
}

void showState(QWidget* widget, ControlKind kind, const OptionDescriptor& option, const QString& label)
{
    const OptionState state = option.state();
    setControlEnabled(widget, option.type == OptionType::Group || (state.active && state.settable));
    // A choice is named by its label; its own name is the entry chosen, so
    // that a screen reader says both.
    if (kind != ControlKind::NumberChoice && kind != ControlKind::TextChoice && kind != ControlKind::PlainChoice)
        widget->setAccessibleName(label);
    widget->setAccessibleDescription(QString::fromStdString(option.description));
    widget->setToolTip(plainToolTip(option));
    widget->setObjectName(QString::fromStdString(option.name));
}

}

// Whole numbers lose their decimals even for a Fixed option: 300.0 gives "300", 8.5 gives "8.50".
QString optionValueText(const OptionDescriptor& option, double number)
{
    if (option.type == OptionType::Int || number == std::floor(number))
        return QString::number(static_cast<long long>(std::llround(number)));
    return QString::number(number, 'f', 2);
}

ControlKind controlKind(const OptionDescriptor& option, bool simple)
{
    if (simple && hasPlainChoices(option))
        return ControlKind::PlainChoice;
    switch (option.type) {
    case OptionType::Group:
        return ControlKind::Heading;
    case OptionType::Bool:
        return ControlKind::Check;
    case OptionType::Button:
        return ControlKind::Button;
    case OptionType::Int:
    case OptionType::Fixed:
        if (option.valueCount > 1)
            return ControlKind::Summary;
        if (option.constraint == ConstraintKind::WordList ||
            (option.name == "resolution" && option.constraint == ConstraintKind::Range &&
             numberChoices(option).size() > 1))
            return ControlKind::NumberChoice;
        return option.type == OptionType::Int ? ControlKind::IntField : ControlKind::FixedField;
    case OptionType::String:
        return option.constraint == ConstraintKind::StringList ? ControlKind::TextChoice : ControlKind::TextField;
    }
    return ControlKind::Heading;
}

OptionControl makeOptionControl(const OptionDescriptor& descriptor, const QString& label, const OptionEdited& edited,
                                bool simple)
{
    OptionControl control;
    control.simple = simple;
    control.kind = controlKind(descriptor, simple);
    control.option = std::make_shared<OptionDescriptor>(descriptor);
    const Current& option = control.option;
    switch (control.kind) {
    case ControlKind::Heading: {
        auto* heading = new QLabel(label);
        heading->setTextFormat(Qt::PlainText);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        control.widget = heading;
        control.needsLabel = false;
        break;
    }
    case ControlKind::Check: {
        auto* check = new QCheckBox(label);
        check->setChecked(std::holds_alternative<bool>(option->value) && std::get<bool>(option->value));
        QObject::connect(check, &QCheckBox::toggled, check,
                         [option, edited](bool checked) { edited(*option, checked); });
        control.widget = check;
        control.needsLabel = false;
        break;
    }
    case ControlKind::Button: {
        auto* button = new QPushButton(label);
        button->setAutoDefault(true);
        QObject::connect(button, &QPushButton::clicked, button, [option, edited] { edited(*option, std::monostate{}); });
        control.widget = button;
        control.needsLabel = false;
        break;
    }
    case ControlKind::Summary: {
        auto* summary = new QLabel(summaryText(*option));
        summary->setTextFormat(Qt::PlainText);
        control.widget = summary;
        break;
    }
    case ControlKind::NumberChoice:
        control.widget = makeNumberChoice(option, edited);
        break;
    case ControlKind::IntField:
    case ControlKind::FixedField:
        control.widget = makeNumberField(option, control.kind, edited);
        break;
    case ControlKind::TextChoice:
    case ControlKind::PlainChoice:
        control.widget = makeWordChoice(option, control.kind, edited);
        break;
    case ControlKind::TextField: {
        auto* field = new QLineEdit;
        showTextField(field, *option);
        QObject::connect(field, &QLineEdit::editingFinished, field,
                         [option, edited, field] { edited(*option, field->text().toStdString()); });
        control.widget = field;
        break;
    }
    }
    showState(control.widget, control.kind, *option, label);
    return control;
}

bool updateOptionControl(OptionControl& control, const OptionDescriptor& option, const QString& label)
{
    const ControlKind kind = controlKind(option, control.simple);
    if (kind != control.kind && !(isWordChoice(kind) && isWordChoice(control.kind)))
        return false;
    control.kind = kind;
    *control.option = option;
    QWidget* widget = control.widget;
    const QSignalBlocker quiet(widget);
    switch (control.kind) {
    case ControlKind::Heading:
        static_cast<QLabel*>(widget)->setText(label);
        break;
    case ControlKind::Check: {
        auto* check = static_cast<QCheckBox*>(widget);
        check->setText(label);
        check->setChecked(std::holds_alternative<bool>(option.value) && std::get<bool>(option.value));
        break;
    }
    case ControlKind::Button:
        static_cast<QPushButton*>(widget)->setText(label);
        break;
    case ControlKind::Summary:
        static_cast<QLabel*>(widget)->setText(summaryText(option));
        break;
    case ControlKind::NumberChoice:
        showNumberChoices(static_cast<QComboBox*>(widget), option);
        break;
    case ControlKind::IntField:
        showIntField(static_cast<QSpinBox*>(widget), option);
        break;
    case ControlKind::FixedField:
        showFixedField(static_cast<QDoubleSpinBox*>(widget), option);
        break;
    case ControlKind::TextChoice:
        showTextChoices(static_cast<QComboBox*>(widget), option);
        break;
    case ControlKind::PlainChoice:
        showPlainChoices(static_cast<QComboBox*>(widget), option);
        break;
    case ControlKind::TextField:
        showTextField(static_cast<QLineEdit*>(widget), option);
        break;
    }
    showState(widget, control.kind, option, label);
    return true;
}

}
