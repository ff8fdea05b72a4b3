// Blank or not, on sheets as the window's small copy shows them: A4 drawn at
// the scan's resolution (Qt for the fonts only), then every n-th pixel and
// line kept as the window keeps them, then the sensor's noise. The table
// prints each sheet's ink and verdict, the evidence the rule's thresholds
// rest on.
#include "pages/PageInk.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int a4WidthMm = 210;
constexpr int a4HeightMm = 297;
const QColor white(246, 244, 238);
const QColor cream(244, 236, 212);
const QColor recycled(214, 212, 204);
const QColor lightBlue(208, 226, 242);
const QColor greyCard(172, 170, 166);
const QColor ink(26, 26, 34);
const QColor blueInk(30, 45, 130);

struct Sheet {
    int scanDpi = 300;
    QColor paper = white;
    double noise = 2.5;  // the sensor's, in levels
    std::function<void(QPainter&, double pxPerMm)> print;
};

struct Copy {
    std::vector<std::uint8_t> rgb;
    int width = 0;
    int height = 0;
    double dpi = 0;
    PixelRows rows() const { return {rgb.data(), width, height, width * 3, 3, dpi}; }
};

// As the window's copy is made: the largest step that fits 1000 × 1400.
Copy windowCopy(const Sheet& sheet)
{
    const double pxPerMm = sheet.scanDpi / 25.4;
    QImage page(int(a4WidthMm * pxPerMm), int(a4HeightMm * pxPerMm), QImage::Format_RGB888);
    page.fill(sheet.paper);
    {
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        if (sheet.print)
            sheet.print(painter, pxPerMm);
    }
    const int step = std::max((page.width() + 999) / 1000, (page.height() + 1399) / 1400);
    Copy copy;
    copy.width = page.width() / step;
    copy.height = page.height() / step;
    copy.dpi = double(sheet.scanDpi) / step;
    copy.rgb.resize(std::size_t(copy.width) * copy.height * 3);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, sheet.noise);
    for (int y = 0; y < copy.height; ++y) {
        const std::uint8_t* line = page.constScanLine(y * step);
        for (int x = 0; x < copy.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double value = line[x * step * 3 + c] + noise(random);
                copy.rgb[(std::size_t(y) * copy.width + x) * 3 + c] = std::uint8_t(std::clamp(value, 0.0, 255.0));
            }
    }
    return copy;
}

QFont sans(double points, double pxPerMm)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(int(std::lround(points * 25.4 / 72 * pxPerMm)));
    return font;
}

QColor between(QColor paper, QColor mark, double share)
{
    const auto mix = [&](int p, int m) { return int(std::lround(p + (m - p) * share)); };
    return QColor(mix(paper.red(), mark.red()), mix(paper.green(), mark.green()), mix(paper.blue(), mark.blue()));
}

const char* paragraph =
    "Please keep this letter with your papers. The meter in the cellar was read on Sunday morning and "
    "the figure is given overleaf, with the date of the reading and the number of the meter itself.";

// The other side's print, mirrored, coming through the paper as a share of its darkness.
auto showThrough(double share, QColor paper)
{
    return [share, paper](QPainter& p, double mm) {
        p.save();
        p.translate(a4WidthMm * mm, 0);
        p.scale(-1, 1);
        p.setPen(between(paper, ink, share));
        p.setFont(sans(11, mm));
        for (int line = 0; line < 40; ++line)
            p.drawText(QRectF(25 * mm, (30 + line * 6) * mm, 160 * mm, 6 * mm), Qt::AlignLeft, paragraph);
        p.restore();
    };
}

// Dust on the glass: specks of 0.1 to 0.4 mm, far apart.
void dust(QPainter& p, double mm)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 58, 55));
    const double specks[][3] = {{30, 40, 0.4}, {150, 70, 0.3}, {80, 160, 0.2}, {170, 200, 0.4},
                                {50, 250, 0.1}, {120, 280, 0.3}, {100, 110, 0.35}, {185, 130, 0.25}};
    for (const auto& s : specks)
        p.drawEllipse(QPointF(s[0] * mm, s[1] * mm), s[2] * mm / 2, s[2] * mm / 2);
}

