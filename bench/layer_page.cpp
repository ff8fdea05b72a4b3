// A page split into its layers and drawn as a one-page PDF, timed in this
// process alone, so that the layering's own cost can be set beside the cost
// of reading the page's text (bench/layered_pages.py pins both to one core).
// The page is a binary PPM (P6) or PGM (P5) of 8-bit samples, as the pnm
// backend serves it. Each run splits the page afresh; one JSON line a run:
// seconds splitting, seconds drawing, and what the layers weigh.
//   korvi-scan-bench-layers <page.ppm|page.pgm> <dpi> <runs> [out.pdf]
#include "pages/layers/PageLayers.h"
#include "pages/pdf/PdfLayeredPage.h"
#include "scan/ImageFormat.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Netpbm {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> samples;
};

// Header words, skipping comments, as netpbm writes them.
bool headerNumber(std::istream& in, int& value)
{
    in >> std::ws;
    while (in.peek() == '#') {
        std::string comment;
        std::getline(in, comment);
        in >> std::ws;
    }
    return static_cast<bool>(in >> value);
}

bool readNetpbm(const char* path, Netpbm& image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    if (!(in >> magic) || (magic != "P6" && magic != "P5"))
        return false;
    if (!headerNumber(in, image.width) || !headerNumber(in, image.height) || !headerNumber(in, maximum) ||
        maximum != 255 || image.width <= 0 || image.height <= 0)
        return false;
    in.get();  // the one whitespace byte before the samples
    image.channels = magic == "P6" ? 3 : 1;
    image.samples.resize(std::size_t(image.width) * image.height * image.channels);
    in.read(reinterpret_cast<char*>(image.samples.data()), std::streamsize(image.samples.size()));
    return static_cast<std::size_t>(in.gcount()) == image.samples.size();
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: korvi-scan-bench-layers <page.ppm|page.pgm> <dpi> <runs> [out.pdf]\n");
        return 2;
    }
    Netpbm image;
    if (!readNetpbm(argv[1], image)) {
        std::fprintf(stderr, "korvi-scan-bench-layers: %s is no 8-bit binary PPM or PGM\n", argv[1]);
        return 1;
    }
    const double dpi = std::stod(argv[2]);
    const int runs = std::stoi(argv[3]);
    PixelRows rows;
    rows.pixels = image.samples.data();
    rows.width = image.width;
    rows.height = image.height;
    rows.stride = std::ptrdiff_t(image.width) * image.channels;
    rows.channels = image.channels;
    rows.resolutionDpi = dpi;
    for (int run = 1; run <= runs; ++run) {
        const auto started = std::chrono::steady_clock::now();
        const PageLayers layers = splitPageIntoLayers(rows);
        const double split = secondsSince(started);
        if (layers.width == 0) {
            std::fprintf(stderr, "korvi-scan-bench-layers: the page could not be split\n");
            return 1;
        }
        const auto drawingStarted = std::chrono::steady_clock::now();
        const auto drawing = drawLayeredPage(layers, 1, defaultJpegQuality, MaskCoding::Jbig2);
        const double drawn = secondsSince(drawingStarted);
        if (!drawing) {
            std::fprintf(stderr, "korvi-scan-bench-layers: the layers could not be drawn\n");
            return 1;
        }
        if (run == runs && argc > 4) {
            const auto file = layeredPagePdf(layers, defaultJpegQuality, MaskCoding::Jbig2);
            if (!file) {
                std::fprintf(stderr, "korvi-scan-bench-layers: no PDF of the layers\n");
                return 1;
            }
            std::ofstream out(argv[4], std::ios::binary);
            out << *file;
            if (!out)
                return 1;
        }
        std::printf("{\"run\": %d, \"split_seconds\": %.4f, \"draw_seconds\": %.4f, \"grey\": %s, "
                    "\"one_picture\": %s, \"flat_background\": %s, \"masks\": %zu, \"photos\": %zu, "
                    "\"background_bytes\": %zu, \"mask_bytes\": %zu, \"photo_bytes\": %zu}\n",
                    run, split, drawn, layers.grey ? "true" : "false", layers.onePicture ? "true" : "false",
                    layers.flatBackground ? "true" : "false", layers.masks.size(), layers.photos.size(),
                    drawing->backgroundBytes, drawing->maskBytes, drawing->photoBytes);
        std::fflush(stdout);
    }
    return 0;
}
