// The option form updates its controls in place: a new state of the device's
// options keeps the widgets, the focus and the scroll position, and only an
// option that needs another kind of control gets a new one, in its place.
#include "ui/OptionsForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Sets both capabilities, so a control built for the option is enabled until a test clears
// SoftSelect. The title differs from the name, which lets a test tell the device's title from the
// program's own label.
OptionDescriptor option(int index, const std::string& name, OptionType type)
{
    OptionDescriptor o;
    o.index = index;
    o.name = name;
    o.title = "Title of " + name;
    o.type = type;
    o.capabilities = OptionCapability::SoftSelect | OptionCapability::SoftDetect;
    o.valueCount = 1;
    return o;
}

// A text option limited to the given entries, which the form shows as a combo box.
OptionDescriptor choice(int index, const std::string& name, std::vector<std::string> entries, std::string value)
{
    OptionDescriptor o = option(index, name, OptionType::String);
    o.constraint = ConstraintKind::StringList;
    o.stringList = std::move(entries);
    o.valueCount = 32;
    o.value = std::move(value);
    return o;
}

// A numeric option limited to 0 to max, which the form shows as a spin box. The value is a vector
// with one element, matching the valueCount of 1 that option() sets.
OptionDescriptor number(int index, const std::string& name, double value, double max)
{
    OptionDescriptor o = option(index, name, OptionType::Int);
    o.constraint = ConstraintKind::Range;
    o.range = {0, max, 1};
    o.value = std::vector<double>{value};
    return o;
}

// Builds 33 options: source, mode, thirty fillers with indices 3 to 32, and brightness. Tests rely
// on this order: source and mode are elements 0 and 1, and brightness comes last, so back()
// reaches it.
OptionList deviceOptions(const std::string& source, double brightness)
{
    OptionList options{choice(1, "source", {"Flatbed", "Automatic Document Feeder"}, source),
                       choice(2, "mode", {"Gray", "Color"}, "Gray")};
    // The fillers make the rows taller than the 200 pixel window, otherwise there would be nothing
    // to scroll.
    for (int i = 0; i < 30; ++i)
        options.push_back(number(3 + i, "extra-" + std::to_string(i), i, 100));
    options.push_back(number(40, "brightness", brightness, 100));
    return options;
}

// Holds a shown form and records the name of each option whose edit the form reports. The paper
// size callback does nothing, as no test here looks at it.
class Form : public ::testing::Test {
protected:
    Form()
        : form([this](const OptionDescriptor& o, const OptionValue&) { edited.push_back(o.name); },
               [](PaperSize) {})
    {
        form.resize(300, 200);
        form.show();
        // A widget reports hasFocus() only inside the active window, so the focus checks depend on
        // this.
        form.activateWindow();
        QApplication::processEvents();
    }

    // Passes a state to the form, then runs the pending events so that layout and focus changes
    // have taken effect before a test looks.
    void showOptions(const OptionList& options, bool advanced)
    {
        form.showOptions(options, advanced);
        QApplication::processEvents();
    }

    // Finds a control by its object name, which is the option's name, and by its class. The result
    // is null when the name belongs to another class of widget, so a test can ask which kind of
    // control an option has.
    template <typename Widget>
    Widget* control(const std::string& name)
    {
        return form.widget()->findChild<Widget*>(QString::fromStdString(name));
    }

    // Finds the caption through the label's buddy link, not through its place in the layout. The
    // result is an empty string when no label points at the field.
    QString captionOf(const QWidget* field)
    {
        for (const QLabel* label : form.widget()->findChildren<QLabel*>()) {
            if (label->buddy() == field)
                return label->text();
        }
        return {};
    }

    ui::OptionsForm form;
    std::vector<std::string> edited;
};

}

