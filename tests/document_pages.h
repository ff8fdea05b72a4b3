// Pages of several kinds for the many-page suites, a folder to write them
// into, and how another program reads a document of them back.
#pragma once
#include "pages/codecs/ImageEncoder.h"
#include "scan/ImageLayout.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

struct PageKind {
    const char* name;
    PixelFormat format;
    int depth;
    int width;
    int height;
    double dpi;
};

// Each page of another kind, size and resolution, so that one page's
// description leaking into the next shows. Widths are no multiple of 8.
inline const PageKind kPages[] = {
    {"line art", PixelFormat::Gray, 1, 37, 11, 300},
    {"grey", PixelFormat::Gray, 8, 21, 9, 150},
    {"colour", PixelFormat::Rgb, 8, 13, 17, 75},
    {"grey 16", PixelFormat::Gray, 16, 5, 3, 600},
};

inline ImageLayout layoutOf(const PageKind& kind, bool heightKnown = true)
{
    ImageLayout layout;
    layout.format = kind.format;
    layout.depth = kind.depth;
    layout.pixelsPerLine = kind.width;
    layout.bytesPerLine = static_cast<int>(layout.packedBytesPerLine()) + 3;  // devices pad
    layout.lines = heightKnown ? kind.height : -1;
    layout.resolutionDpi = kind.dpi;
    return layout;
}

// The scanned value of a sample on a 0..255 scale; page number in it, so
// pages swapped or repeated show. Line art: 0 black, 255 white.
inline int sampleAt(int page, const PageKind& kind, int x, int y, int channel)
{
    if (kind.depth == 1)
        return (x * 3 + y + page) % 7 < 3 ? 0 : 255;
    return (x * 37 + y * 11 + channel * 80 + page * 50) % 256;
}

inline std::vector<std::uint8_t> rawLine(int page, const PageKind& kind, int y)
{
    const ImageLayout layout = layoutOf(kind);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.bytesPerLine), 0xA5);
    if (kind.depth == 1) {
        std::fill(line.begin(), line.begin() + static_cast<long>(layout.packedBytesPerLine()), 0);
        for (int x = 0; x < kind.width; ++x)
            if (sampleAt(page, kind, x, y, 0) == 0)
                line[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        return line;
    }
    for (int x = 0; x < kind.width; ++x)
        for (int c = 0; c < layout.channels(); ++c) {
            const int index = x * layout.channels() + c;
            const int value = sampleAt(page, kind, x, y, c);
            if (kind.depth == 8) {
                line[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
            } else {
                const std::uint16_t wide = static_cast<std::uint16_t>(value * 257);
                std::memcpy(&line[static_cast<std::size_t>(2 * index)], &wide, 2);
            }
        }
    return line;
}

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = ::testing::TempDir() + "documents-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path_))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    fs::path path_;
};

inline std::string run(const std::string& command, int* status = nullptr)
{
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, got);
        const int result = ::pclose(pipe);
        if (status)
            *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    }
    return output;
}

inline bool toolsInstalled()
{
    for (const char* tool : {"/usr/bin/qpdf", "/usr/bin/pdfinfo", "/usr/bin/pdfimages", "/usr/bin/tiffinfo"})
        if (::access(tool, X_OK) != 0)
            return false;
    return true;
}

// The pixels of a decoded page against the scanned ones; lossless, so exact.
inline void expectPixels(const QImage& image, int page, const PageKind& kind)
{
    ASSERT_EQ(image.width(), kind.width) << kind.name;
    ASSERT_EQ(image.height(), kind.height) << kind.name;
    int mismatches = 0;
    for (int y = 0; y < kind.height; ++y)
        for (int x = 0; x < kind.width; ++x)
            for (int c = 0; c < (kind.format == PixelFormat::Rgb ? 3 : 1); ++c) {
                const QColor colour = image.pixelColor(x, y);
                const int actual = c == 0 ? colour.red() : c == 1 ? colour.green() : colour.blue();
                const int expected = sampleAt(page, kind, x, y, c);
                if (actual != expected && mismatches++ < 3)
                    ADD_FAILURE() << kind.name << " page " << page << " pixel " << x << "," << y << " channel " << c
                                  << ": " << actual << " instead of " << expected;
            }
}

