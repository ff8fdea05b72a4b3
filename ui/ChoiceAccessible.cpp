/*
 * Replaces the toolkit's accessible description of non-editable combo boxes with one that exposes
 * the chosen entry. A factory is registered with the toolkit, which calls it when an accessible
 * interface for an object is wanted; the factory answers with a ChoiceAccessible or passes. That
 * object keeps no copy of the choice: the entry and the open state are read from the combo box on
 * each call, so they stay current.
 */
#include "ui/ChoiceAccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace ui {

namespace {

// A combo box as assistive technology sees it: its list as the one child,
// the chosen entry as its name (a label names the control) and as its text.
class ChoiceAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ChoiceAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Without this branch callers would not learn of the text interface; the cast adjusts the
        // pointer to that second base, which a plain conversion to void* would not.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }

    QString text(QAccessible::Text kind) const override
    {
        // A name set on the combo box itself wins over the entry.
        if (kind == QAccessible::Name && combo()->accessibleName().isEmpty())
            return combo()->currentText();
        if (kind == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = combo()->view()->isVisible();
        return state;
    }

    QStringList actionNames() const override
    {
        return {showMenuAction(), pressAction()};
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            combo()->showPopup();
    }

    // The chosen entry, read-only.
    QString text(int start, int end) const override { return combo()->currentText().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(combo()->currentText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // The whole entry counts as one run without attributes: for "PNG" the range is 0 to 3,
    // whatever offset is asked about.
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* choiceFactory(const QString& className, QObject* object)
{
    // The toolkit tries an object's class and then its base classes, so subclasses of QComboBox
    // get here too. Null leaves the object to other factories or the toolkit's own description.
    if (className != QLatin1String("QComboBox") || !object || !object->isWidgetType())
        return nullptr;
    auto* combo = qobject_cast<QComboBox*>(object);
    return combo && !combo->isEditable() ? new ChoiceAccessible(combo) : nullptr;
}

}

void announceChoiceValues()
{
    // A local static is initialised once, so repeated calls don't register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(choiceFactory);
        return true;
    }();
    (void)installed;
}

}
