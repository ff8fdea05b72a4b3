// Preloaded into a SANE frontend to learn, from inside, when the last image
// byte left the scanner. It notes the time of every sane_read that returned
// data and, when one ends the page, appends one line to the file named by
// KORVI_READ_CLOCK:
//   <pid> <first data> <last data> <end of page> <bytes> <reads>
// with times in seconds on CLOCK_MONOTONIC, the clock of Python's
// time.monotonic. It prints nothing: a frontend's own output stays its own.
#include <sane/sane.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using ReadFunction = SANE_Status (*)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*);

// A frontend reads from one thread at a time, so plain counters serve.
double firstData = 0;
double lastData = 0;
unsigned long long bytes = 0;
unsigned long long reads = 0;

double now()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void notePageEnd(double end)
{
    const char* path = std::getenv("KORVI_READ_CLOCK");
    if (path && *path) {
        char line[160];
        const int length = std::snprintf(line, sizeof line, "%ld %.6f %.6f %.6f %llu %llu\n",
                                         static_cast<long>(getpid()), firstData, lastData, end, bytes, reads);
        const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // One write with O_APPEND keeps lines of several processes whole;
            // a failed note only leaves the measurement without this page.
            if (length > 0)
                [[maybe_unused]] const ssize_t written = write(fd, line, static_cast<size_t>(length));
            close(fd);
        }
    }
    firstData = lastData = 0;
    bytes = reads = 0;
}

}  // namespace

extern "C" SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)
{
    static const auto next = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "sane_read"));
    if (!next)
        return SANE_STATUS_UNSUPPORTED;
    const SANE_Status status = next(handle, data, maxLength, length);
    const double when = now();
    if (status == SANE_STATUS_GOOD && length && *length > 0) {
        if (bytes == 0)
            firstData = when;
        lastData = when;
        bytes += static_cast<unsigned long long>(*length);
        ++reads;
    } else if (status != SANE_STATUS_GOOD && bytes > 0) {
        notePageEnd(when);
    }
    return status;
}