// A JPEG page against the scanned one: the mean of every 8 by 8 block, which
// JPEG keeps where it loses the single pixels. A sliver at the edge joins the
// block beside it, as it holds too few pixels for a steady mean.
inline void expectBlockMeans(const QImage& image, int page, const PageKind& kind, int tolerance = 12)
{
    ASSERT_EQ(image.width(), kind.width) << kind.name;
    ASSERT_EQ(image.height(), kind.height) << kind.name;
    const auto blockEnd = [](int start, int size) { return size - (start + 8) < 4 ? size : start + 8; };
    const int channels = kind.format == PixelFormat::Rgb ? 3 : 1;
    int mismatches = 0;
    for (int top = 0; top < kind.height; top = blockEnd(top, kind.height))
        for (int left = 0; left < kind.width; left = blockEnd(left, kind.width))
            for (int c = 0; c < channels; ++c) {
                int actual = 0, expected = 0, count = 0;
                for (int y = top; y < blockEnd(top, kind.height); ++y)
                    for (int x = left; x < blockEnd(left, kind.width); ++x, ++count) {
                        const QColor colour = image.pixelColor(x, y);
                        actual += c == 0 ? colour.red() : c == 1 ? colour.green() : colour.blue();
                        expected += sampleAt(page, kind, x, y, c);
                    }
                if (std::abs(actual - expected) > tolerance * count && mismatches++ < 3)
                    ADD_FAILURE() << kind.name << " page " << page << " block " << left << "," << top << " channel "
                                  << c << ": mean " << actual / count << " instead of " << expected / count;
            }
}

// Every page's image as another program takes it out of the file: line art
// and 16-bit pages exactly, JPEG pages at their scanned resolution.
inline void expectPdfPages(const fs::path& file, int pages)
{
    int status = 0;
    const std::string check = run("/usr/bin/qpdf --check " + file.string(), &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    const std::string info = run("/usr/bin/pdfinfo -f 1 -l " + std::to_string(pages) + " " + file.string());
    EXPECT_NE(info.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << info;
    const fs::path stem = file.parent_path() / "image";
    run("/usr/bin/pdfimages -png " + file.string() + " " + stem.string());
    std::string listing = "/usr/bin/pdfimages -list ";
    listing += file.string();
    const std::string images = run(listing);
    for (int page = 0; page < pages; ++page) {
        const PageKind& kind = kPages[page % std::size(kPages)];
        // Each page is as large as its pixels at its own resolution.
        char size[128];
        std::snprintf(size, sizeof size, R"(Page\s+%d size:\s+%g x %g pts)", page + 1, kind.width * 72 / kind.dpi,
                      kind.height * 72 / kind.dpi);
        EXPECT_TRUE(std::regex_search(info, std::regex(size))) << "no " << size << " in\n" << info;
        char name[32];
        std::snprintf(name, sizeof name, "-%03d.png", page);
        const QImage image(QString::fromStdString(stem.string() + name));
        ASSERT_FALSE(image.isNull()) << "page " << page << " has no image";
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi
        const char* encoding = kind.depth == 8 ? "jpeg" : kind.depth == 1 ? "ccitt" : "image";
        char listed[256];
        std::snprintf(listed, sizeof listed, R"(\n\s*%d\s+\d+\s+image\s+%d\s+%d\s+(gray|rgb)\s+%d\s+%d\s+%s\s+no\s+\d+\s+0\s+%g\s+%g\s)",
                      page + 1, kind.width, kind.height, kind.format == PixelFormat::Rgb ? 3 : 1,
                      kind.depth, encoding, kind.dpi, kind.dpi);
        EXPECT_TRUE(std::regex_search(images, std::regex(listed))) << "no " << listed << " in\n" << images;
        if (kind.depth == 8)
            expectBlockMeans(image, page, kind);
        else
            expectPixels(image, page, kind);
    }
}
