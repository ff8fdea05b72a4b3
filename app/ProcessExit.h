#pragma once
#include "scan/WriteAll.h"

enum class ExitStatus : int {
    Inserted = 0,
    EventLoopReturned = 0,
    WindowClosed = 1,
    ParentGone = 1,
    // SIGTERM, SIGHUP or SIGINT from the session.
    EndRequested = 1,
    // No display to show the window on, or the display server went away.
    DisplayGone = 1,
    WrongArgumentCount = 2,
};

// Every end of the process goes through here. Standard output is flushed, then
// the process ends without running destructors: a scan thread may be inside
// the scanner library, and tearing the toolkit down under it could turn the
// status into a crash.
[[noreturn]] void endProcess(ExitStatus status);
// The same, for ends that must be prompt because nobody is waiting for the
// window any more (the parent is gone, a signal, the display is gone): a
// sanitized build skips its leak check, which the other ends make.
[[noreturn]] void endProcessAtOnce(ExitStatus status);
