#include "app/ProcessExit.h"

#include "pages/TemporaryFiles.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

void endProcess(ExitStatus status)
{
    removeTemporaryFiles();
    std::signal(SIGPIPE, SIG_IGN);
    std::fflush(stdout);
    ::_exit(static_cast<int>(status));
}
