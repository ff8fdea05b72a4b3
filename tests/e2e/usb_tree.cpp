// Preloaded into the program by the end-to-end tests: a computer whose USB
// devices, device nodes and SANE files are the made tree at KORVI_USB_TREE,
// used by someone outside every group, as a person is before they join the
// scanner group. The tests may run as root, whom no file's mode stops, so
// within the tree the permission check answers by the mode's bits for
// others alone. The device search inherits the preload from the window.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

extern "C" const char* korvi_test_presence_root()
{
    return std::getenv("KORVI_USB_TREE");
}

extern "C" int access(const char* path, int mode)
{
    static const auto next = reinterpret_cast<int (*)(const char*, int)>(::dlsym(RTLD_NEXT, "access"));
    const char* root = korvi_test_presence_root();
    if (!root || !*root || std::strncmp(path, root, std::strlen(root)) != 0)
        return next(path, mode);
    struct stat status {};
    if (::stat(path, &status) != 0)
        return -1;
    const bool allowed = ((mode & R_OK) == 0 || (status.st_mode & S_IROTH)) &&
                         ((mode & W_OK) == 0 || (status.st_mode & S_IWOTH)) &&
                         ((mode & X_OK) == 0 || (status.st_mode & S_IXOTH));
    if (allowed)
        return 0;
    errno = EACCES;
    return -1;
}
