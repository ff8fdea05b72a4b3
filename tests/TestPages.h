#pragma once
// Pages of real text drawn for the recognition tests, their grey copies as a
// scanner's lines would make them, and how many of their words a recognition
// found where they are printed. Needs a QGuiApplication for the fonts.
#include "pages/RecognitionImage.h"
#include "pages/Recognizer.h"
#include "test_time.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace test_pages {

// The helper built beside the tests, as ctest names it.
inline std::string realHelper()
{
    const char* path = std::getenv("KORVI_OCR_HELPER");
    return path ? path : Recognizer::defaultHelperPath();
}

// The real helper, given as long for a page as a slow run needs: a page that
// ran out of time would fail a test about something else.
class RealRecognizer : public Recognizer {
public:
    RealRecognizer() : Recognizer(realHelper()) { setPageTimeLimit(test_time::scaled(std::chrono::minutes(2))); }
};

inline const char* const kGermanLetter =
    "Sehr geehrte Frau Müller, wir danken Ihnen für Ihre freundliche Anfrage über die Größe der "
    "Straßenbäume in der Weißdornstraße. Die Prüfung durch unser Büro ergab, dass die äußeren Maße "
    "übereinstimmen und die Gebühren gemäß der Satzung berechnet wurden. Bitte überweisen Sie den "
    "Betrag bis zum Monatsende auf das Konto der Gemeindekasse. Für Rückfragen stehen wir Ihnen "
    "gern zur Verfügung. Mit freundlichen Grüßen aus Düsseldorf, Jürgen Schößler";

inline const char* const kFrenchLetter =
    "Madame, nous avons bien reçu votre lettre du mois dernier concernant les élèves de la classe "
    "de première. Le conseil a décidé que la réunion aura lieu à la mairie, où chacun pourra "
    "exprimer ses idées. Nous espérons que cette décision répondra à vos préoccupations et que les "
    "élèves seront présents. Veuillez agréer, Madame, nos salutations très distinguées. Hélène Garçon";

struct ExpectedWord {
    QString text;
    QRect box;
};

struct RenderedPage {
    QImage image;
    std::vector<ExpectedWord> words;
};

// A page of A4 width at 300 dpi with the text set in 12 point, ragged right,
// turned by the given angle (clockwise) about its top left corner as a sheet
// that lay askew; the expected boxes are those of the straight page.
inline RenderedPage render(const char* text, int dpi, double degrees = 0, int minHeight = 0)
{
    const int width = 8270 * dpi / 1000;  // 210 mm
    const int margin = dpi;
    QFont font("DejaVu Serif");
    font.setPixelSize(12 * dpi / 72);
    const QFontMetrics metrics(font);
    const QStringList words = QString::fromUtf8(text).split(' ');
    RenderedPage page;
    int x = margin;
    int baseline = margin + metrics.ascent();
    const int space = metrics.horizontalAdvance(' ');
    for (const QString& word : words) {
        const int advance = metrics.horizontalAdvance(word);
        if (x + advance > width - margin) {
            x = margin;
            baseline += metrics.height() * 3 / 2;
        }
        page.words.push_back({word, QRect(x, baseline - metrics.ascent(), advance, metrics.height())});
        x += advance + space;
    }
    page.image = QImage(width, std::max(minHeight, baseline + metrics.descent() + margin), QImage::Format_RGB32);
    page.image.fill(Qt::white);
    QPainter painter(&page.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.rotate(degrees);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 60));
    for (const ExpectedWord& word : page.words)
        painter.drawText(word.box.left(), word.box.top() + metrics.ascent(), word.text);
    return page;
}

// The grey copy, fed line by line as a scanner would in 8-bit colour.
inline GreyImage greyCopy(const QImage& image, int dpi)
{
    ImageLayout layout;
    layout.format = PixelFormat::Rgb;
    layout.depth = 8;
    layout.pixelsPerLine = image.width();
    layout.lines = image.height();
    layout.resolutionDpi = dpi;
    layout.bytesPerLine = static_cast<int>(layout.packedBytesPerLine());
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    RecognitionImage copy(layout);
    for (int y = 0; y < rgb.height(); ++y)
        copy.addLine(rgb.constScanLine(y));
    return copy.finish();
}

inline QString bare(QString word)
{
    while (!word.isEmpty() && QString(",.;:").contains(word.back()))
        word.chop(1);
    return word;
}

// The share of the page's words read right and boxed where they are printed
// (page coordinates, scaled from the grey copy's).
inline double shareFound(const RenderedPage& page, const RecognitionResult& result)
{
    const double scale = static_cast<double>(page.image.width()) / result.page.width;
    int found = 0;
    std::string missing;
    for (const ExpectedWord& expected : page.words) {
        const QRect where = expected.box.adjusted(-8, -8, 8, 8);
        bool matched = false;
        for (const RecognizedLine& line : result.page.lines) {
            for (const RecognizedWord& word : line.words) {
                const QRect box(QPoint(static_cast<int>(word.box.left * scale), static_cast<int>(word.box.top * scale)),
                                QPoint(static_cast<int>(word.box.right * scale) - 1,
                                       static_cast<int>(word.box.bottom * scale) - 1));
                if (bare(QString::fromStdString(word.text)) == bare(expected.text) && where.contains(box))
                    matched = true;
            }
        }
        if (matched)
            ++found;
        else
            missing.append(" ").append(expected.text.toStdString());
    }
    if (!missing.empty())
        std::cout << "not found where printed:" << missing << "\n";
    return static_cast<double>(found) / page.words.size();
}

// The page as a scanner saw a sheet that lay turned: first by quarter turns
// clockwise, then by degrees clockwise about the centre, the size kept and
// the corners white. A sheet whose lines rise to the right by d degrees is
// turned(image, 0, -d).
inline QImage turned(const QImage& image, int quarterTurns, double degrees)
{
    QImage quartered = image.transformed(QTransform().rotate(90.0 * quarterTurns));
    if (degrees == 0)
        return quartered;
    QImage out(quartered.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(out.width() / 2.0, out.height() / 2.0);
    painter.rotate(degrees);
    painter.translate(-out.width() / 2.0, -out.height() / 2.0);
    painter.drawImage(0, 0, quartered);
    return out;
}

}  // namespace test_pages
