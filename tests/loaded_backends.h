// SANE unloads its backends at sane_exit. A leak report about memory that a
// backend allocated then names neither its function nor its library, and no
// suppression (tests/lsan.supp) could tell it from the program's own.
#pragma once
#include <dlfcn.h>

// Keeps the virtual scanner's backend mapped once SANE has loaded it; never
// loads it itself.
inline void keepTestBackendLoaded()
{
    dlopen("libsane-test.so.1", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
