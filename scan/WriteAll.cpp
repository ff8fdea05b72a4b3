#include "scan/WriteAll.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

void writeAllTo(int fd, std::string_view bytes)
{
    // A reader that stopped reading must not turn the exit status into SIGPIPE.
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
