#pragma once
#include "scan/ImageLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Encodes a line art page of known height as one bare CCITT Group 4 stream
// (no file around it, rows coded against the row above from the first to the
// last, ending with the end-of-block code), handing the bytes to a sink as
// they come. Set bits are black, as scanners send them; the stream codes them
// as black. Memory stays at a few rows and one 64 KiB buffer whatever the
// page's size. Any failure, the sink's included, makes the call return false.
class Group4Writer {
public:
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

    explicit Group4Writer(Sink sink);
    Group4Writer(Group4Writer&&) noexcept;
    ~Group4Writer();

    bool begin(const ImageLayout& layout);
    bool writeLine(const std::uint8_t* line);
    bool end();

private:
    struct State;
    std::unique_ptr<State> state_;
};
