#include "ui/OptionsForm.h"

#include "ui/HeldControls.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

namespace ui {

namespace {

// Not a name the scanner library allows, so never an option's.
const std::string paperKey = "#paper-size";

}

// The empty string for any other key makes showCaption fall back to the plain label.
QString OptionsForm::mnemonicFor(const std::string& key)
{
    if (key == "source")
        return tr("S&ource");
    if (key == "mode")
        return tr("&Mode");
    if (key == "resolution")
        return tr("R&esolution");
    if (key == paperKey)
        return tr("Paper si&ze");
    return {};
}

// form_ is declared before layout_ in the class, so the widget exists when the layout is built on
// it.
OptionsForm::OptionsForm(OptionEdited edited, PaperChosen paperChosen, QWidget* parent)
    : QScrollArea(parent),
      edited_(std::move(edited)),
      paperChosen_(std::move(paperChosen)),
      form_(new QWidget),
      layout_(new QFormLayout(form_))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The area itself is no stop for the keyboard: it scrolls to the control
    // that takes the focus.
    setFocusPolicy(Qt::NoFocus);
    layout_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // From here the scroll area owns form_, and with it the layout and the controls placed in it.
    setWidget(form_);
}

// The result points into `options`, so that list must outlive it and stay unchanged. The order of
// the result is the order of the rows on screen.
std::vector<OptionsForm::Wanted> OptionsForm::wantedRows(const OptionList& options, bool advanced) const
{
    std::vector<Wanted> wanted;
    const auto titleOf = [](const OptionDescriptor& option) {
        return QString::fromStdString(option.title.empty() ? option.name : option.title);
    };
    if (advanced) {
        for (const OptionDescriptor& option : options) {
            if (!shownInAdvancedMode(option))
                continue;
            // An unnamed option is keyed by its index; appending keeps GCC's
            // -Wrestrict quiet, which a literal plus a temporary does not.
            std::string key = option.name;
            // An unnamed option with index 7 gets the key "#7". Digits after the sign keep it
            // apart from paperKey.
            if (key.empty())
                key.append("#").append(std::to_string(option.index));
            wanted.push_back({std::move(key), titleOf(option), &option, {}});
        }
        return wanted;
    }
    // Simple mode follows the order of simpleOptionNames(), not the device's, and skips a name the
    // device lacks.
    for (const std::string& name : simpleOptionNames()) {
        const OptionDescriptor* option = findOption(options, name);
        if (option && shownInSimpleMode(*option))
            wanted.push_back({name, QString(mnemonicFor(name)).remove('&'), option, mnemonicFor(name)});
    }
    // The null option marks this row as the paper size; makeRow and updateRow branch on it.
    if (!paperSizesThatFit(options).empty())
        wanted.push_back({paperKey, tr("Paper size"), nullptr, mnemonicFor(paperKey)});
    return wanted;
}

// Finds a key among the rows from `from` on, or gives -1. showOptions starts at the row it is
// filling, so rows already settled above are not picked again.
int OptionsForm::rowOf(const std::string& key, int from) const
{
    for (int index = from; index < static_cast<int>(rows_.size()); ++index) {
        if (rows_[static_cast<std::size_t>(index)].key == key)
            return index;
    }
    return -1;
}

OptionsForm::Row OptionsForm::makeRow(const Wanted& wanted)
{
    Row row;
    row.key = wanted.key;
    if (wanted.option) {
        row.control = makeOptionControl(*wanted.option, wanted.label, edited_, !advanced_);
        row.field = row.control.widget;
    } else {
        auto* combo = new QComboBox;
        combo->setObjectName(QString::fromStdString(paperKey));
        connect(combo, &QComboBox::activated, combo, [this, combo](int index) {
            const auto size = static_cast<PaperSize>(combo->itemData(index).toInt());
            if (size != PaperSize::Custom)
                paperChosen_(size);
        });
        row.field = combo;
    }
    if (!wanted.option || row.control.needsLabel) {
        row.caption = new QLabel;
        showCaption(row.caption, wanted);
        row.caption->setBuddy(row.field);
    }
    return row;
}

// Puts the row at the same index in the layout and in rows_; removal and moving use one index for
// both.
void OptionsForm::insertRow(int index, const Row& row)
{
    if (row.caption)
        layout_->insertRow(index, row.caption, row.field);
    else
        layout_->insertRow(index, row.field);
    rows_.insert(rows_.begin() + index, row);
}

void OptionsForm::updateRow(Row& row, const Wanted& wanted)
{
    if (!wanted.option) {
        showPaper(static_cast<QComboBox*>(row.field));
        return;
    }
    if (row.caption)
        showCaption(row.caption, wanted);
    // A change of mode may ask another kind of control for the same option.
    row.control.simple = !advanced_;
    if (updateOptionControl(row.control, *wanted.option, wanted.label))
        return;
    // Another kind of control: it takes the old one's place, and its focus.
    const bool hadFocus = row.field->hasFocus();
    const int index = static_cast<int>(&row - rows_.data());
    Row replacement = makeRow(wanted);
    layout_->removeRow(index);
    rows_.erase(rows_.begin() + index);
    insertRow(index, replacement);
    if (hadFocus)
        replacement.field->setFocus();
}

