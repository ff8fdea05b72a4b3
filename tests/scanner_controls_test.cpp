// The control made for each kind of option SANE's virtual scanner offers with
// its test options on, and what editing it reports.
#include "sane/SaneOptions.h"
#include "ui/ScannerControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <sane/sane.h>

#include <climits>
#include <functional>
#include <memory>

using ui::makeOptionControl;
using ui::OptionControl;

namespace {

// One call of the edit callback: the option's index and the value it was given.
struct Edit {
    int index;
    OptionValue value;
};

// Fixture that builds controls from option descriptors alone. The options are read once for the
// whole suite and the device is closed again, so an edit goes no further than the edits list.
class Controls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SANE_Int version = 0;
        ASSERT_EQ(sane_init(&version, nullptr), SANE_STATUS_GOOD);
        SANE_Handle handle = nullptr;
        ASSERT_EQ(sane_open("test:0", &handle), SANE_STATUS_GOOD);
        const OptionList plain = readOptions(handle);
        const OptionDescriptor* enable = findOption(plain, "enable-test-options");
        ASSERT_NE(enable, nullptr);
        // The test options have to be switched on before the list is read for keeping; the first
        // list serves only to find the switch.
        ASSERT_EQ(writeOption(handle, *enable, true).status, SANE_STATUS_GOOD);
        options() = readOptions(handle);
        // The descriptors are used long after the library is shut down, so they must own their
        // strings and lists.
        sane_close(handle);
        sane_exit();
    }

    // A static inside a function is made on first use and shared by all tests of the suite. The
    // reference lets the suite's setup fill it.
    static OptionList& options()
    {
        static OptionList list;
        return list;
    }

    // Returns a copy, so a test may alter fields without changing the list the other tests use. A
    // missing option is recorded as a failure and an empty descriptor comes back, as an ASSERT
    // cannot be used in a function that returns a value.
    static OptionDescriptor option(const std::string& name)
    {
        if (const OptionDescriptor* found = findOption(options(), name))
            return *found;
        ADD_FAILURE() << "the device has no option " << name;
        return {};
    }

    // Groups are found by type, and one without a title is passed over because it would make an
    // empty heading.
    static OptionDescriptor firstGroup()
    {
        for (const OptionDescriptor& option : options()) {
            if (option.type == OptionType::Group && !option.title.empty())
                return option;
        }
        ADD_FAILURE() << "the device has no group";
        return {};
    }

    // Makes the control and takes ownership of its widget. The widget of the previous call is
    // deleted here, so a pointer from an earlier build must not be used after the next one.
    QWidget* build(const OptionDescriptor& option, const QString& label = "Label")
    {
        control = makeOptionControl(option, label, [this](const OptionDescriptor& edited, const OptionValue& value) {
            edits.push_back({edited.index, value});
        });
        owned.reset(control.widget);
        return control.widget;
    }

    // Gives null and records a failure if the control is of another class, so callers check the
    // pointer before using it.
    template <typename Widget>
    Widget* buildAs(const OptionDescriptor& option)
    {
        auto* widget = qobject_cast<Widget*>(build(option));
        EXPECT_NE(widget, nullptr) << "made a " << control.widget->metaObject()->className();
        return widget;
    }

    static QStringList itemTexts(const QComboBox& combo)
    {
        QStringList texts;
        for (int i = 0; i < combo.count(); ++i)
            texts << combo.itemText(i);
        return texts;
    }

    OptionControl control;
    // Owns the widget that control.widget points to.
    std::unique_ptr<QWidget> owned;
    std::vector<Edit> edits;
};

}

