// A printed sheet scanned the way it lay in the feeder, and how the tools
// people use show and read the page once the file gives it its turn.
#pragma once
#include "document_pages.h"
#include "pages/DocumentEncoder.h"
#include "scan/PageTurn.h"
#include "scan/RecognizedText.h"

#include <array>
#include <cmath>
#include <optional>

// The printed sheet, upright and level: 4 by 3 inches at 150 dpi.
constexpr int kWidth = 600;
constexpr int kHeight = 450;
constexpr double kDpi = 150;
constexpr double kPoint = 72 / kDpi;  // points to a pixel
constexpr std::array<std::uint8_t, 3> kCream {250, 236, 200};

struct Rect {
    int left, top, right, bottom;
    bool holds(double x, double y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// A marker in the top left corner shows which way up the page is; the bars
// show whether its lines are level; the words are where the text says.
constexpr Rect kMarker {40, 40, 80, 80};
constexpr std::array<Rect, 3> kBars {{{100, 110, 500, 122}, {100, 185, 500, 197}, {100, 260, 500, 272}}};
struct PrintedWord {
    const char* text;
    Rect box;
};
constexpr std::array<PrintedWord, 2> kWords {{{"Alpha", {100, 340, 220, 364}}, {"Omega", {300, 340, 470, 364}}}};

inline bool inkAt(double x, double y)
{
    if (kMarker.holds(x, y))
        return true;
    for (const Rect& bar : kBars)
        if (bar.holds(x, y))
            return true;
    for (const PrintedWord& word : kWords)
        if (word.box.holds(x, y))
            return true;
    return false;
}

// The sheet as the scanner saw it: the printed page turned back by the turn,
// counter-clockwise by its skew and its quarter turns, so that the turn
// makes it read as printed again. Paper beyond the printed page too.
inline QImage scanned(const PageTurn& lay)
{
    const bool sideways = lay.quarterTurns % 2 != 0;
    const int width = sideways ? kHeight : kWidth;
    const int height = sideways ? kWidth : kHeight;
    const double cosine = std::cos(lay.skewDegrees * M_PI / 180);
    const double sine = std::sin(lay.skewDegrees * M_PI / 180);
    QImage image(width, height, QImage::Format_RGB888);
    // Each pixel is the ink's share of it, as a sensor sees an edge: a
    // staircase would make the bars' slopes up to a pixel wrong.
    constexpr int kSamples = 4;
    for (int sy = 0; sy < height; ++sy)
        for (int sx = 0; sx < width; ++sx) {
            int inked = 0;
            for (int sample = 0; sample < kSamples * kSamples; ++sample) {
                // Quarter turns clockwise to the upright sheet...
                double x = sx + (sample % kSamples + 0.5) / kSamples;
                double y = sy + (sample / kSamples + 0.5) / kSamples;
                double h = height;
                double w = width;
                for (int turn = 0; turn < lay.quarterTurns; ++turn) {
                    const double turnedX = h - y;
                    y = x;
                    x = turnedX;
                    std::swap(w, h);
                }
                // ...and clockwise by the skew (as seen, y down) to the level one.
                const double dx = x - kWidth / 2.0;
                const double dy = y - kHeight / 2.0;
                inked += inkAt(kWidth / 2.0 + dx * cosine - dy * sine, kHeight / 2.0 + dx * sine + dy * cosine);
            }
            const auto mix = [inked](int paper) { return (paper * (kSamples * kSamples - inked) + 20 * inked) / (kSamples * kSamples); };
            image.setPixelColor(sx, sy, QColor(mix(kCream[0]), mix(kCream[1]), mix(kCream[2])));
        }
    return image;
}

inline ImageLayout layoutOf(const QImage& image)
{
    ImageLayout layout;
    layout.format = PixelFormat::Rgb;
    layout.depth = 8;
    layout.pixelsPerLine = image.width();
    layout.bytesPerLine = 3 * image.width();
    layout.lines = image.height();
    layout.resolutionDpi = kDpi;
    return layout;
}

inline void scanInto(ImageEncoder& encoder, const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        ASSERT_TRUE(encoder.writeLine(image.constScanLine(y)));
    ASSERT_TRUE(encoder.finishImage());
}

// The words as recognition reads them on the upright, level page, from a
// copy at half the resolution.
inline RecognizedPage printedText()
{
    RecognizedPage page;
    page.width = kWidth / 2;
    page.height = kHeight / 2;
    page.resolutionDpi = kDpi / 2;
    RecognizedLine line;
    for (const PrintedWord& word : kWords)
        line.words.push_back({word.text, {word.box.left / 2, word.box.top / 2, word.box.right / 2, word.box.bottom / 2}});
    line.box = {line.words.front().box.left, line.words.front().box.top, line.words.back().box.right,
                line.words.back().box.bottom};
    // The blank font reaches three quarters of its size above the baseline.
    line.baselineY = line.box.top + 0.75 * (line.box.bottom - line.box.top);
    return page.lines = {line}, page;
}

inline bool toolsThere()
{
    for (const char* tool : {"/usr/bin/qpdf", "/usr/bin/pdfinfo", "/usr/bin/pdftoppm", "/usr/bin/pdftotext"})
        if (::access(tool, X_OK) != 0)
            return false;
    return true;
}

inline void expectSound(const fs::path& file)
{
    int status = 0;
    const std::string check = run("/usr/bin/qpdf --check " + file.string(), &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
}

inline QImage rendered(const fs::path& file, int page)
{
    const fs::path stem = file.parent_path() / ("page" + std::to_string(page));
    const std::string output = run("/usr/bin/pdftoppm -r " + std::to_string(static_cast<int>(kDpi)) + " -f "
                                   + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile "
                                   + file.string() + " " + stem.string());
    QImage image(QString::fromStdString(stem.string() + ".ppm"));
    EXPECT_FALSE(image.isNull()) << output;
    return image;
}

inline int rotationOf(const std::string& info, int page)
{
    std::smatch match;
    const std::regex rotation("Page\\s+" + std::to_string(page) + "\\s+rot:\\s+(\\d+)");
    return std::regex_search(info, match, rotation) ? std::stoi(match[1]) : -1;
}

// Where the top edge of a bar crosses a column, to a fraction of a pixel:
// the first step from light to dark near where the bar is printed.
inline std::optional<double> edgeAt(const QImage& image, int x, int near)
{
    for (int y = std::max(1, near - 25); y < std::min(image.height(), near + 25); ++y) {
        const int above = qGray(image.pixel(x, y - 1));
        const int here = qGray(image.pixel(x, y));
        if (above >= 128 && here < 128)
            return y - 1 + static_cast<double>(above - 128) / (above - here) + 0.5;
    }
    return std::nullopt;
}

// The slope of each bar in degrees, positive rising to the right, from its
// top edge near its two ends.
inline std::vector<double> barSlopes(const QImage& image)
{
    std::vector<double> slopes;
    constexpr int kLeft = 130;
    constexpr int kRight = 470;
    constexpr int kColumns = 20;
    for (const Rect& bar : kBars) {
        double left = 0;
        double right = 0;
        for (int column = 0; column < kColumns; ++column) {
            const std::optional<double> atLeft = edgeAt(image, kLeft + column, bar.top);
            const std::optional<double> atRight = edgeAt(image, kRight + column, bar.top);
            if (!atLeft || !atRight) {
                ADD_FAILURE() << "no bar near line " << bar.top;
                return slopes;
            }
            left += *atLeft / kColumns;
            right += *atRight / kColumns;
        }
        slopes.push_back(std::atan2(left - right, kRight - kLeft) * 180 / M_PI);
    }
    return slopes;
}

inline bool dark(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 100;
}

// The ink in a rectangle around a printed word, in points.
inline std::array<double, 4> inkBox(const QImage& image, const Rect& around)
{
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = std::max(0, around.top - 15); y < std::min(image.height(), around.bottom + 15); ++y)
        for (int x = std::max(0, around.left - 15); x < std::min(image.width(), around.right + 15); ++x)
            if (dark(image, x, y)) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
    return {left * kPoint, top * kPoint, right * kPoint, bottom * kPoint};
}

struct FoundWord {
    std::string text;
    std::array<double, 4> box;
};

inline std::vector<FoundWord> wordsOn(const fs::path& file, int page)
{
    std::vector<FoundWord> words;
    const std::string html = run("/usr/bin/pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page)
                                 + " " + file.string() + " -");
    const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({(*it)[5], {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])}});
    return words;
}

