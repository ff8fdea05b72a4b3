// A page as an independent reader decoded it, for comparing with what was
// scanned.
#pragma once
#include "test_pages.h"

// A decoded page with every sample on a 16-bit scale; line art black is 0.
struct DecodedPage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<int> samples;

    void resize(int w, int h, int c)
    {
        width = w;
        height = h;
        channels = c;
        samples.assign(static_cast<std::size_t>(w) * h * c, -1);
    }
    int& at(int x, int y, int c) { return samples[(static_cast<std::size_t>(y) * width + x) * channels + c]; }
    int at(int x, int y, int c) const { return samples[(static_cast<std::size_t>(y) * width + x) * channels + c]; }
};

inline int bitAt(const std::uint8_t* row, int index)
{
    return (row[index / 8] >> (7 - index % 8)) & 1;
}
