#pragma once
#include <cstddef>
#include <string.h>

// Overwrites memory that held a secret. A plain memset before the memory is
// freed or goes out of scope is a dead store the compiler may drop; this one
// it must keep.
inline void wipeSecret(void* data, std::size_t size)
{
    if (data && size)
        ::explicit_bzero(data, size);
}
