#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// Gathers an encoder's many small writes (chunk headers, checksums, pieces of
// file syntax) into writes of a useful size, and counts every byte handed
// over, for formats whose index needs the offsets of what came before.
class BufferedOutput {
public:
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

    explicit BufferedOutput(Sink sink);

    // False once the sink failed; the bytes may then be lost.
    bool append(const std::uint8_t* data, std::size_t size);
    bool append(std::string_view text);
    bool flush();
    // Bytes appended so far, flushed or not.
    std::uint64_t offset() const { return offset_; }
    // Forgets the bytes not yet flushed and counts on from `offset`, which the
    // caller has made the end of what the sink holds.
    void restartAt(std::uint64_t offset);

private:
    Sink sink_;
    std::vector<std::uint8_t> pending_;
    std::uint64_t offset_ = 0;
};
