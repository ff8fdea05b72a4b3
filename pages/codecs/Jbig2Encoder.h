#pragma once
#include "scan/ImageLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Encodes a line art page losslessly as JBIG2: one generic region covering
// the page (or the part of it that holds ink, placed on a white page), coded
// by the arithmetic coder with the sixteen-pixel template and typical
// prediction, so the decoded page is the scanned pixels exactly. It
// never matches symbols: a coder that substitutes one glyph's bitmap for
// another that looks alike can turn a 6 into an 8 on the page, which no
// reader of a scan may ever see. Lines come as Group4Writer takes them:
// packed, most significant bit first, a set bit is ink (black). Any JBIG2
// decoder reads the result, since it needs nothing beyond the generic region
// (no symbol dictionaries, no refinement, no globals). Embedded is the form
// an image stream filtered by /JBIG2Decode holds (page information and the
// region, the page numbered 1, nothing else, as PDF asks); File is the
// stand-alone sequential file, with its header and end-of-page and
// end-of-file segments. The segment header states the coded data's length
// before the data, so the coded bytes (a small share of the page for text)
// are held until end(), which hands them to the sink whole; the page itself
// is never held, only the three rows the template reaches. A page of
// unknown height (lines -1) therefore works too: its height is the lines
// written. Any failure, the sink's included, makes the call return false.
class Jbig2Writer {
public:
    enum class Form { Embedded, File };
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

    Jbig2Writer(Sink sink, Form form);
    Jbig2Writer(Jbig2Writer&&) noexcept;
    ~Jbig2Writer();

    bool begin(const ImageLayout& layout);
    // A page of the layout's size of which only `region` is coded: the rest
    // is white, the page's default, and costs nothing to code or to decode.
    // The lines written are the region's, packed from its left edge; the
    // page's height must be known.
    struct Region {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    bool begin(const ImageLayout& layout, Region region);
    bool writeLine(const std::uint8_t* line);
    bool end();

private:
    struct State;
    std::unique_ptr<State> state_;
};