struct Sheet {
    const char* name;
    PageTurn lay;   // how the sheet lay in the feeder
    bool turned;    // whether the page is given the turn that mends it
    bool withText;
};

// The page as a viewer shows it: upright, its lines level, paper in the
// corners the turned image leaves, and its text on the printed words.
inline void expectReadsAsPrinted(const fs::path& file, int page, const Sheet& sheet, const std::string& info)
{
    SCOPED_TRACE(sheet.name);
    EXPECT_EQ(rotationOf(info, page), sheet.turned ? 90 * sheet.lay.quarterTurns : 0) << info;
    const QImage image = rendered(file, page);
    ASSERT_NEAR(image.width(), kWidth, 1);
    ASSERT_NEAR(image.height(), kHeight, 1);

    // The marker in the top left corner only.
    EXPECT_TRUE(dark(image, 60, 60));
    EXPECT_FALSE(dark(image, kWidth - 60, 60));
    EXPECT_FALSE(dark(image, 60, kHeight - 60));
    EXPECT_FALSE(dark(image, kWidth - 60, kHeight - 60));

    const double slope = sheet.turned ? 0 : sheet.lay.skewDegrees;
    for (const double measured : barSlopes(image))
        EXPECT_NEAR(measured, slope, 0.3);

    if (sheet.turned && sheet.lay.skewDegrees != 0)
        for (const auto& [x, y] : {std::pair {1, 1}, {kWidth - 2, 1}, {1, kHeight - 2}, {kWidth - 2, kHeight - 2}}) {
            const QColor corner = image.pixelColor(x, y);
            EXPECT_NEAR(corner.red(), kCream[0], 6) << x << "," << y;
            EXPECT_NEAR(corner.green(), kCream[1], 6) << x << "," << y;
            EXPECT_NEAR(corner.blue(), kCream[2], 6) << x << "," << y;
        }

    if (!sheet.withText)
        return;
    const std::vector<FoundWord> words = wordsOn(file, page);
    ASSERT_EQ(words.size(), kWords.size());
    for (std::size_t i = 0; i < kWords.size(); ++i) {
        EXPECT_EQ(words[i].text, kWords[i].text);
        const std::array<double, 4> ink = inkBox(image, kWords[i].box);
        for (int side = 0; side < 4; ++side)
            EXPECT_NEAR(words[i].box[static_cast<std::size_t>(side)], ink[static_cast<std::size_t>(side)], 3)
                << kWords[i].text << " side " << side;
    }
}
