#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <unistd.h>

// Whole reads and writes of a descriptor: the calls may do part of the work
// or be interrupted, and a short count is no failure until nothing moves.
// False on failure, errno then telling why (ENOSPC for a write that wrote
// nothing, EIO for a read past the end).
namespace file_bytes {

template <class Call>
bool whole(std::size_t size, Call call, int nothingMoved)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t moved = call(done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0) {
            if (moved == 0)
                errno = nothingMoved;
            return false;
        }
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

inline bool writeFully(int fd, const std::uint8_t* data, std::size_t size)
{
    return whole(size, [&](std::size_t done) { return ::write(fd, data + done, size - done); }, ENOSPC);
}

inline bool writeFullyAt(int fd, const std::uint8_t* data, std::size_t size, off_t at)
{
    return whole(
        size, [&](std::size_t done) { return ::pwrite(fd, data + done, size - done, at + static_cast<off_t>(done)); },
        ENOSPC);
}

inline bool readFullyAt(int fd, std::uint8_t* data, std::size_t size, off_t at)
{
    return whole(
        size, [&](std::size_t done) { return ::pread(fd, data + done, size - done, at + static_cast<off_t>(done)); },
        EIO);
}

}  // namespace file_bytes
