#pragma once
#include "scan/ImageLayout.h"

#include <cstdint>
#include <vector>

// The grey copy of a page that text recognition reads, made from the page's
// lines as they arrive so the page is never read twice. Any layout a scanner
// delivers (grey or colour, 1, 8 or 16 bits) becomes 8-bit grey, reduced by
// area averaging to at most 300 dpi: finer pixels cost the engine time and
// read no better. Memory is the copy itself and one line. A page larger than
// the recognition helper takes (a roll of paper from a hand scanner) keeps no
// copy at all: it is saved without text.
struct GreyImage {
    int width = 0;
    int height = 0;
    double resolutionDpi = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 0 black
};

class RecognitionImage {
public:
    static constexpr double maxResolutionDpi = 300;

    // Lines are packed as ImageLayout::packedBytesPerLine() says. A layout
    // it cannot read (depth other than 1, 8, 16, no width) makes valid() false.
    explicit RecognitionImage(const ImageLayout& layout);
    bool valid() const { return valid_; }
    // Whether the page grew past what can be recognised; its copy is dropped.
    bool tooLarge() const { return tooLarge_; }

    void addLine(const std::uint8_t* line);
    // The copy; the object is spent afterwards. A page that ended early
    // gives the rows it had; one without any line, or too large, gives an
    // empty image.
    GreyImage finish();

private:
    void toGrey(const std::uint8_t* line);
    void emitRow(double weight);
    void dropTooLarge();

    ImageLayout layout_;
    bool valid_ = false;
    bool tooLarge_ = false;
    double scaleX_ = 1;
    double scaleY_ = 1;
    int outputHeight_ = -1;  // -1 while the page's height is unknown
    int inputRows_ = 0;
    std::vector<std::uint8_t> grey_;       // one input line in grey
    std::vector<int> firstTarget_;         // per input column: its first output column
    std::vector<float> firstWeight_;       // and the share that falls there
    std::vector<float> row_;               // one input line, reduced across
    std::vector<float> accumulated_;       // the output row being filled
    double accumulatedWeight_ = 0;
    GreyImage image_;
};
