// The strip of pages scanned: each page's small copy named by the file it
// went into, in the report's order and the document's, whenever the file is
// told; blank pages counted; the chosen page drawn large; and the strip of a
// long batch kept small.
#include "ui/PageCopy.h"
#include "ui/PreviewView.h"
#include "ui/ScannedPagesStrip.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Into = ui::ScannedPages::Into;

// A page told apart from the others by its colour.
QImage paper(int hue)
{
    QImage page(300, 420, QImage::Format_RGB888);
    page.fill(QColor::fromHsv(hue, 255, 220));
    return page;
}

int hueOf(const QImage& page)
{
    return page.pixelColor(page.width() / 2, page.height() / 2).hsvHue();
}

bool nearHue(int a, int b)
{
    return std::abs(a - b) <= 6;
}

// What the strip holds: each item's name and the hue of the page it shows.
struct Item {
    QString name;
    int hue;
};

std::vector<Item> itemsOf(ui::ScannedPagesStrip& strip)
{
    std::vector<Item> items;
    strip.list()->setCurrentRow(-1);
    QObject::connect(&strip, &ui::ScannedPagesStrip::pageChosen, &strip,
                     [&](const QImage& page, const QString& name) { items.push_back({name, hueOf(page)}); });
    for (int row = 0; row < strip.count(); ++row)
        strip.list()->setCurrentRow(row);
    QObject::disconnect(&strip, &ui::ScannedPagesStrip::pageChosen, &strip, nullptr);
    return items;
}

TEST(ScannedPages, EachPageIsNamedByItsFileInTheReportsOrder)
{
    struct Case {
        const char* name;
        std::function<void(ui::ScannedPagesStrip&)> news;  // as the scanner thread tells it
        std::vector<Item> expected;
    };
    const int red = 0, yellow = 60, green = 120, cyan = 180, blue = 240, magenta = 300;
    const std::vector<Case> cases = {
        {"files of their own",
         [&](ui::ScannedPagesStrip& s) {
             s.scanBegun(1, Into::Files);
             s.pageKept(1, paper(red));
             s.fileSaved(1, "/out/scan.png");
             s.pageKept(1, paper(green));
             s.fileSaved(1, "/out/scan-2.png");
             s.scanEnded(1, false);
         },
         {{"scan.png", red}, {"scan-2.png", green}}},
        {"searchable files, named after the next page was read, one not saved",
         [&](ui::ScannedPagesStrip& s) {
             s.scanBegun(1, Into::Files);
             s.pageKept(1, paper(red));
             s.pageKept(1, paper(green));
             s.pageKept(1, paper(blue));
             s.scanEnded(1, false);
             s.fileSaved(1, "/out/scan.pdf");
             s.fileFailed(1);
             s.fileSaved(1, "/out/scan-2.pdf");
         },
         {{"scan.pdf", red}, {"scan-2.pdf", blue}}},
        {"one document, then a file of a later scan",
         [&](ui::ScannedPagesStrip& s) {
             s.scanBegun(1, Into::Document);
             s.pageKept(1, paper(red));
             s.pageKept(1, paper(green));
             s.pageKept(1, paper(blue));
             s.fileSaved(1, "/out/scan.pdf");
             s.scanEnded(1, false);
             s.scanBegun(2, Into::Files);
             s.pageKept(2, paper(cyan));
             s.fileSaved(2, "/out/scan-2.pdf");
             s.scanEnded(2, false);
         },
         {{"scan.pdf, page 1", red}, {"scan.pdf, page 2", green}, {"scan.pdf, page 3", blue},
          {"scan-2.pdf", cyan}}},
        {"a stale job's pages are not the current one's",
         [&](ui::ScannedPagesStrip& s) {
             s.pageKept(7, paper(magenta));
             s.scanBegun(8, Into::Files);
             s.pageKept(8, paper(red));
             s.fileSaved(8, "/out/scan.png");
         },
         {{"scan.png", red}}},
        {"two sides, in reading order: the backs come last sheet first",
         [&](ui::ScannedPagesStrip& s) {
             s.scanBegun(1, Into::Fronts);
             s.pageKept(1, paper(red));
             s.pageKept(1, paper(green));
             s.pageKept(1, paper(blue));
             s.scanEnded(1, true);
             s.scanBegun(2, Into::Backs);
             s.pageKept(2, paper(magenta));
             s.pageKept(2, paper(cyan));
             s.pageKept(2, paper(yellow));
             s.fileSaved(2, "/out/scan.pdf");
             s.scanEnded(2, false);
         },
         {{"scan.pdf, page 1", red}, {"scan.pdf, page 2", yellow}, {"scan.pdf, page 3", green},
          {"scan.pdf, page 4", cyan}, {"scan.pdf, page 5", blue}, {"scan.pdf, page 6", magenta}}},
        {"two sides, a blank back left out, the text told with the fronts' job",
         [&](ui::ScannedPagesStrip& s) {
             s.scanBegun(1, Into::Fronts);
             s.pageKept(1, paper(red));
             s.pageKept(1, paper(green));
             s.scanEnded(1, true);
             s.scanBegun(2, Into::Backs);
             s.pageSkipped(2);
             s.pageKept(2, paper(cyan));
             s.scanEnded(2, false);
             s.fileSaved(1, "/out/scan.pdf");
         },
         {{"scan.pdf, page 1", red}, {"scan.pdf, page 2", cyan}, {"scan.pdf, page 3", green}}},
        {"the fronts alone, completed between the passes",
         [&](ui::ScannedPagesStrip& s) {
             s.scanBegun(1, Into::Fronts);
             s.pageKept(1, paper(red));
             s.pageKept(1, paper(green));
             s.scanEnded(1, true);
             s.completing(3);
             s.fileSaved(3, "/out/scan.pdf");
             s.scanBegun(4, Into::Fronts);
             s.pageKept(4, paper(blue));
             s.fileSaved(4, "/out/scan-2.pdf");
             s.scanEnded(4, false);
         },
         {{"scan.pdf, page 1", red}, {"scan.pdf, page 2", green}, {"scan-2.pdf, page 1", blue}}},
        {"a fronts pass that read nothing leaves no document waiting",
         [&](ui::ScannedPagesStrip& s) {
             s.scanBegun(1, Into::Fronts);
             s.scanEnded(1, false);
             s.scanBegun(2, Into::Backs);
             s.pageKept(2, paper(red));
             s.scanEnded(2, true);
             s.scanBegun(3, Into::Backs);
             s.pageKept(3, paper(green));
             s.fileSaved(3, "/out/scan.pdf");
         },
         {{"scan.pdf, page 1", red}, {"scan.pdf, page 2", green}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ScannedPagesStrip strip;
        c.news(strip);
        const std::vector<Item> items = itemsOf(strip);
        ASSERT_EQ(items.size(), c.expected.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].name.toStdString(), c.expected[i].name.toStdString());
            EXPECT_TRUE(nearHue(items[i].hue, c.expected[i].hue))
                << items[i].name.toStdString() << " shows hue " << items[i].hue;
        }
    }
}

