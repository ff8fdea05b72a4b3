// Lists the scanners SANE can reach, one per line, and exits. It runs as its
// own process so that a slow network search never holds the window's scanner
// thread, and so that each search sees devices plugged in since the last.
//
// "korvi-scan-probe local" lists this computer's devices, then what else it
// has that a search with no result would be explained by (scan/UsbPresence:
// the scanners plugged in by USB, whether this user may open them, which
// drivers are installed); "korvi-scan-probe all" lists every device, those of
// the network too. Exit status 0 with the listing on standard output; any
// other status is a failed search.
#include "scan/WriteAll.h"
#include "scan/DeviceCatalog.h"
#include "scan/UsbPresence.h"

#include <sane/sane.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

// A test that plays a computer's USB devices preloads a library defining
// this: the root of a made tree of sysfs, device nodes and SANE's files.
// Nothing the program ships defines it, and nothing the parent passes can
// change it.
extern "C" __attribute__((weak)) const char* korvi_test_presence_root();

namespace {

PresenceSources presenceSources()
{
    PresenceSources sources;
    // Where SANE's dll looks for backends: LD_LIBRARY_PATH's folders, then its own.
    if (const char* paths = std::getenv("LD_LIBRARY_PATH")) {
        std::string_view rest(paths);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            if (colon != 0)
                sources.backendDirs.emplace_back(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    sources.backendDirs.emplace_back(KORVI_SANE_BACKEND_DIR);
    if (korvi_test_presence_root && korvi_test_presence_root())
        return sources.under(korvi_test_presence_root());
    return sources;
}

}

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
    if (localOnly)
        listing += encodePresenceLines(findLocalPresence(presenceSources()));
    writeAllTo(STDOUT_FILENO, listing);
    // Some backends hang in their shutdown; the listing is out, so leave at once.
    ::_exit(0);
}