TEST_F(Controls, AreChosenByTypeAndConstraint)
{
    // needsLabel is false for the kinds that show the label themselves: a check box, a push button
    // and a heading.
    struct Case {
        OptionDescriptor option;
        const char* kind;
        bool needsLabel;
    };
    const std::vector<Case> cases{
        {option("bool-soft-select-soft-detect"), "QCheckBox", false},
        {option("int"), "QSpinBox", true},
        {option("int-constraint-range"), "QSpinBox", true},
        {option("int-constraint-word-list"), "QComboBox", true},
        {option("int-constraint-array"), "QLabel", true},
        {option("gamma-table"), "QLabel", true},
        {option("fixed"), "QDoubleSpinBox", true},
        {option("fixed-constraint-range"), "QDoubleSpinBox", true},
        {option("fixed-constraint-word-list"), "QComboBox", true},
        {option("resolution"), "QComboBox", true},
        {option("string"), "QLineEdit", true},
        {option("string-constraint-string-list"), "QComboBox", true},
        {option("string-constraint-long-string-list"), "QComboBox", true},
        {option("button"), "QPushButton", false},
        {firstGroup(), "QLabel", false},
    };
    for (const Case& test : cases) {
        // A group may have no name, in which case its title identifies the case in a failure
        // message.
        SCOPED_TRACE(test.option.name.empty() ? test.option.title : test.option.name);
        QWidget* widget = build(test.option);
        EXPECT_STREQ(widget->metaObject()->className(), test.kind);
        EXPECT_EQ(control.needsLabel, test.needsLabel);
        EXPECT_EQ(widget->objectName().toStdString(), test.option.name);
    }

    auto* heading = qobject_cast<QLabel*>(build(firstGroup(), "Geometry <b>"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "Geometry <b>");
    EXPECT_EQ(heading->textFormat(), Qt::PlainText);
    EXPECT_TRUE(heading->font().bold());
    auto* values = qobject_cast<QLabel*>(build(option("int-constraint-array")));
    ASSERT_NE(values, nullptr);
    EXPECT_TRUE(values->text().contains("6"));
    EXPECT_EQ(qobject_cast<QCheckBox*>(build(option("bool-soft-select-soft-detect"), "Flag"))->text(), "Flag");
    EXPECT_EQ(qobject_cast<QPushButton*>(build(option("button"), "Press"))->text(), "Press");
}

TEST_F(Controls, RangesBoundTheSpinBoxes)
{
    struct Case {
        const char* name;
        double min;
        double max;
        double step;
        double value;
        const char* suffix;
    };
    // A plain int has no range, so its spin box spans all of int in steps of 1. The suffix is a
    // space and the unit, or nothing for an option without one.
    const std::vector<Case> cases{
        {"int-constraint-range", 4, 192, 2, 26, " px"},
        {"read-delay-duration", 1000, 200000, 1000, 1000, " \u00B5s"},
        {"ppl-loss", 0, 128, 1, 0, " px"},
        {"int", INT_MIN, INT_MAX, 1, 42, ""},
        {"fixed-constraint-range", -42.17, 32768.0, 2, 41.83, " \u00B5s"},
        {"tl-x", 0, 200, 1, 0, " mm"},
        {"br-y", 0, 200, 1, 100, " mm"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget* widget = build(option(test.name));
        if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            EXPECT_EQ(spin->minimum(), test.min);
            EXPECT_EQ(spin->maximum(), test.max);
            EXPECT_EQ(spin->singleStep(), test.step);
            EXPECT_EQ(spin->value(), test.value);
            EXPECT_EQ(spin->suffix(), QString::fromUtf8(test.suffix));
        } else if (auto* fixed = qobject_cast<QDoubleSpinBox*>(widget)) {
            // SANE holds these numbers in steps of 1/65536, so -42.17 is not exact, and the spin
            // box rounds to its own decimals. Hence the tolerance.
            EXPECT_NEAR(fixed->minimum(), test.min, 0.01);
            EXPECT_NEAR(fixed->maximum(), test.max, 0.01);
            EXPECT_NEAR(fixed->singleStep(), test.step, 1e-9);
            EXPECT_NEAR(fixed->value(), test.value, 0.01);
            EXPECT_EQ(fixed->suffix(), QString::fromUtf8(test.suffix));
        } else {
            ADD_FAILURE() << "made a " << widget->metaObject()->className();
        }
    }
}

TEST_F(Controls, ChoicesOfferExactlyTheDevicesEntries)
{
    // The device offers this word list only for an array. Cutting the copy down to one value turns
    // it into a single choice, which covers the percent unit.
    OptionDescriptor percent = option("int-constraint-array-constraint-word-list");
    percent.valueCount = 1;
    percent.value = std::vector<double>{17};
    struct Case {
        OptionDescriptor option;
        QStringList texts;
        QString current;
    };
    // Whole numbers appear without decimals and others with two, so 42 stands beside -32.70 in one
    // list.
    const std::vector<Case> cases{
        {option("int-constraint-word-list"),
         {"-42 bit", "-8 bit", "0 bit", "17 bit", "42 bit", "256 bit", "65536 bit", "16777216 bit", "1073741824 bit"},
         "42 bit"},
        {percent, {"-42 %", "-8 %", "0 %", "17 %", "42 %", "256 %", "65536 %", "16777216 %", "1073741824 %"}, "17 %"},
        {option("fixed-constraint-word-list"), {"-32.70", "12.10", "42", "129.50"}, "42"},
        {option("depth"), {"1", "8", "16"}, "8"},
        {option("resolution"), {"50 dpi", "75 dpi", "100 dpi", "150 dpi", "200 dpi", "300 dpi", "600 dpi", "1200 dpi"},
         "50 dpi"},
        {option("string-constraint-string-list"),
         {"First entry", "Second entry",
          "This is the very long third entry. Maybe the frontend has an idea how to display it"},
         "First entry"},
        {option("mode"), {"Gray", "Color"}, "Gray"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.option.name);
        auto* combo = buildAs<QComboBox>(test.option);
        ASSERT_NE(combo, nullptr);
        // The whole lists are compared, so order matters as much as content.
        EXPECT_EQ(itemTexts(*combo), test.texts);
        EXPECT_EQ(combo->currentText(), test.current);
    }

    const OptionDescriptor longList = option("string-constraint-long-string-list");
    auto* combo = buildAs<QComboBox>(longList);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 46);
    for (int i = 0; i < combo->count(); ++i)
        EXPECT_EQ(combo->itemText(i).toStdString(), longList.stringList[static_cast<std::size_t>(i)]);
}

