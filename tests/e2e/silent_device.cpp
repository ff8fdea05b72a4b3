// Preloaded into the program by the end-to-end tests: a scanner that stops
// sending in the middle of a page, as one whose link stalled does. The page
// after the first KORVI_SILENT_AFTER_PAGES pages (0 when unset) sends its
// first piece, then its next read waits without a byte until the scan is
// cancelled. Later pages are whole again, so a test sees the device usable
// after the cancel. KORVI_SILENCE_SECONDS shortens the program's minute of
// patience before it says the scanner is silent.
#include <sane/sane.h>

#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace {
std::mutex mutex;
std::condition_variable cancelled;
bool cancelCame = false;
int pagesStarted = 0;
int readsOfThisPage = 0;

template <class Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int fromEnvironment(const char* name, int otherwise)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : otherwise;
}
}

extern "C" int korvi_test_silence_seconds()
{
    return fromEnvironment("KORVI_SILENCE_SECONDS", 60);
}

extern "C" SANE_Status sane_start(SANE_Handle handle)
{
    static const auto start = next<SANE_Status (*)(SANE_Handle)>("sane_start");
    const SANE_Status status = start(handle);
    std::lock_guard lock(mutex);
    if (status == SANE_STATUS_GOOD) {
        ++pagesStarted;
        readsOfThisPage = 0;
        cancelCame = false;
    }
    return status;
}

extern "C" void sane_cancel(SANE_Handle handle)
{
    static const auto cancel = next<void (*)(SANE_Handle)>("sane_cancel");
    {
        std::lock_guard lock(mutex);
        cancelCame = true;
    }
    cancelled.notify_all();
    cancel(handle);
}

extern "C" SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)
{
    static const auto read = next<SANE_Status (*)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*)>("sane_read");
    {
        std::unique_lock lock(mutex);
        const bool silentPage = pagesStarted == fromEnvironment("KORVI_SILENT_AFTER_PAGES", 0) + 1;
        if (silentPage && ++readsOfThisPage > 1) {
            cancelled.wait(lock, [] { return cancelCame; });
            *length = 0;
            return SANE_STATUS_CANCELLED;
        }
    }
    // A small first piece, so that part of the page has arrived when it stops.
    return read(handle, data, maxLength / 8, length);
}
