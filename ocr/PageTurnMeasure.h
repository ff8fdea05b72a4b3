#pragma once
#include "scan/PageTurn.h"

#include <leptonica/allheaders.h>

#include <memory>

// How a page lay on the glass or in the feeder, measured on its grey copy:
// whether it is upright, upside down or on its side, and how far its lines
// lean. A measure that is not sure keeps the identity, so a photograph, an
// empty page or a few words are never turned on a guess. The measure works
// on a copy reduced to about 150 dpi, where lines and letters still show and
// an A4 page costs a small part of what reading its text does
// (bench/page_turn.py).
struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPointer = std::unique_ptr<Pix, PixDeleter>;

// What the measure saw, with how sure it was; for the log and for tuning.
struct TurnMeasure {
    PageTurn turn;              // what is applied: identity where not sure
    double skewConfidence = 0;  // of the lines' angle, in the frame chosen
    double upDownConfidence = 0;  // positive upright, negative upside down
    double inkShare = 0;
};

// grey: 8 bits, 0 black. The paper's grey is in all three channels.
TurnMeasure measureTurn(Pix* grey, int resolutionDpi);

// The page turned by quarter turns, then levelled about its centre (its
// size kept, the corners white), for the engine to read. Nothing when
// Leptonica runs out of memory.
PixPointer turnUpright(Pix* grey, const PageTurn& turn);