TEST_F(Controls, AFreeStringIsBoundByItsRoom)
{
    const OptionDescriptor text = option("string");
    auto* field = buildAs<QLineEdit>(text);
    ASSERT_NE(field, nullptr);
    // The field must refuse further typing once the option's room is used up.
    EXPECT_EQ(field->maxLength(), 96);
    EXPECT_EQ(field->text().toStdString(), std::get<std::string>(text.value));
}

TEST_F(Controls, OnlyWhatTheProgramMaySetIsEnabled)
{
    struct Case {
        OptionDescriptor option;
        bool enabled;
    };
    // A control is disabled for one of two reasons. Options such as three-pass and
    // read-delay-duration are inactive until another option is set, while the hard-select and
    // plain soft-detect ones cannot be set by a program at all. A heading stays enabled so that it
    // is not greyed out.
    const std::vector<Case> cases{
        {option("three-pass"), false},
        {option("read-delay-duration"), false},
        {option("three-pass-order"), false},
        {option("bool-hard-select-soft-detect"), false},
        {option("bool-hard-select"), false},
        {option("bool-soft-detect"), false},
        {option("bool-soft-select-soft-detect"), true},
        {option("bool-soft-select-soft-detect-auto"), true},
        {option("int-constraint-word-list"), true},
        {option("string"), true},
        {option("button"), true},
        {firstGroup(), true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.option.name);
        EXPECT_EQ(build(test.option)->isEnabled(), test.enabled);
    }
}

