#include "app/ScanController.h"
#include "test_time.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ScanWindowLayout;

namespace {

// Geometry in the toolkit's top-left coordinates, for a frame of the content view.
QRect expectedGeometry(const Frame& frame, double contentHeight)
{
    // The device browser's frame of y 48 and height 572 in a content height of 620 ends at 620 -
    // 48 - 572 = 0, the top edge. The casts drop any fraction.
    const Frame flipped = topLeftOrigin(frame, contentHeight);
    return QRect(static_cast<int>(flipped.x), static_cast<int>(flipped.y), static_cast<int>(flipped.width),
                 static_cast<int>(flipped.height));
}

template <typename Condition>
bool eventually(Condition condition)
{
    return test_time::eventually(condition, std::chrono::seconds(20), [] {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
}

class ScanWindow : public ::testing::Test {
protected:
    // The folder need not exist, because these tests pass in file names and never start a scan.
    ScanController controller{"/nonexistent/folder", "Scans for \"Report\"", "Insert"};

    QWidget& window() { return *controller.scanWindow().widget(); }
    Frame buttonFrame() const { return controller.insertControl().frame(); }

    // A window may take its new size only after events have been handled, so this waits for it.
    // The further round of events lets the views inside follow.
    void resizeContent(int width, int height)
    {
        window().resize(width, height);
        ASSERT_TRUE(eventually([&] { return window().size() == QSize(width, height); }));
        QApplication::processEvents();
    }

    // A null error marks a success. The cast is needed because the accessor gives a const view
    // while the callback takes a mutable one.
    void scanSucceeded(const std::string& name)
    {
        auto& view = const_cast<ui::ScannerDeviceView&>(controller.scannerView());
        controller.scannerDeviceViewDidScanToURL(view, "/out/" + name, nullptr);
    }
};

}

TEST_F(ScanWindow, IsBuiltAsTheWorkedExampleShows)
{
    controller.show();
    ASSERT_TRUE(eventually([&] { return window().isVisible(); }));
    EXPECT_EQ(window().size(), QSize(960, 620));
    EXPECT_EQ(window().windowTitle(), "Scans for \"Report\"");
    EXPECT_FALSE(window().windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window().windowFlags() & Qt::WindowCloseButtonHint);

    // The two views share the width, 240 + 720 = 960, and stand above a bar 48 high, 48 + 572 =
    // 620.
    EXPECT_EQ(controller.deviceBrowser().frame(), (Frame{0, 48, 240, 572}));
    EXPECT_EQ(controller.scannerView().frame(), (Frame{240, 48, 720, 572}));
    const Frame button = buttonFrame();
    // The button's width depends on the font, so only its right edge is fixed: 960 less a margin
    // of 16.
    EXPECT_EQ(button.x + button.width, 944);
    EXPECT_EQ(button.y, 10);
    EXPECT_GT(button.width, 0);

    EXPECT_EQ(controller.insertControl().title(), "Insert");
    EXPECT_FALSE(controller.insertControl().isEnabled());
    EXPECT_EQ(controller.deviceBrowser().widget()->geometry(), expectedGeometry({0, 48, 240, 572}, 620));
    EXPECT_EQ(controller.insertControl().widget()->geometry(), expectedGeometry(button, 620));
}

TEST_F(ScanWindow, FollowsAResizeTo800By500)
{
    controller.show();
    const Frame button = buttonFrame();
    resizeContent(800, 500);
    // The browser keeps its width of 240 and the scanner view takes the rest, 800 - 240 = 560.
    // Both heights become 500 - 48 = 452.
    EXPECT_EQ(controller.deviceBrowser().frame(), (Frame{0, 48, 240, 452}));
    EXPECT_EQ(controller.scannerView().frame(), (Frame{240, 48, 560, 452}));
    // The right edge is now 800 - 16 = 784, with the button's size unchanged.
    EXPECT_EQ(buttonFrame(), (Frame{784 - button.width, 10, button.width, button.height}));
    EXPECT_EQ(controller.scannerView().widget()->geometry(), expectedGeometry({240, 48, 560, 452}, 500));
    EXPECT_EQ(controller.insertControl().widget()->geometry(), expectedGeometry(buttonFrame(), 500));
}

TEST_F(ScanWindow, TheFirstScanCaptionsAndEnablesTheButton)
{
    controller.show();
    scanSucceeded("scan.png");
    EXPECT_EQ(controller.insertControl().title(), "Insert (1)");
    EXPECT_TRUE(controller.insertControl().isEnabled());
    EXPECT_EQ(buttonFrame().x + buttonFrame().width, 960 - 16);
}

// A caption long enough that the toolkit's minimum button width does not hide the growth.
TEST(ScanWindowRepin, TheButtonMovesLeftByTheGrowthFromNineToTen)
{
    ScanController controller("/tmp", "t", "Insert the pages");
    controller.show();
    auto& view = const_cast<ui::ScannerDeviceView&>(controller.scannerView());
    const auto scanSucceeded = [&](const std::string& name) {
        controller.scannerDeviceViewDidScanToURL(view, "/out/" + name, nullptr);
    };
    scanSucceeded("scan.png");
    EXPECT_EQ(controller.insertControl().title(), "Insert the pages (1)");
    EXPECT_TRUE(controller.insertControl().isEnabled());

    for (int i = 2; i <= 9; ++i)
        scanSucceeded("scan-" + std::to_string(i) + ".png");
    // Copied before the tenth scan, because the second digit widens the caption and moves the
    // button.
    const Frame nine = controller.insertControl().frame();
    EXPECT_EQ(controller.insertControl().title(), "Insert the pages (9)");
    scanSucceeded("scan-10.png");
    const Frame ten = controller.insertControl().frame();
    EXPECT_EQ(controller.insertControl().title(), "Insert the pages (10)");
    EXPECT_GT(ten.width, nine.width);
    // With the right edge pinned, the left edge moves by exactly what the width gains.
    EXPECT_EQ(nine.x - ten.x, ten.width - nine.width);
    EXPECT_EQ(ten.x + ten.width, 960 - 16);
    EXPECT_EQ(ten.y, 10);
    EXPECT_EQ(controller.scans().size(), 10u);
    EXPECT_EQ(controller.insertControl().widget()->geometry(), expectedGeometry(ten, 620));
}

TEST_F(ScanWindow, RepinUsesTheWindowWidthAtTheTimeOfTheScan)
{
    controller.show();
    resizeContent(1100, 700);
    scanSucceeded("scan.png");
    const Frame button = buttonFrame();
    // The new caption must be placed by the present width, giving 1084. Using the initial width
    // would put the edge back at 944.
    EXPECT_EQ(button.x + button.width, 1100 - 16);
    resizeContent(800, 500);
    EXPECT_EQ(buttonFrame().x + buttonFrame().width, 800 - 16);
}

TEST_F(ScanWindow, AnErrorShowsOneWindowModalSheetAndChangesNothing)
{
    controller.show();
    scanSucceeded("scan.png");
    scanSucceeded("scan-2.png");
    scanSucceeded("scan-3.png");
    const Frame before = buttonFrame();

    // The markup in the scanner's name checks that text from outside is shown literally.
    const ScanError error{"korvi.scanner", 7, "The scanner \u201C<b>Acme</b>\u201D could not finish the scan.",
                          "The paper is jammed in the scanner.", "Remove the jammed paper and scan again."};
    auto& view = const_cast<ui::ScannerDeviceView&>(controller.scannerView());
    controller.scannerDeviceViewDidScanToURL(view, {}, &error);

    EXPECT_EQ(controller.insertControl().title(), "Insert (3)");
    EXPECT_TRUE(controller.insertControl().isEnabled());
    EXPECT_EQ(buttonFrame(), before);
    EXPECT_EQ(controller.scans().size(), 3u);

    // The sheet is a child of the window and is still open here: the callback returned without
    // waiting for the user.
    const auto boxes = window().findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    QMessageBox* box = boxes.front();
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->text().contains("<b>Acme</b>"));
    EXPECT_TRUE(box->text().contains("jammed"));
    EXPECT_EQ(box->buttons().size(), 1);

    // A scan is accepted while the sheet is open, and the count goes from 3 to 4, so the error was
    // not counted.
    scanSucceeded("scan-4.png");
    EXPECT_EQ(controller.insertControl().title(), "Insert (4)");
}

TEST(ScanWindowCaption, AnEmptyLabelGivesADisabledButtonAtTheCorner)
{
    ScanController controller("/tmp", "", "");
    controller.show();
    EXPECT_EQ(controller.insertControl().title(), "");
    EXPECT_FALSE(controller.insertControl().isEnabled());
    const Frame button = controller.insertControl().frame();
    EXPECT_EQ(button.x + button.width, 944);
    EXPECT_EQ(button.y, 10);
    auto& view = const_cast<ui::ScannerDeviceView&>(controller.scannerView());
    controller.scannerDeviceViewDidScanToURL(view, "/tmp/scan.png", nullptr);
    // Before the first scan the caption is the bare label, without a zero; the space before the
    // count stays even when the label is empty.
    EXPECT_EQ(controller.insertControl().title(), " (1)");
}

TEST(ScanWindowCaption, AnAmpersandIsShownAsItIs)
{
    ScanController controller("/tmp", "t", "Save & Insert");
    auto* button = qobject_cast<QPushButton*>(controller.insertControl().widget());
    ASSERT_NE(button, nullptr);
    // Qt reads a single ampersand as the mark of a shortcut key, so it is doubled for the button's
    // text. The accessible name and the title keep the label as given.
    EXPECT_EQ(button->text(), "Save && Insert") << "the ampersand became a mnemonic";
    EXPECT_EQ(button->accessibleName(), "Save & Insert");
    EXPECT_EQ(controller.insertControl().title(), "Save & Insert");
}

TEST(ScanWindowCaption, AVeryLongLabelReachesLeftAndLeavesTheOtherViewsAlone)
{
    ScanController controller("/tmp", "t", std::string(400, 'W'));
    controller.show();
    // The right edge stays put, so the excess width goes left past x = 240, under the browser,
    // whose frame must not give way.
    EXPECT_LT(controller.insertControl().frame().x, 240);
    EXPECT_EQ(controller.deviceBrowser().frame(), (Frame{0, 48, 240, 572}));
    EXPECT_EQ(controller.scannerView().frame(), (Frame{240, 48, 720, 572}));
}

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
