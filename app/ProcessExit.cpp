#include "app/ProcessExit.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

void writeAllTo(int fd, std::string_view bytes)
{
    // A parent that stopped reading must not turn the exit status into SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void endProcess(ExitStatus status)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::fflush(stdout);
    ::_exit(static_cast<int>(status));
}
