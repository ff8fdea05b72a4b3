#pragma once
#include <sane/sane.h>

#include <chrono>
#include <thread>

// Backends whose reader thread sane_cancel stops asynchronously can leave the
// allocator locked for good when the stop lands in the thread's first moments,
// inside malloc. A failure or a cancel that comes that early waits for the
// reader to get going (generously: a loaded machine or a checked build is
// slow to start a thread); it costs nothing on the normal path. Since the
// program keeps such threads' cancellation deferred (app/DeferredCancel.cpp)
// this wait is a second guard, kept for backends that stop their readers
// by other means.
class DeviceStop {
public:
    static constexpr std::chrono::milliseconds settleTime{300};

    void started() { startedAt_ = std::chrono::steady_clock::now(); }
    void cancel(SANE_Handle handle) const
    {
        std::this_thread::sleep_until(startedAt_ + settleTime);
        sane_cancel(handle);
    }

private:
    std::chrono::steady_clock::time_point startedAt_{};
};
