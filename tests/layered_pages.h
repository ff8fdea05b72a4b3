#pragma once
// Pages made for the layering tests, drawn at 300 dpi with Qt (for its fonts
// only): each drawn three times, as the scanner would see it (paper, print,
// pictures, the sensor's noise), as its ink alone (every mark black on white,
// light words too) and as its plate (the page without its ink), which is what
// the background must come back as.
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace made {

constexpr int kDpi = 300;
constexpr double kPxPerMm = kDpi / 25.4;

enum class Drawn { Page, Ink, Plate };

struct Page {
    std::string name;
    QImage page;  // RGB888, or Grayscale8 for a grey scan
    QImage ink;   // Grayscale8, ink black
    QImage plate;
    std::vector<QRect> photos;
    // Print in one colour: headings, blue ink.
    std::vector<std::pair<QRect, QColor>> coloured;
    QRect lightWords;     // white words on a band
    std::vector<QRect> fine;  // 6-point print and thin rules
    bool grey = false;        // no colour on the page
    bool onePicture = false;
};

inline int px(double mm)
{
    return int(std::lround(mm * kPxPerMm));
}

inline QFont font(const char* family, double points, bool bold = false)
{
    QFont f(family);
    f.setPixelSize(int(std::lround(points / 72 * kDpi)));
    f.setBold(bold);
    return f;
}

// A photograph of our own: a sky, a sun, hills and a house, all smooth tone.
inline void photograph(QPainter& painter, const QRect& area)
{
    painter.save();
    painter.setClipRect(area);
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0, QColor(70, 110, 190));
    sky.setColorAt(0.6, QColor(200, 210, 225));
    sky.setColorAt(1, QColor(90, 140, 60));
    painter.fillRect(area, sky);
    QRadialGradient sun(area.left() + area.width() * 0.7, area.top() + area.height() * 0.3, area.width() * 0.15);
    sun.setColorAt(0, QColor(255, 240, 180));
    sun.setColorAt(1, QColor(230, 150, 60));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sun);
    painter.drawEllipse(QPointF(area.left() + area.width() * 0.7, area.top() + area.height() * 0.3), area.width() * 0.15,
                        area.width() * 0.15);
    QPainterPath hills;
    hills.moveTo(area.bottomLeft());
    for (int i = 0; i <= 20; ++i)
        hills.lineTo(area.left() + area.width() * i / 20.0,
                     area.top() + area.height() * (0.65 + 0.1 * std::sin(i * 0.7)));
    hills.lineTo(area.bottomRight());
    QLinearGradient grass(area.left(), area.top() + area.height() * 0.55, area.left(), area.bottom());
    grass.setColorAt(0, QColor(120, 170, 70));
    grass.setColorAt(1, QColor(40, 80, 30));
    painter.setBrush(grass);
    painter.drawPath(hills);
    QLinearGradient wall(area.left() + area.width() * 0.2, 0, area.left() + area.width() * 0.45, 0);
    wall.setColorAt(0, QColor(180, 120, 90));
    wall.setColorAt(1, QColor(120, 70, 50));
    painter.setBrush(wall);
    painter.drawRect(QRectF(area.left() + area.width() * 0.2, area.top() + area.height() * 0.5, area.width() * 0.25,
                            area.height() * 0.25));
    painter.restore();
}

struct Sheet {
    int widthMm = 120;
    int heightMm = 160;
    QColor paper = QColor(246, 244, 238);
    double noise = 3;
    bool greyScan = false;
    std::function<void(QPainter&, Drawn, Page&)> print;
};

inline Page make(const std::string& name, const Sheet& sheet)
{
    Page made;
    made.name = name;
    const QSize size(px(sheet.widthMm), px(sheet.heightMm));
    QImage drawn[3];
    for (const Drawn kind : {Drawn::Page, Drawn::Ink, Drawn::Plate}) {
        QImage& image = drawn[int(kind)];
        image = QImage(size, QImage::Format_RGB888);
        image.fill(kind == Drawn::Ink ? QColor(Qt::white) : sheet.paper);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        Page throwaway;
        sheet.print(painter, kind, kind == Drawn::Page ? made : throwaway);
    }
    made.ink = drawn[int(Drawn::Ink)].convertToFormat(QImage::Format_Grayscale8);
    made.plate = drawn[int(Drawn::Plate)];
    QImage page = drawn[int(Drawn::Page)];
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, sheet.noise);
    for (int y = 0; y < page.height(); ++y) {
        std::uint8_t* line = page.scanLine(y);
        for (int i = 0; i < page.width() * 3; ++i)
            line[i] = std::uint8_t(std::clamp(line[i] + noise(random), 0.0, 255.0));
    }
    made.page = sheet.greyScan ? page.convertToFormat(QImage::Format_Grayscale8) : page;
    if (sheet.greyScan)
        made.plate = made.plate.convertToFormat(QImage::Format_Grayscale8);
    made.grey = made.grey || sheet.greyScan;
    return made;
}

// Text and line work: in its colour on the page, black in the ink, absent
// from the plate.
inline void text(QPainter& painter, Drawn kind, const QFont& f, const QColor& colour, const QRect& box,
                 const QString& words)
{
    if (kind == Drawn::Plate)
        return;
    painter.setFont(f);
    painter.setPen(kind == Drawn::Ink ? QColor(Qt::black) : colour);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, words);
}

inline void rule(QPainter& painter, Drawn kind, const QColor& colour, QLineF line, double widthPx)
{
    if (kind == Drawn::Plate)
        return;
    painter.setPen(QPen(kind == Drawn::Ink ? QColor(Qt::black) : colour, widthPx, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(line);
}

inline const QString kParagraph = QStringLiteral(
    "Vielen Dank für Ihr Schreiben vom zwölften März. Wie besprochen senden wir Ihnen die Unterlagen zur "
    "Prüfung zurück, mit der Bitte, die markierten Stellen zu ergänzen und bis Monatsende einzureichen.");

// The made pages, drawn once.
const std::vector<Page>& pages();


}  // namespace made
