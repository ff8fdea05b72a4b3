#include "pages/codecs/BufferedOutput.h"

#include <utility>

namespace {
constexpr std::size_t kCapacity = 64 * 1024;
}

BufferedOutput::BufferedOutput(Sink sink) : sink_(std::move(sink))
{
    pending_.reserve(kCapacity);
}

bool BufferedOutput::append(const std::uint8_t* data, std::size_t size)
{
    offset_ += size;
    if (pending_.size() + size > kCapacity && !flush())
        return false;
    if (size >= kCapacity)
        return sink_(data, size);
    pending_.insert(pending_.end(), data, data + size);
    return true;
}

bool BufferedOutput::append(std::string_view text)
{
    return append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool BufferedOutput::flush()
{
    if (pending_.empty())
        return true;
    const bool written = sink_(pending_.data(), pending_.size());
    pending_.clear();
    return written;
}

void BufferedOutput::restartAt(std::uint64_t offset)
{
    pending_.clear();
    offset_ = offset;
}
