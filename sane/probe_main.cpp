// Lists the scanners SANE can reach, one per line, and exits. It runs as its
// own process so that a slow network search never holds the window's scanner
// thread, and so that each search sees devices plugged in since the last.
#include "scan/WriteAll.h"
#include "scan/DeviceCatalog.h"

#include <sane/sane.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // A search outlives neither the window that asked for it nor a minute.
    const pid_t requester = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != requester)
        return 5;
    ::alarm(90);

    const int nothing = ::open("/dev/null", O_WRONLY);
    if (nothing >= 0)
        ::dup2(nothing, STDERR_FILENO);
    const bool localOnly = argc > 1 && std::strcmp(argv[1], "local") == 0;
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
        return 3;
    const SANE_Device** devices = nullptr;
    if (sane_get_devices(&devices, localOnly ? SANE_TRUE : SANE_FALSE) != SANE_STATUS_GOOD || !devices)
        return 4;
    std::string listing;
    for (int i = 0; devices[i]; ++i) {
        const auto text = [](const char* value) { return value ? std::string(value) : std::string(); };
        listing += encodeDeviceLine(
            {text(devices[i]->name), text(devices[i]->vendor), text(devices[i]->model), text(devices[i]->type)});
    }
    writeAllTo(STDOUT_FILENO, listing);
    // Some backends hang in their shutdown; the listing is out, so leave at once.
    ::_exit(0);
}
