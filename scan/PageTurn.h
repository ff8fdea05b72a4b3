#pragma once
#include <array>
#include <cstdint>

// How a sheet lay in the feeder, and what makes it read as printed: a page
// fed upside down or on its side is turned by quarter turns (losslessly, by
// the file's own rotation entry), and a sheet that went in a little askew is
// drawn level. Only what was measured with certainty is ever applied; a
// photograph or an empty page keeps the identity.
struct PageTurn {
    // Quarter turns clockwise that make the scanned image upright, 0 to 3.
    int quarterTurns = 0;
    // The slope of the printed lines once the page is upright, in degrees,
    // positive when they rise to the right (turned counter-clockwise as the
    // page is seen). Straightening turns the upright image clockwise by this
    // much about its centre, keeping its size.
    double skewDegrees = 0;
    // The colour of the paper, shown in the corners a turned image leaves.
    std::array<std::uint8_t, 3> paper{255, 255, 255};

    bool isIdentity() const { return quarterTurns == 0 && skewDegrees == 0; }
};
