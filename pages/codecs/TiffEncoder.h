#pragma once
#include "scan/ImageLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Encodes pages into TIFF, one strip of rows at a time, one directory per
// page. The height may stay unknown until end(): strips are appended as they
// fill and the page's directory, which holds the height, comes last. Each
// directory is linked from the one before (the first from the header), so the
// descriptor must be seekable and readable; the sink does every write at the
// descriptor's current offset.
class TiffWriter {
public:
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    static constexpr bool kTakesUnknownHeight = true;

    TiffWriter(Sink sink, int fd);
    TiffWriter(TiffWriter&&) noexcept;
    ~TiffWriter();

    // Starts the next page; the first also starts the file.
    bool begin(const ImageLayout& layout);
    bool writeLine(const std::uint8_t* line);
    // Ends the page.
    bool end();
    // Completes the file with the pages ended so far; false when there are none.
    bool close();

    int pages() const;
    bool pageOpen() const;
    // Forgets the page begun last, and gives the length the file must be cut
    // back to. After a drop only close() may follow.
    std::uint64_t dropPage();
    // A failure of the descriptor outside the sink (a seek), 0 if none.
    int errorNumber() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
