// A button's mnemonic clicks it while the key is still down, not a tenth of
// a second later; a disabled button stays unclicked, and a mnemonic two
// buttons share still only moves the focus.
#include "ui/MnemonicClick.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Holds a window with two buttons, of which only scan gets the immediate click. The layout makes
// both children of the window, which deletes them, so the raw pointers own nothing.
class Mnemonic : public ::testing::Test {
protected:
    Mnemonic() : scan(new QPushButton("&Scan")), other(new QPushButton("&Other"))
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(scan);
        layout->addWidget(other);
        ui::clickOnMnemonic(*scan);
        // Focus starts away from scan, so a click cannot come from scan already having it.
        other->setFocus();
    }

    // Key presses reach mnemonics only in an active window, so each test calls this before typing.
    // The assertion leaves just this helper; the calling test goes on after a failure.
    void show()
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    QPushButton* scan;
    QPushButton* other;
};

TEST_F(Mnemonic, ClicksTheButtonBeforeTheKeyIsReleased)
{
    show();
    QSignalSpy clicked(scan, &QPushButton::clicked);
    // Press and release are sent apart so that the count can be read in between, with no event
    // loop run that could let a timer fire.
    QTest::keyPress(&window, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(clicked.count(), 1) << "the click waited for a timer";
    QTest::keyRelease(&window, Qt::Key_S, Qt::AltModifier);
    // Qt's own animated click lasts 100 ms; waiting 150 ms would bring a second, late click to
    // light.
    QTest::qWait(150);
    EXPECT_EQ(clicked.count(), 1) << "one press clicked twice";
}

TEST_F(Mnemonic, LeavesADisabledButtonUnclicked)
{
    scan->setEnabled(false);
    show();
    QSignalSpy clicked(scan, &QPushButton::clicked);
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    QTest::qWait(150);
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(Mnemonic, SharedByTwoButtonsOnlyMovesTheFocus)
{
    // Makes Alt+S ambiguous after the click was already set up on scan in the constructor.
    other->setText("&Stop");
    show();
    QSignalSpy clicked(scan, &QPushButton::clicked);
    QSignalSpy otherClicked(other, &QPushButton::clicked);
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    QTest::qWait(150);
    EXPECT_EQ(clicked.count() + otherClicked.count(), 0);
    EXPECT_TRUE(scan->hasFocus() || other->hasFocus());
    // The first press may focus either button, so the second is checked only for moving on from
    // there.
    QWidget* before = QApplication::focusWidget();
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    EXPECT_NE(QApplication::focusWidget(), before) << "the shared mnemonic no longer moves between its buttons";
    EXPECT_EQ(clicked.count() + otherClicked.count(), 0);
}

}  // namespace

int main(int argc, char** argv)
{
    // Must exist before the tests run, as the fixture creates widgets.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
