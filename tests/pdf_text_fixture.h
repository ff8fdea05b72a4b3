// A white scanned page with recognised text over it, written to a PDF file
// that the tools people use can read back; shared by the text layer suites.
#pragma once
#include "document_pages.h"
#include "pages/DocumentEncoder.h"
#include "pages/pdf/PdfEncoder.h"
#include "scan/RecognizedText.h"

#include <cmath>
#include <fstream>

// A white page 4 by 3 inches at 300 dpi; its text read from a copy at half
// the resolution, as recognition reads pages.
constexpr int kPageWidth = 1200;
constexpr int kPageHeight = 900;
constexpr double kReadScale = 0.5;

inline std::string pdfWithText(const RecognizedPage* text, int pageWidth = kPageWidth, int pageHeight = kPageHeight,
                        const PageTurn& turn = {})
{
    ImageLayout layout;
    layout.format = PixelFormat::Gray;
    layout.depth = 8;
    layout.pixelsPerLine = pageWidth;
    layout.bytesPerLine = pageWidth;
    layout.lines = pageHeight;
    layout.resolutionDpi = 300;
    std::string bytes;
    PdfWriter writer([&bytes](const std::uint8_t* data, std::size_t size) {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    });
    const std::vector<std::uint8_t> white(static_cast<std::size_t>(pageWidth), 255);
    EXPECT_TRUE(writer.begin(layout));
    for (int y = 0; y < pageHeight; ++y)
        EXPECT_TRUE(writer.writeLine(white.data()));
    EXPECT_TRUE(writer.endImage());
    EXPECT_TRUE(writer.endPage(text, turn));
    EXPECT_TRUE(writer.close());
    return bytes;
}

class PdfFile {
public:
    explicit PdfFile(const std::string& bytes)
    {
        path_.replace_filename(std::to_string(::getpid()) + path_.filename().string());
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~PdfFile() { fs::remove(path_); }
    std::string tool(const std::string& command, const std::string& options = "") const
    {
        std::string line = "/usr/bin/";
        line += command;
        line += ' ';
        line += options;
        line += ' ';
        line += path_.string();
        line += command == "pdftotext" ? " -" : "";
        return run(line);
    }
    void expectValid() const
    {
        int status = 0;
        std::string command = "/usr/bin/qpdf --check ";
        command += path_.string();
        const std::string check = run(command, &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    }

private:
    fs::path path_ = fs::path(::testing::TempDir()) / "text-layer.pdf";
};

inline bool textToolsInstalled()
{
    return ::access("/usr/bin/qpdf", X_OK) == 0 && ::access("/usr/bin/pdftotext", X_OK) == 0
        && ::access("/usr/bin/pdffonts", X_OK) == 0;
}

// A line of words in the read copy's pixels, on a baseline that may slope.
inline RecognizedLine lineOf(const std::vector<std::string>& texts, int left, int baseline, double slope = 0,
                      int letterWidth = 12, int ascent = 20, int descent = 6)
{
    RecognizedLine line;
    line.baselineY = baseline;
    line.baselineSlope = slope;
    int x = left;
    for (const std::string& text : texts) {
        const int width = letterWidth * std::max<int>(1, static_cast<int>(text.size()));
        const int base = static_cast<int>(std::lround(baseline + slope * (x - left)));
        line.words.push_back({text, {x, base - ascent, x + width, base + descent}});
        x += width + letterWidth;
    }
    line.box = {left, line.words.front().box.top, x - letterWidth, line.words.back().box.bottom};
    line.box.top = std::min(line.box.top, line.words.back().box.top);
    line.box.bottom = std::max(line.box.bottom, line.words.front().box.bottom);
    return line;
}

inline RecognizedPage pageOf(std::vector<RecognizedLine> lines)
{
    RecognizedPage page;
    page.width = static_cast<int>(kPageWidth * kReadScale);
    page.height = static_cast<int>(kPageHeight * kReadScale);
    page.resolutionDpi = 300 * kReadScale;
    page.lines = std::move(lines);
    return page;
}