// A row with the same key survives a change of mode, so its caption may go from a device's title
// to the program's own and back. Plain text keeps a title containing something like "<b>" from
// being read as markup. Nothing is set when nothing differs.
void OptionsForm::showCaption(QLabel* caption, const Wanted& wanted)
{
    const Qt::TextFormat format = wanted.mnemonic.isEmpty() ? Qt::PlainText : Qt::AutoText;
    const QString text = wanted.mnemonic.isEmpty() ? wanted.label : wanted.mnemonic;
    if (caption->textFormat() != format)
        caption->setTextFormat(format);
    if (caption->text() != text)
        caption->setText(text);
}

// Reads options_ and paper_, so both must be up to date before the call.
void OptionsForm::showPaper(QComboBox* combo)
{
    std::vector<PaperSize> sizes = paperSizesThatFit(options_);
    // The size last chosen wins while the area still matches it; otherwise the size is worked out
    // from the area.
    const PaperSize current = paper_ && paperSizeMatches(options_, *paper_) ? *paper_ : currentPaperSize(options_);
    // Custom is listed only while it is the current state. Once a real size is current, the entry
    // goes: three entries against two wanted means a refill.
    if (current == PaperSize::Custom)
        sizes.push_back(PaperSize::Custom);
    const QSignalBlocker quiet(combo);
    bool same = combo->count() == static_cast<int>(sizes.size());
    for (int i = 0; same && i < combo->count(); ++i)
        same = combo->itemData(i).toInt() == static_cast<int>(sizes[static_cast<std::size_t>(i)]);
    if (!same) {
        combo->clear();
        for (PaperSize size : sizes)
            combo->addItem(QString::fromStdString(paperSizeName(size)), static_cast<int>(size));
    }
    // If the current size is not listed, findData gives -1 and the combo shows no selection.
    combo->setCurrentIndex(combo->findData(static_cast<int>(current)));
}

// Brings the form to a new list or mode. Removal comes first, then each index is settled in turn,
// so before each step the rows above `index` already match `wanted`.
void OptionsForm::showOptions(const OptionList& options, bool advanced, std::optional<PaperSize> paper)
{
    options_ = options;
    paper_ = paper;
    advanced_ = advanced;
    // Released before the rows are made and held after, so that only the
    // rows shown at the end change state.
    if (editable_ || advanced_)
        holdRows();
    // Made from the form's own copy, because the wanted rows keep pointers into the list.
    const std::vector<Wanted> wanted = wantedRows(options_, advanced);
    bool added = false;
    // Goes backwards, so that erasing a row does not shift those still to be looked at.
    for (int index = static_cast<int>(rows_.size()) - 1; index >= 0; --index) {
        const std::string& key = rows_[static_cast<std::size_t>(index)].key;
        if (std::none_of(wanted.begin(), wanted.end(), [&](const Wanted& w) { return w.key == key; })) {
            layout_->removeRow(index);
            rows_.erase(rows_.begin() + index);
        }
    }
    for (int index = 0; index < static_cast<int>(wanted.size()); ++index) {
        const Wanted& want = wanted[static_cast<std::size_t>(index)];
        // With rows A, B, C and A, C, B wanted, index 1 finds C at 2 and moves it up; index 2 then
        // finds B in place. A result of -1 means a new row.
        const int at = rowOf(want.key, index);
        if (at != index) {
            added = true;
            if (at < 0) {
                insertRow(index, makeRow(want));
            } else {
                // Rows only move when the device reorders its options.
                Row moved = rows_[static_cast<std::size_t>(at)];
                // The layout gives up the row's items, not its widgets; the
                // items are made afresh when the widgets are placed again.
                const QFormLayout::TakeRowResult taken = layout_->takeRow(at);
                delete taken.labelItem;
                delete taken.fieldItem;
                rows_.erase(rows_.begin() + at);
                insertRow(index, moved);
            }
        }
        // updateRow may swap the field for another kind of control, which shows only as a changed
        // pointer.
        QWidget* before = rows_[static_cast<std::size_t>(index)].field;
        updateRow(rows_[static_cast<std::size_t>(index)], want);
        added = added || rows_[static_cast<std::size_t>(index)].field != before;
    }
    holdRows();
    // Sent last, when rows_ is final and tabStops() gives the new order. Moved rows count as well;
    // removals alone do not.
    if (added)
        emit controlsReplaced();
}

// Gives fields only, in row order, leaving out those the Tab key does not reach.
std::vector<QWidget*> OptionsForm::tabStops() const
{
    std::vector<QWidget*> stops;
    for (const Row& row : rows_) {
        if (row.field->focusPolicy() & Qt::TabFocus)
            stops.push_back(row.field);
    }
    return stops;
}

// The flag is kept, so rows made by a later showOptions are held in the same way.
void OptionsForm::setEditable(bool editable)
{
    editable_ = editable;
    holdRows();
}

void OptionsForm::holdRows()
{
    // Advanced mode lists every option of the device, dozens of controls,
    // too many to disable at once without drowning a screen reader: there an
    // edit is refused and its control shows the device's value again.
    const bool held = !editable_ && !advanced_;
    // Goes over each row whichever way `held` falls, so the same call also releases controls held
    // earlier.
    for (const Row& row : rows_)
        holdControl(row.field, held);
}

}