TEST(ScannedPages, TheLastPageSavedIsShownWhenTheScanEnds)
{
    ui::ScannedPagesStrip strip;
    QSignalSpy chosen(&strip, &ui::ScannedPagesStrip::pageChosen);
    strip.scanBegun(1, Into::Files);
    strip.pageKept(1, paper(0));
    strip.fileSaved(1, "/out/scan.png");
    strip.pageKept(1, paper(240));
    strip.fileSaved(1, "/out/scan-2.png");
    // The page being read keeps the view while the batch runs.
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_FALSE(strip.isHidden());
    strip.scanEnded(1, false);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][1].toString(), "scan-2.png");
    EXPECT_TRUE(nearHue(hueOf(chosen[0][0].value<QImage>()), 240));
    EXPECT_EQ(strip.list()->currentRow(), 1);
    // A searchable page named after its scan shows at once.
    strip.scanBegun(2, Into::Files);
    strip.pageKept(2, paper(120));
    strip.scanEnded(2, false);
    EXPECT_EQ(chosen.count(), 1);
    strip.fileSaved(2, "/out/scan-3.pdf");
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen[1][1].toString(), "scan-3.pdf");
}

TEST(ScannedPages, BlankPagesSkippedAreCounted)
{
    ui::ScannedPagesStrip strip;
    strip.scanBegun(1, Into::Files);
    EXPECT_TRUE(strip.isHidden());
    std::vector<std::string> said;
    for (int i = 0; i < 3; ++i) {
        strip.pageSkipped(1);
        said.push_back(strip.list()->accessibleDescription().toStdString());
    }
    EXPECT_EQ(said, (std::vector<std::string>{"1 blank page skipped", "2 blank pages skipped",
                                              "3 blank pages skipped"}));
    EXPECT_FALSE(strip.isHidden());
    EXPECT_EQ(strip.count(), 0);
}