TEST_F(Controls, CarryTheLabelAndTheDescriptionAsPlainText)
{
    for (const OptionDescriptor& device : options()) {
        // In SANE option 0 is the number of options, not a setting, so it is left out.
        if (device.index == 0)
            continue;
        SCOPED_TRACE(device.name + " #" + std::to_string(device.index));
        const QString label = "Label for " + QString::fromStdString(device.name);
        QWidget* widget = build(device, label);
        // A choice's label names it; its accessible name is left to the entry chosen.
        EXPECT_EQ(widget->accessibleName(), qobject_cast<QComboBox*>(widget) ? QString() : label);
        if (device.description.empty())
            continue;
        QTextDocument shown;
        // The tip is read as HTML, as a tooltip would show it, and compared as plain text.
        // Rendering may fold line breaks and runs of spaces, so both sides are simplified first.
        shown.setHtml(widget->toolTip());
        EXPECT_EQ(shown.toPlainText().simplified(), QString::fromStdString(device.description).simplified());
    }

    OptionDescriptor marked = option("int");
    marked.description = "<b>x</b> & <i>y</i>";
    const QString tip = build(marked)->toolTip();
    // The description's own markup is escaped, and rendering the tip must give back exactly the
    // characters the device sent.
    EXPECT_TRUE(tip.contains("&lt;b&gt;x&lt;/b&gt;")) << tip.toStdString();
    EXPECT_FALSE(tip.contains("<b>"));
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), "<b>x</b> & <i>y</i>");
}

TEST_F(Controls, EditingReportsTheNewValue)
{
    struct Case {
        OptionDescriptor option;
        std::function<void(QWidget*)> edit;
        OptionValue expected;
    };
    // Makes an edit that picks an entry by its text. The text is captured by value because the
    // edit runs later, when the argument is gone.
    const auto choose = [](const QString& text) {
        return [text](QWidget* widget) {
            auto* combo = qobject_cast<QComboBox*>(widget);
            ASSERT_NE(combo, nullptr);
            const int index = combo->findText(text);
            ASSERT_GE(index, 0) << text.toStdString();
            combo->setCurrentIndex(index);
            // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so
            // the test emits it.
            emit combo->activated(index);
        };
    };
    // For the entry shown as -32.70 the expected value is the device's own word, since the text is
    // rounded to two decimals. A button has no value, so its edit carries std::monostate.
    const std::vector<Case> cases{
        {option("bool-soft-select-soft-detect"), [](QWidget* w) { qobject_cast<QCheckBox*>(w)->click(); }, true},
        {option("int-constraint-range"), [](QWidget* w) { qobject_cast<QSpinBox*>(w)->setValue(100); },
         std::vector<double>{100}},
        {option("fixed"), [](QWidget* w) { qobject_cast<QDoubleSpinBox*>(w)->setValue(12.5); },
         std::vector<double>{12.5}},
        {option("int-constraint-word-list"), choose("256 bit"), std::vector<double>{256}},
        {option("fixed-constraint-word-list"), choose("-32.70"),
         std::vector<double>{option("fixed-constraint-word-list").wordList.front()}},
        {option("resolution"), choose("300 dpi"), std::vector<double>{300}},
        {option("string-constraint-string-list"), choose("Second entry"), std::string("Second entry")},
        {option("string"),
         [](QWidget* w) {
             auto* field = qobject_cast<QLineEdit*>(w);
             // Setting the text from code does not emit editingFinished, so the signal is sent by
             // hand.
             field->setText("typed here");
             emit field->editingFinished();
         },
         std::string("typed here")},
        {option("button"), [](QWidget* w) { qobject_cast<QPushButton*>(w)->click(); }, std::monostate{}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.option.name);
        // Cleared before the build, so that the next check catches a control that reports its
        // initial value as an edit. Merely showing such a control would set the option.
        edits.clear();
        QWidget* widget = build(test.option);
        EXPECT_TRUE(edits.empty()) << "reported an edit before any was made";
        test.edit(widget);
        // One action by the user must give one report; a second would set the option twice.
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(edits[0].index, test.option.index);
        EXPECT_EQ(edits[0].value, test.expected);
    }
}

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget is made. It and GoogleTest each take their
    // own arguments out of argc and argv.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
