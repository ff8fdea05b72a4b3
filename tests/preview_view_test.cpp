// The running page is drawn from the rows the scanner thread hands over:
// put together in place, in order, whatever the page's height.
#include "sane/DisplayImage.h"
#include "ui/PreviewView.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pixels are packed with no padding, three bytes each, so the tests can address pixel x at byte x
// * 3. A lines value of -1 goes into the layout unchanged.
ImageLayout colourPage(int pixels, int lines)
{
    ImageLayout layout;
    layout.format = PixelFormat::Rgb;
    layout.depth = 8;
    layout.pixelsPerLine = pixels;
    layout.bytesPerLine = pixels * 3;
    layout.lines = lines;
    return layout;
}

// A page that is red at the top, blue below its middle line.
void feed(DisplayImage& display, ui::PreviewView& view, const ImageLayout& layout, int lines, int handOverEvery)
{
    std::vector<std::uint8_t> line(layout.bytesPerLine);
    // The count comes from the lines argument, not from layout.lines, which is -1 when the page's
    // height is not declared.
    for (int y = 0; y < lines; ++y) {
        for (int x = 0; x < layout.pixelsPerLine; ++x) {
            line[x * 3] = y < lines / 2 ? 255 : 0;
            line[x * 3 + 1] = 0;
            line[x * 3 + 2] = y < lines / 2 ? 0 : 255;
        }
        display.addLine(line.data());
        // With handOverEvery 97, rows go over after y = 96, 193 and so on; with 100000 and 4000
        // lines this never holds, and the take after the loop brings everything at once.
        if (y % handOverEvery == handOverEvery - 1) {
            const DisplayRows fresh = display.takeNewRows();
            if (!fresh.rows.isNull())
                view.addLiveRows(fresh.rows, fresh.firstRow, fresh.totalRows);
        }
    }
    // Takes what the loop left: 4000 lines make 41 hand-overs of 97, and the last 23 lines would
    // otherwise never reach the view.
    const DisplayRows fresh = display.takeNewRows();
    if (!fresh.rows.isNull())
        view.addLiveRows(fresh.rows, fresh.firstRow, fresh.totalRows);
}

// fromTop is a fraction of the shot's height, so the checks hold whatever pixel size the grab has.
// It must stay below 1: at 1.0 the row would lie just past the image.
QColor colourAt(const QImage& shot, double fromTop)
{
    return shot.pixelColor(shot.width() / 2, static_cast<int>(shot.height() * fromTop));
}

TEST(PreviewView, RowsHandedOverInPiecesDrawTheWholePage)
{
    struct Case {
        const char* name;
        int lines;  // the page's declared height; -1 for a hand scanner
        int handOverEvery;
    };
    for (const Case c : {Case{"known height", 4000, 97}, Case{"unknown height, thinned on the way", -1, 97},
                         Case{"unknown height, one hand-over", -1, 100000}})
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "memory prepared before the scan" : "memory taken as rows arrive");
        ui::PreviewView view;
        view.resize(400, 400);
        if (prepared)
            view.prepareLiveScan(300, 200);
        // A page as tall as it is wide fills the bed's width and height alike.
        view.setBedSize(QSizeF(100, 100));
        const ImageLayout layout = colourPage(4000, c.lines);
        DisplayImage display(layout, 300, 200);
        feed(display, view, layout, 4000, c.handOverEvery);
        const QImage shot = view.grab().toImage();
        // The samples keep clear of the halfway line, where scaling could blend the two colours.
        EXPECT_EQ(colourAt(shot, 0.1), QColor(Qt::red)) << c.name;
        EXPECT_EQ(colourAt(shot, 0.4), QColor(Qt::red)) << c.name;
        EXPECT_EQ(colourAt(shot, 0.6), QColor(Qt::blue)) << c.name;
        EXPECT_EQ(colourAt(shot, 0.9), QColor(Qt::blue)) << c.name;
    }
}

TEST(PreviewView, KnownPageShowsWhiteWhereNoRowHasArrived)
{
    ui::PreviewView view;
    view.resize(400, 400);
    view.setBedSize(QSizeF(100, 100));
    const ImageLayout layout = colourPage(1000, 1000);
    DisplayImage display(layout, 300, 200);
    std::vector<std::uint8_t> red(layout.bytesPerLine, 0);
    for (int x = 0; x < 1000; ++x)
        red[x * 3] = 255;
    // A quarter of the declared 1000 lines: 0.1 falls inside the rows sent, 0.6 below them.
    for (int y = 0; y < 250; ++y)
        display.addLine(red.data());
    const DisplayRows fresh = display.takeNewRows();
    view.addLiveRows(fresh.rows, fresh.firstRow, fresh.totalRows);
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(colourAt(shot, 0.1), QColor(Qt::red));
    EXPECT_EQ(colourAt(shot, 0.6), QColor(Qt::white));
    view.clearLiveScan();
    EXPECT_EQ(colourAt(view.grab().toImage(), 0.1), QColor(Qt::white));
}

TEST(PreviewView, NextPageInPreparedMemoryShowsNothingOfTheLast)
{
    ui::PreviewView view;
    view.resize(400, 400);
    view.setBedSize(QSizeF(100, 100));
    view.prepareLiveScan(300, 200);
    const ImageLayout first = colourPage(1000, 1000);
    DisplayImage firstCopy(first, 300, 200);
    // Fills the view with red and blue first, so anything left over would show at the points
    // sampled below.
    feed(firstCopy, view, first, 1000, 97);
    // A smaller page, of which only the top quarter has arrived.
    const ImageLayout second = colourPage(500, 500);
    DisplayImage secondCopy(second, 300, 200);
    std::vector<std::uint8_t> green(second.bytesPerLine, 0);
    for (int x = 0; x < 500; ++x)
        green[x * 3 + 1] = 255;
    for (int y = 0; y < 125; ++y)
        secondCopy.addLine(green.data());
    const DisplayRows fresh = secondCopy.takeNewRows();
    // Clearing has to come before the new rows are added, or it would wipe the green ones too.
    view.clearLiveScan();
    view.addLiveRows(fresh.rows, fresh.firstRow, fresh.totalRows);
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(colourAt(shot, 0.1), QColor(Qt::green));
    EXPECT_EQ(colourAt(shot, 0.6), QColor(Qt::white));
    EXPECT_EQ(colourAt(shot, 0.9), QColor(Qt::white));
}

}

int main(int argc, char** argv)
{
    // Widgets need a living QApplication, so it is built before any test runs. It also takes Qt's
    // own options out of argv before GoogleTest reads the rest.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