TEST(ScannedPages, TheChosenPageIsDrawnLargeUntilTheNextPageArrives)
{
    ui::PreviewView view;
    view.resize(400, 400);
    view.setBedSize(QSizeF(100, 100));
    QSignalSpy hidden(&view, &ui::PreviewView::pageHidden);
    QImage page(300, 420, QImage::Format_RGB888);
    page.fill(Qt::blue);
    view.showPage(ui::keepPageCopy(page).image());
    const QImage shot = view.grab().toImage();
    // Fitted to the view's height, not to the bed's area.
    for (const double y : {0.05, 0.5, 0.95})
        EXPECT_TRUE(nearHue(shot.pixelColor(shot.width() / 2, int(shot.height() * y)).hsvHue(), 240)) << y;
    QImage rows(100, 10, QImage::Format_RGB888);
    rows.fill(Qt::red);
    view.addLiveRows(rows, 0, 100);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_FALSE(view.showsPage());
    EXPECT_EQ(view.grab().toImage().pixelColor(200, 10), QColor(Qt::red));
}

// A page as the scanner thread's small copy of a printed sheet is: the
// largest the copy is kept to, lines of text on paper, with the sensor's noise.
QImage printedSheet(int number)
{
    QImage page(1000, 1400, QImage::Format_RGB888);
    page.fill(QColor(246, 244, 238));
    QPainter painter(&page);
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 40));
    painter.drawText(80, 90, QString("Page %1").arg(number));
    for (int line = 0; line < 52; ++line)
        painter.drawText(80, 140 + line * 24,
                         QString("Line %1 of page %2: the quick brown fox jumps over the lazy dog, %3")
                             .arg(line)
                             .arg(number)
                             .arg(line * number));
    painter.end();
    // One field of noise for every sheet, shifted by its number: made once.
    static const std::vector<qint8> noise = [] {
        std::vector<qint8> field(1000 * 3 * 1400);
        QRandomGenerator random(7);
        for (qint8& sample : field)
            sample = qint8(int(random.bounded(7)) - 3);
        return field;
    }();
    const std::size_t shift = std::size_t(number) * 3001;
    for (int y = 0; y < page.height(); ++y) {
        uchar* row = page.scanLine(y);
        for (int x = 0; x < page.width() * 3; ++x)
            row[x] = uchar(std::clamp(int(row[x]) + noise[(std::size_t(y) * 3000 + x + shift) % noise.size()], 0, 255));
    }
    return page;
}

TEST(ScannedPages, AStripOfTwoHundredPagesStaysWithinTwentyMegabytes)
{
    // The worst page for its size: noise everywhere.
    QImage noise(1000, 1400, QImage::Format_RGB888);
    QRandomGenerator random(1);
    for (int y = 0; y < noise.height(); ++y)
        random.fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.bytesPerLine() / 4);
    const ui::PageCopy kept = ui::keepPageCopy(noise);
    EXPECT_LE(kept.bytes(), 100 * 1024);
    EXPECT_FALSE(kept.image().isNull());

    printedSheet(0);  // its noise, made once, is the test's and not the strip's
    const std::size_t before = mallinfo2().uordblks;
    {
        ui::ScannedPagesStrip strip;
        // One document: every page waits, kept, until the file is named.
        strip.scanBegun(1, Into::Document);
        for (int number = 1; number <= 200; ++number)
            strip.pageKept(1, printedSheet(number));
        strip.fileSaved(1, "/out/scan.pdf");
        strip.scanEnded(1, false);
        ASSERT_EQ(strip.count(), 200);
        EXPECT_EQ(strip.nameAt(199).toStdString(), "scan.pdf, page 200");
        const std::size_t held = mallinfo2().uordblks - before;
        EXPECT_LE(held, 20u << 20) << held / 1024 << " KB for the strip";
        EXPECT_LE(strip.bytes() / 200, 100 * 1024);
        // Still large enough to read on the screen.
        const int height = ui::keepPageCopy(printedSheet(7)).image().height();
        EXPECT_GE(height, 600);
    }
}

}

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