void pageNumber(QPainter& p, double mm, double points)
{
    p.setPen(ink);
    p.setFont(sans(points, mm));
    p.drawText(QRectF(95 * mm, 280 * mm, 20 * mm, 8 * mm), Qt::AlignCenter, "7");
}

void shortLine(QPainter& p, double mm)
{
    p.setPen(ink);
    p.setFont(sans(10, mm));
    p.drawText(QPointF(25 * mm, 30 * mm), "See overleaf.");
}

void signature(QPainter& p, double mm)
{
    QPainterPath pen(QPointF(120 * mm, 250 * mm));
    for (int i = 1; i <= 12; ++i)
        pen.quadTo(QPointF((120 + i * 4 - 2) * mm, (250 - (i % 3 ? 5 : -3)) * mm),
                   QPointF((120 + i * 4) * mm, 250 * mm));
    p.setPen(QPen(blueInk, 0.35 * mm, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pen);
}

// Initials in soft pencil: graphite is grey, not black.
void pencilInitials(QPainter& p, double mm)
{
    p.setPen(QPen(QColor(150, 150, 155), 0.3 * mm, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(150 * mm, 260 * mm), QPointF(154 * mm, 252 * mm));
    p.drawLine(QPointF(154 * mm, 252 * mm), QPointF(157 * mm, 260 * mm));
    p.drawLine(QPointF(159 * mm, 252 * mm), QPointF(159 * mm, 260 * mm));
    p.drawLine(QPointF(159 * mm, 252 * mm), QPointF(163 * mm, 256 * mm));
}

template <typename... Steps>
std::function<void(QPainter&, double)> all(Steps... steps)
{
    return [=](QPainter& p, double mm) { (steps(p, mm), ...); };
}

struct Case {
    std::string name;
    Sheet sheet;
    bool blank;
};

std::vector<Case> cases()
{
    const auto number = [](double points) { return [points](QPainter& p, double mm) { pageNumber(p, mm, points); }; };
    std::vector<Case> table;
    for (int dpi : {300, 150}) {
        const std::string at = " @" + std::to_string(dpi);
        table.push_back({"bare white paper" + at, {dpi, white, 2.5, {}}, true});
        table.push_back({"cream, dust" + at, {dpi, cream, 2.5, dust}, true});
        table.push_back({"recycled grey, show-through 8 %, dust" + at,
                         {dpi, recycled, 3.0, all(showThrough(0.08, recycled), dust)}, true});
        table.push_back({"light blue, show-through 8 %" + at,
                         {dpi, lightBlue, 2.5, showThrough(0.08, lightBlue)}, true});
        table.push_back({"white, strong show-through 20 %, dust" + at,
                         {dpi, white, 2.5, all(showThrough(0.20, white), dust)}, true});
        table.push_back({"white, cheap sensor noise (8 levels)" + at, {dpi, white, 8.0, dust}, true});
        // Darker than 70 % of white all over: only a rule relative to the paper sees it as blank.
        table.push_back({"grey card, show-through 8 %, dust" + at,
                         {dpi, greyCard, 3.0, all(showThrough(0.08, greyCard), dust)}, true});
        table.push_back({"page number 8 pt on grey card" + at, {dpi, greyCard, 3.0, number(8)}, false});
        table.push_back({"page number 8 pt, dust" + at, {dpi, white, 2.5, all(dust, number(8))}, false});
        table.push_back({"page number 8 pt on recycled, show-through" + at,
                         {dpi, recycled, 3.0, all(showThrough(0.08, recycled), number(8))}, false});
        table.push_back({"one short line 10 pt on cream" + at, {dpi, cream, 2.5, shortLine}, false});
        table.push_back({"a signature in blue ink on light blue" + at, {dpi, lightBlue, 2.5, signature}, false});
        table.push_back({"pencil initials on recycled grey" + at, {dpi, recycled, 3.0, pencilInitials}, false});
        table.push_back({"show-through 8 % and one short line" + at,
                         {dpi, white, 2.5, all(showThrough(0.08, white), shortLine)}, false});
    }
    return table;
}

}  // namespace

TEST(PageInkTest, BlankAndNearlyBlankSheets)
{
    std::printf("%-52s %10s %12s %6s %s\n", "sheet (scan dpi)", "ink %", "mark mm²", "paper", "verdict");
    for (const Case& c : cases()) {
        const Copy copy = windowCopy(c.sheet);
        const PageInk found = measurePageInk(copy.rows());
        std::printf("%-52s %10.5f %12.3f %6d %s\n", c.name.c_str(), found.inkShare * 100, found.largestMarkMm2,
                    found.paperLevel, found.blank ? "blank" : "ink");
        EXPECT_EQ(found.blank, c.blank) << c.name << ": largest mark " << found.largestMarkMm2 << " mm²";
        // Margins both ways, so a little more dust or a fainter mark keeps the verdict.
        if (c.blank)
            EXPECT_LT(found.largestMarkMm2, pageink::markMm2 / 1.4) << c.name;
        else
            EXPECT_GT(found.largestMarkMm2, pageink::markMm2 * 1.4) << c.name;
    }
}

TEST(PageInkTest, ThePaperColourIsTheSheetsNotTheInks)
{
    for (const QColor& paper : {white, cream, recycled, lightBlue}) {
        const Copy copy = windowCopy({300, paper, 2.5, all(showThrough(0.08, paper), shortLine, dust)});
        const PageInk found = measurePageInk(copy.rows());
        EXPECT_NEAR(found.paper.red, paper.red(), 2) << paper.name().toStdString();
        EXPECT_NEAR(found.paper.green, paper.green(), 2) << paper.name().toStdString();
        EXPECT_NEAR(found.paper.blue, paper.blue(), 2) << paper.name().toStdString();
    }
}

TEST(PageInkTest, GreyAndLineArtCopies)
{
    // Line art arrives in the copy as 0 and 255 only; a grey copy has one channel.
    const int width = 827, height = 1169, dpi = 100;
    std::vector<std::uint8_t> grey(std::size_t(width) * height, 255);
    PixelRows rows{grey.data(), width, height, width, 1, dpi};
    EXPECT_TRUE(measurePageInk(rows).blank);
    // One dark speck of a copy's pixel is dust.
    grey[std::size_t(500) * width + 400] = 0;
    EXPECT_TRUE(measurePageInk(rows).blank);
    // A 3 × 4 mm mark, drawn as line art does: ink.
    for (int y = 1000; y < 1016; ++y)
        for (int x = 400; x < 412; x += 2)
            grey[std::size_t(y) * width + x] = 0;
    const PageInk mark = measurePageInk(rows);
    EXPECT_FALSE(mark.blank);
    EXPECT_EQ(mark.paperLevel, 255);
    EXPECT_GT(mark.inkShare, 0.0);
}

TEST(PageInkTest, RowsAreReadByTheirStrideNotPastTheirWidth)
{
    // Padding after each row is black: read as pixels, it would be a line of ink.
    const int width = 601, height = 800, stride = width * 3 + 5;
    std::vector<std::uint8_t> rgb(std::size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        std::fill_n(rgb.begin() + std::ptrdiff_t(y) * stride, width * 3, std::uint8_t(240));
    PixelRows rows{rgb.data(), width, height, stride, 3, 72};
    EXPECT_TRUE(measurePageInk(rows).blank);
    EXPECT_EQ(measurePageInk(rows).paper.red, 240);
}

TEST(PageInkTest, WhatCannotBeJudgedIsKept)
{
    // No pixels, an unknown layout, or a sheet too dark to have paper: never dropped.
    EXPECT_FALSE(measurePageInk({}).blank);
    std::vector<std::uint8_t> dark(400 * 500, 40);
    EXPECT_FALSE(measurePageInk({dark.data(), 400, 500, 400, 1, 50}).blank);
    EXPECT_FALSE(measurePageInk({dark.data(), 100, 500, 400, 4, 50}).blank);
    // A tiny copy is looked at whole rather than all margin.
    std::vector<std::uint8_t> tiny(20 * 20, 250);
    tiny[10 * 20 + 10] = tiny[10 * 20 + 11] = tiny[11 * 20 + 10] = tiny[11 * 20 + 11] = 0;
    const PageInk small = measurePageInk({tiny.data(), 20, 20, 20, 1, 25});
    EXPECT_FALSE(small.blank);
}

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);  // fonts for the drawn sheets
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
