#pragma once
#include "pages/codecs/Group4Encoder.h"
#include "pages/codecs/JpegEncoder.h"
#include "scan/ImageLayout.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A page's image as the stream of one PDF image object, coded as its lines
// come and handed straight to a sink, so that memory holds a line and a
// buffer of coded bytes, never the image. Grey and colour pages of 8 bits
// are photographs of paper, where JPEG at the quality asked for keeps what
// the eye sees at a tenth of the size; line art is held exactly by Group 4;
// 16-bit samples are kept whole, as only Flate can, big-endian as PDF wants
// them. Any failure, the sink's included, makes the call return false.
class PdfImageStream {
public:
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

    PdfImageStream(Sink sink, int jpegQuality) : sink_(std::move(sink)), jpegQuality_(jpegQuality) {}
    PdfImageStream(const PdfImageStream&) = delete;
    PdfImageStream& operator=(const PdfImageStream&) = delete;
    ~PdfImageStream() { stop(); }

    // The image object's dictionary for a page of this shape, up to the
    // start of its stream, whose length is the object given.
    static std::string dictionary(const ImageLayout& layout, int lengthObject);

    bool begin(const ImageLayout& layout);
    bool writeLine(const std::uint8_t* line);
    // The stream's last bytes; the coder is then let go.
    bool end();
    // Lets the coder go, whatever it holds.
    void stop();

private:
    enum class Coding { Flate, Jpeg, Group4 };
    static Coding codingFor(const ImageLayout& layout);
    bool compress(const std::uint8_t* data, std::size_t size, int flush);
    const std::uint8_t* pdfSamples(const std::uint8_t* line);

    Sink sink_;
    int jpegQuality_;
    ImageLayout layout_;
    Coding coding_ = Coding::Flate;
    std::optional<JpegWriter> jpeg_;
    std::optional<Group4Writer> group4_;
    std::size_t lineBytes_ = 0;
    z_stream zlib_ {};
    bool deflating_ = false;
    std::vector<std::uint8_t> compressed_;
    std::vector<std::uint8_t> row_;
};
