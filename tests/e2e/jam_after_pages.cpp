// Preloaded into the program by the end-to-end tests: stands between it and
// the scanner library, and makes the page after the first
// KORVI_JAM_AFTER_PAGES pages jam half way, as paper does in a feeder. The
// scanner library's own forced statuses hold for every page alike.
#include <sane/sane.h>

#include <cstdlib>
#include <dlfcn.h>

namespace {
int pagesStarted = 0;
int readsOfThisPage = 0;

template <class Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool jamsNow()
{
    const char* after = std::getenv("KORVI_JAM_AFTER_PAGES");
    return after && pagesStarted == std::atoi(after) + 1 && readsOfThisPage > 1;
}
}

extern "C" SANE_Status sane_start(SANE_Handle handle)
{
    static const auto start = next<SANE_Status (*)(SANE_Handle)>("sane_start");
    const SANE_Status status = start(handle);
    if (status == SANE_STATUS_GOOD) {
        ++pagesStarted;
        readsOfThisPage = 0;
    }
    return status;
}

extern "C" SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)
{
    static const auto read = next<SANE_Status (*)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*)>("sane_read");
    ++readsOfThisPage;
    if (jamsNow()) {
        *length = 0;
        return SANE_STATUS_JAMMED;
    }
    // Half a buffer at first, so that part of the page has arrived when it jams.
    return read(handle, data, readsOfThisPage == 1 ? maxLength / 2 : maxLength, length);
}
