#include "pages/TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum State : int { Free, Changing, Live, Removing };

struct Slot {
    std::atomic<int> state {Free};
    int fd = -1;
    char path[PATH_MAX] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "slots are read inside signal handlers");

// One scan writes one file at a time; the rest is room for tests and batches.
constexpr int kSlots = 16;
Slot slots[kSlots];
std::atomic<bool> ending {false};

int claimFreeSlot()
{
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (slots[i].state.compare_exchange_strong(expected, Changing))
            return i;
    }
    return temporaryFiles::untracked;
}

// A rename in progress takes a system call or two; a file system that hangs
// must not hold the end of the process.
bool waitWhileChanging(const Slot& slot)
{
    const timespec pause {0, 1000000};
    for (int tries = 0; tries < 200; ++tries) {
        if (slot.state.load() != Changing)
            return true;
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

void removeSlot(Slot& slot)
{
    // Closed before unlinked: some user-space file systems keep an unlinked
    // open file under another hidden name until it is closed.
    if (slot.fd >= 0) {
        // Over the writer's descriptor rather than closing it, so that its
        // number is never free for someone else's file meanwhile. A pipe's
        // reading end, not /dev/null: the writer's last calls (a write, an
        // fchmod of its file) then fail or touch nothing shared, where on
        // /dev/null a process with the rights would change the device's mode.
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            ::dup2(ends[0], slot.fd);
            ::close(ends[0]);
            ::close(ends[1]);
        }
    }
    ::unlink(slot.path);
}

}  // namespace

namespace temporaryFiles {

bool beginChange(int& slot)
{
    if (slot == untracked) {
        slot = claimFreeSlot();
        if (ending.load()) {
            if (slot != untracked)
                slots[slot].state.store(Free);
            slot = untracked;
            return false;
        }
        return true;
    }
    int expected = Live;
    if (!slots[slot].state.compare_exchange_strong(expected, Changing))
        return false;
    if (ending.load()) {
        slots[slot].state.store(Live);
        return false;
    }
    return true;
}

void settle(int& slot, const char* path, int fd)
{
    if (slot == untracked)
        return;
    Slot& entry = slots[slot];
    if (path == nullptr || std::strlen(path) >= sizeof entry.path) {
        entry.state.store(Free);
        slot = untracked;
        return;
    }
    std::strcpy(entry.path, path);
    entry.fd = fd;
    entry.state.store(Live);
}

}  // namespace temporaryFiles

void removeTemporaryFiles() noexcept
{
    const int savedErrno = errno;
    ending.store(true);
    for (Slot& slot : slots) {
        while (true) {
            int expected = Live;
            if (slot.state.compare_exchange_strong(expected, Removing)) {
                removeSlot(slot);
                break;
            }
            if (expected != Changing || !waitWhileChanging(slot))
                break;
        }
    }
    errno = savedErrno;
}
