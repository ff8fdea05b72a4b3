#include "pages/UnnamedFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int openUnnamedTemporaryFile()
{
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // Some file systems cannot make a file without a name: one unlinked at once.
    std::string name = std::string(folder) + "/korvi-scan-page-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}
