// The time the scanner view takes to find what lies on the glass after a
// preview: findGlassItems on made previews of the whole bed, each timed many
// times in this process. Prints one JSON object per glass; --write-preview
// FOLDER also saves each preview as a PPM for a comparison outside.
#include "scan/ItemFinder.h"
#include "tests/made_glass.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <ctime>
#include <vector>

namespace {

using made_glass::Face;
using made_glass::Thing;

struct Case {
    const char* name;
    std::vector<Thing> things;
};

// The cases run from bare glass to one sheet of A4 size (210 by 297 mm), with a single receipt and
// three photos in between.
std::vector<Case> glasses()
{
    const made_glass::Rgb photo{200, 190, 170};
    return {
        {"empty", {}},
        {"receipt", {{20, 15, 80, 190, {231, 231, 229}, Face::Print}}},
        {"three-photos",
         {{10, 12, 89, 127, photo, Face::Photo},
          {112, 10, 89, 127, photo, Face::Photo},
          {55, 152, 89, 127, photo, Face::Photo, 4}}},
        {"full-sheet", {{0, 0, 210, 297, {244, 244, 246}, Face::Print}}},
    };
}

// Counts the calling thread only: time spent waiting, or worked by another thread, does not show
// here. 2 s and 500000 ns come out as 2000.5 ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void writePpm(const std::string& path, const made_glass::Image& image)
{
    // Binary PPM: a text header with 255 as the highest value, then the raw RGB bytes. The stream
    // creates the file but not its folder, which must exist.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
}

}

int main(int argc, char** argv)
{
    // An odd count gives the median a true middle: of 51 sorted times, index 25 has 25 on either
    // side.
    int runs = 51;
    double dpi = 75;
    std::string previews;
    for (int i = 1; i < argc; ++i) {
        // A switch given as the last word, without its value, falls through to the usage text.
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--dpi") && i + 1 < argc)
            dpi = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--write-preview") && i + 1 < argc)
            previews = argv[++i];
        else {
            std::fprintf(stderr, "usage: korvi-scan-bench-items [--runs N] [--dpi DPI] [--write-preview FOLDER]\n");
            return 2;
        }
    }
    for (const Case& c : glasses()) {
        made_glass::Glass glass;
        glass.dpi = dpi;
        glass.things = c.things;
        // Made once per case and outside the timed loop, so drawing the preview does not count.
        const made_glass::Image image = made_glass::make(glass);
        if (!previews.empty())
            writePpm(previews + "/" + c.name + ".ppm", image);
        std::vector<double> ms, cpu;
        GlassFinding found;
        for (int r = 0; r < runs; ++r) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            // Each run replaces the result; the verdict and item count printed are those of the
            // last one.
            found = findGlassItems(image.pixels(), glass.bed);
            cpu.push_back(threadCpuMs() - cpuStart);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // Wall and CPU times are sorted apart, so the two medians may come from different runs.
        // Sorting also puts the slowest run at ms.back().
        std::sort(ms.begin(), ms.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("{\"glass\": \"%s\", \"width\": %d, \"height\": %d, \"runs\": %d, \"median_ms\": %.3f, "
                    "\"max_ms\": %.3f, \"cpu_median_ms\": %.3f, \"verdict\": %d, \"items\": %zu}\n",
                    c.name, image.width, image.height, runs, ms[ms.size() / 2], ms.back(), cpu[cpu.size() / 2],
                    static_cast<int>(found.verdict), found.items.size());
    }
    return 0;
}
