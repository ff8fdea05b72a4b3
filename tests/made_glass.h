#pragma once
// Previews of a flatbed's glass made to order: a white lid whose light falls
// off a little towards the edges, with sensor noise, and things lying on it.
// A sheet's edges across the lamp's travel (top and bottom) cast a thin
// shadow, as on real scans; its white may be the lid's own or a few levels
// off. A thicker thing (a photograph on card) may instead cast a soft shadow
// all around, darkest at its edge. Shared by the finder's tests and its
// benchmark.

#include "scan/ItemFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace made_glass {

struct Rgb {
    int r, g, b;
};

enum class Face { Plain, Print, Photo };

struct Thing {
    double left, top, width, height;  // mm, before turning
    Rgb colour;
    Face face = Face::Plain;
    double degrees = 0;     // turned about its centre, clockwise as the glass is seen
    bool shadow = true;
    // When above 0: a shadow this wide on all four sides, fading outwards,
    // instead of the thin one.
    double softShadowMm = 0;
};

struct Glass {
    BedSize bed{216, 297};
    double dpi = 75;
    int lid = 238;
    double noise = 3;
    std::vector<Thing> things;
    unsigned seed = 1;
};

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    PreviewPixels pixels() const { return {rgb.data(), width, height, width * 3, 3}; }
    std::vector<std::uint8_t> grey() const
    {
        std::vector<std::uint8_t> out(rgb.size() / 3);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint8_t>((rgb[3 * i] * 299 + rgb[3 * i + 1] * 587 + rgb[3 * i + 2] * 114) / 1000);
        return out;
    }
};

inline Image make(const Glass& glass)
{
    Image image;
    const double pxPerMm = glass.dpi / 25.4;
    image.width = static_cast<int>(std::lround(glass.bed.width * pxPerMm));
    image.height = static_cast<int>(std::lround(glass.bed.height * pxPerMm));
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    std::mt19937 random(glass.seed);
    std::normal_distribution<double> noise(0, glass.noise);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double mmX = (x + 0.5) / pxPerMm, mmY = (y + 0.5) / pxPerMm;
            // Up to three levels darker at the bed's edges.
            const double u = mmX / glass.bed.width - 0.5, v = mmY / glass.bed.height - 0.5;
            double value[3] = {glass.lid - 12.0 * (u * u + v * v), 0, 0};
            value[1] = value[2] = value[0];
            for (const Thing& t : glass.things) {
                const double a = t.degrees * M_PI / 180, cx = t.left + t.width / 2, cy = t.top + t.height / 2;
                // Into the thing's own frame.
                const double tx = std::cos(a) * (mmX - cx) + std::sin(a) * (mmY - cy) + t.width / 2;
                const double ty = -std::sin(a) * (mmX - cx) + std::cos(a) * (mmY - cy) + t.height / 2;
                const bool inside = tx >= 0 && tx < t.width && ty >= 0 && ty < t.height;
                // The shadow is thinner than a preview's pixel: a pixel is
                // darkened by the part of it the shadow covers, as a
                // sensor's cell averages what it sees.
                const double pixel = 1 / pxPerMm;
                const auto covered = [&](double from, double to) {
                    return std::max(0.0, std::min(to, ty + pixel / 2) - std::max(from, ty - pixel / 2)) / pixel;
                };
                double shadow = t.shadow && t.softShadowMm <= 0 && tx >= 0 && tx < t.width
                                    ? covered(-0.4, 0) + covered(t.height, t.height + 0.4)
                                    : 0;
                if (t.softShadowMm > 0 && !inside) {
                    const double out = std::hypot(std::max({0.0, -tx, tx - t.width}),
                                                  std::max({0.0, -ty, ty - t.height}));
                    shadow = std::max(0.0, 1 - out / t.softShadowMm) * 40.0 / 35;
                }
                if (inside) {
                    double face = 0;
                    if (t.face == Face::Print) {
                        // Lines of print 3 mm apart, 5 mm in from the sides.
                        const bool line = tx > 5 && tx < t.width - 5 && std::fmod(ty, 3.0) < 1.2 && ty > 5 &&
                                          ty < t.height - 5 && std::fmod(tx, 2.5) < 1.8;
                        face = line ? -150 : 0;
                    } else if (t.face == Face::Photo) {
                        face = -60 - 50 * std::sin(tx / 9) * std::cos(ty / 13);
                    }
                    value[0] = t.colour.r + face;
                    value[1] = t.colour.g + face;
                    value[2] = t.colour.b + face;
                }
                for (double& c : value)
                    c -= 35 * shadow;
            }
            const double n = noise(random);
            std::uint8_t* out = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>(std::clamp(std::lround(value[c] + n), 0L, 255L));
        }
    }
    return image;
}

}
