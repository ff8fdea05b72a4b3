#pragma once
#include "scan/ImageLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Encodes a page into TIFF, one strip of rows at a time. The height may stay
// unknown until end(): strips are appended as they fill and the directory,
// which holds the height, comes last. That directory is linked from the
// header, so the descriptor must be seekable; the sink does every write at
// the descriptor's current offset.
class TiffWriter {
public:
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    static constexpr bool kTakesUnknownHeight = true;

    TiffWriter(Sink sink, int fd);
    TiffWriter(TiffWriter&&) noexcept;
    ~TiffWriter();

    bool begin(const ImageLayout& layout);
    bool writeLine(const std::uint8_t* line);
    bool end();
    // A failure of the descriptor outside the sink (a seek), 0 if none.
    int errorNumber() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
