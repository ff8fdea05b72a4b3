#include "app/ProcessExit.h"

#include "pages/TemporaryFiles.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KORVI_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVI_LEAK_CHECK 1
#endif
#endif
#if KORVI_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {
void leaveNothingBehind()
{
    removeTemporaryFiles();
    std::signal(SIGPIPE, SIG_IGN);
    std::fflush(stdout);
}
}

void endProcessAtOnce(ExitStatus status)
{
    leaveNothingBehind();
    ::_exit(static_cast<int>(status));
}

void endProcess(ExitStatus status)
{
    leaveNothingBehind();
#if KORVI_LEAK_CHECK
    // _exit skips the check a sanitized build makes at exit; without this
    // one, what the program loses would never be seen. A leak ends the
    // process from inside the check.
    __lsan_do_leak_check();
#endif
    ::_exit(static_cast<int>(status));
}
