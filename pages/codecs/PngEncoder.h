#pragma once
#include "scan/ImageLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Encodes a page of known height into PNG, handing the bytes to a sink as
// they come. Any failure, the sink's included, makes the call return false.
class PngWriter {
public:
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

    explicit PngWriter(Sink sink);
    PngWriter(PngWriter&&) noexcept;
    ~PngWriter();

    bool begin(const ImageLayout& layout);
    bool writeLine(const std::uint8_t* line);
    bool end();

private:
    struct State;
    std::unique_ptr<State> state_;
};