// Compares widget pointers before and after the second state: equal addresses and an unchanged
// list of tab stops mean that the rows were updated and not rebuilt.
TEST_F(Form, ANewStateKeepsTheControlsFocusAndScrollPosition)
{
    showOptions(deviceOptions("Flatbed", 10), true);
    auto* source = control<QComboBox>("source");
    auto* brightness = control<QSpinBox>("brightness");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(brightness, nullptr);
    source->setFocus();
    ASSERT_TRUE(source->hasFocus());
    // The scroll range appears only once the layout has run. The loop waits for it, but gives up
    // after 100 rounds of at most 10 ms each, and the check on scrolled then fails.
    for (int i = 0; i < 100 && form.verticalScrollBar()->maximum() == 0; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Half way down, so that a jump to the top or to the bottom would both be noticed.
    form.verticalScrollBar()->setValue(form.verticalScrollBar()->maximum() / 2);
    const int scrolled = form.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    const std::vector<QWidget*> stops = form.tabStops();

    showOptions(deviceOptions("Automatic Document Feeder", 42), true);
    QApplication::processEvents();
    EXPECT_EQ(control<QComboBox>("source"), source);
    EXPECT_EQ(source->currentText(), "Automatic Document Feeder");
    EXPECT_EQ(brightness->value(), 42);
    EXPECT_TRUE(source->hasFocus());
    EXPECT_EQ(form.verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(form.tabStops(), stops);
    // Setting a control's value from the device must not come back through the edit callback, or
    // the form would send the device its own state as a change.
    EXPECT_TRUE(edited.empty()) << "showing a new state reported an edit";
}

TEST_F(Form, OptionsInANewOrderMoveTheirRowsAndKeepTheirControls)
{
    showOptions(deviceOptions("Flatbed", 10), true);
    auto* source = control<QComboBox>("source");
    auto* mode = control<QComboBox>("mode");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(mode, nullptr);
    OptionList reordered = deviceOptions("Flatbed", 10);
    std::swap(reordered[0], reordered[1]);

    showOptions(reordered, true);
    EXPECT_EQ(control<QComboBox>("source"), source);
    EXPECT_EQ(control<QComboBox>("mode"), mode);
    const std::vector<QWidget*> stops = form.tabStops();
    // Gives a widget's position among the tab stops, or stops.size() when it is not there.
    const auto place = [&](QWidget* w) { return std::find(stops.begin(), stops.end(), w) - stops.begin(); };
    EXPECT_LT(place(mode), place(source));
    // Rules out that source is missing. As mode comes before source, this covers mode as well.
    EXPECT_LT(place(source), static_cast<long>(stops.size()));
}

// Turns brightness from a range into a list of values, so its spin box has to give way to a combo
// box under the same object name. The focus is put on the old control first, to see it handed
// over.
TEST_F(Form, AControlOfAnotherKindTakesTheOldOnesPlaceAndFocus)
{
    showOptions(deviceOptions("Flatbed", 10), true);
    control<QSpinBox>("brightness")->setFocus();
    ASSERT_TRUE(control<QSpinBox>("brightness")->hasFocus());
    OptionList changed = deviceOptions("Flatbed", 10);
    // The device now offers a list of values instead of a range.
    changed.back().constraint = ConstraintKind::WordList;
    changed.back().wordList = {0, 10, 20};
    int replaced = 0;
    // Counts the signal from here on, so the controls made for the first state are not included.
    QObject::connect(&form, &ui::OptionsForm::controlsReplaced, [&] { ++replaced; });

    showOptions(changed, true);
    QApplication::processEvents();
    auto* brightness = control<QComboBox>("brightness");
    ASSERT_NE(brightness, nullptr);
    // A spin box still found under this name would mean that the old control stayed beside the new
    // one.
    EXPECT_EQ(control<QSpinBox>("brightness"), nullptr);
    EXPECT_TRUE(brightness->hasFocus());
    EXPECT_EQ(form.tabStops().back(), brightness) << "the new control is not in the old one's place";
    EXPECT_EQ(replaced, 1);
    // Edits go out against the option as it is now.
    brightness->setCurrentIndex(2);
    // Qt emits activated() for a user's choice and not for setCurrentIndex(), so the test emits it
    // itself. The single entry expected below also shows that setCurrentIndex() alone reported
    // nothing.
    emit brightness->activated(2);
    EXPECT_EQ(edited, (std::vector<std::string>{"brightness"}));
}

// Switches from simple to advanced mode and back with one list. Simple mode picks three rows out
// of the 34 options and leaves out brightness and the fillers.
TEST_F(Form, ModesShowTheirOwnRowsFromTheSameList)
{
    OptionList options = deviceOptions("Flatbed", 10);
    options.push_back(number(41, "resolution", 50, 1200));
    options.back().unit = OptionUnit::Dpi;
    showOptions(options, false);
    std::vector<std::string> simple;
    for (QWidget* stop : form.tabStops())
        simple.push_back(stop->objectName().toStdString());
    EXPECT_EQ(simple, (std::vector<std::string>{"source", "mode", "resolution"}));
    auto* source = control<QComboBox>("source");
    // The ampersand marks the letter after it as the label's shortcut, which moves the focus to
    // the buddy.
    EXPECT_EQ(captionOf(source), "S&ource");
    showOptions(options, true);
    EXPECT_EQ(control<QComboBox>("source"), source) << "a change of mode remade a control both modes show";
    // Two choices, thirty fillers, brightness and resolution make 34 stops.
    EXPECT_EQ(form.tabStops().size(), 34u);
    // Each mode names it its own way: the program's label, or the device's title.
    EXPECT_EQ(captionOf(source), "Title of source");
    showOptions(options, false);
    EXPECT_EQ(captionOf(source), "S&ource");
}

// While the device works the shown rows are held disabled. A screen reader
// hears each held control change once: not its caption, not the hidden
// window of a combo box's list. Whatever the device says meanwhile about an
// option's own state is what the control shows once released, and a list
// opens again.
TEST_F(Form, HeldRowsAreHeardOnceAndKeepTheirOwnStateForAfterwards)
{
    OptionList options = deviceOptions("Flatbed", 10);
    options.push_back(number(41, "resolution", 50, 1200));
    options.back().unit = OptionUnit::Dpi;
    showOptions(options, false);
    auto* source = control<QComboBox>("source");
    auto* mode = control<QComboBox>("mode");
    // Looked up as a plain QWidget, since the test does not depend on which kind of control shows
    // the resolution.
    auto* resolution = control<QWidget>("resolution");
    ASSERT_TRUE(source && mode && resolution);
    // The lists' windows exist once anything has looked into the boxes.
    QWidget* sourceList = source->view()->window();
    mode->view();

    // Each widget whose state changes gets an EnabledChange event as the
    // accessibility event goes out for it.
    struct Heard : QObject {
        std::vector<QObject*> changed;
        // As a filter on the application this sees the events of widgets throughout the form and
        // its popups. Returning false lets each event go on to its receiver.
        bool eventFilter(QObject* object, QEvent* event) override
        {
            if (event->type() == QEvent::EnabledChange)
                changed.push_back(object);
            return false;
        }
    } heard;
    // Installed just around setEditable(), so that state changes from building the form or from
    // later steps are not recorded.
    qApp->installEventFilter(&heard);
    form.setEditable(false);
    qApp->removeEventFilter(&heard);
    std::vector<QObject*> changed = heard.changed;
    // Sorting makes the order of the events irrelevant while keeping duplicates: a control that
    // was told twice gives four entries against three and fails.
    std::sort(changed.begin(), changed.end());
    std::vector<QObject*> held{source, mode, resolution};
    std::sort(held.begin(), held.end());
    EXPECT_EQ(changed, held) << "other widgets than the held controls changed state";
    for (QWidget* field : std::vector<QWidget*>{source, mode, resolution})
        EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();

    // The device makes Mode read-only meanwhile.
    OptionList meanwhile = options;
    // Element 1 is mode. The other capability bits stay as they are.
    meanwhile[1].capabilities &= ~static_cast<unsigned>(OptionCapability::SoftSelect);
    showOptions(meanwhile, false);
    // A new state that arrives during the hold must not release the controls.
    EXPECT_FALSE(source->isEnabled());

    form.setEditable(true);
    EXPECT_TRUE(source->isEnabled());
    ASSERT_EQ(control<QComboBox>("mode"), mode);
    EXPECT_FALSE(mode->isEnabled()) << "an option made read-only during the hold came back enabled";
    EXPECT_TRUE(resolution->isEnabled());
    EXPECT_TRUE(sourceList->isEnabled()) << "the list of a released box stays disabled";
    source->showPopup();
    EXPECT_TRUE(source->view()->isVisible());
    EXPECT_TRUE(source->view()->isEnabled());
    source->hidePopup();
}

// The program has its own main() because a QApplication must exist before the fixture creates a
// widget.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Simple mode reads a device's own words as the kinds a person knows and
// sends the word back; advanced mode shows the words, in the same box.
TEST(FormWords, SimpleModeShowsKindsAndSendsTheDevicesWord)
{
    std::vector<std::string> sent;
    ui::OptionsForm form(
        [&](const OptionDescriptor&, const OptionValue& value) {
            if (const auto* word = std::get_if<std::string>(&value))
                sent.push_back(*word);
        },
        [](PaperSize) {});
    const OptionList options{choice(1, "source", {"ADF Front", "ADF Back", "ADF Duplex", "FlatBed"}, "FlatBed"),
                             choice(2, "mode", {"Black & White", "True Gray", "24bit Color[Fast]", "Halftone"},
                                    "True Gray")};
    const auto entries = [](const QComboBox* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    };
    form.showOptions(options, false);
    auto* source = form.widget()->findChild<QComboBox*>("source");
    auto* mode = form.widget()->findChild<QComboBox*>("mode");
    ASSERT_TRUE(source && mode);
    EXPECT_EQ(entries(source), (QStringList{"Flatbed", "Feeder", "Feeder, both sides"}));
    EXPECT_EQ(source->currentText(), "Flatbed");
    EXPECT_EQ(entries(mode), (QStringList{"Colour", "Grey", "Line art", "Halftone"}));
    EXPECT_EQ(mode->currentText(), "Grey");
    emit source->activated(2);
    emit mode->activated(0);
    EXPECT_EQ(sent, (std::vector<std::string>{"ADF Duplex", "24bit Color[Fast]"}));

    form.showOptions(options, true);
    EXPECT_EQ(form.widget()->findChild<QComboBox*>("source"), source);
    EXPECT_EQ(entries(source), (QStringList{"ADF Front", "ADF Back", "ADF Duplex", "FlatBed"}));
    EXPECT_EQ(source->currentText(), "FlatBed");
    emit source->activated(1);
    EXPECT_EQ(sent.back(), "ADF Back");
}
