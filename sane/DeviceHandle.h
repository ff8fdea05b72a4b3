#pragma once
#include <sane/sane.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sane {

// The one device open in the scanner library, used on the scanner thread
// only, save for the cancel the library allows from another thread, which
// holds handleMutex() so that the handle cannot be closed under it. The
// library itself starts when the first device is opened, since loading its
// backends at start-up would compete with putting the window up. A network
// device whose connection died is never closed or called again (see
// NetworkLink): its handle is kept, not lost, so that the library's record
// of it stays ours, and the device can be chosen again.
class DeviceHandle {
public:
    explicit DeviceHandle(SANE_Auth_Callback authorize) : authorize_(authorize) {}

    // Closes the device open before, then opens this one; handle() is the
    // new one's when the status is good. A failed open that `mayRestart`
    // allows (not a refusal) is tried once more with the library started
    // afresh, which finds devices plugged in since it started.
    SANE_Status open(const std::string& name, const std::function<bool()>& mayRestart);
    void close();
    // False when no device is open, or the open one can no longer be spoken to.
    bool answers();
    // The open device's network connection is gone.
    bool linkGone() const;
    SANE_Handle handle() const { return handle_; }
    std::mutex& handleMutex() { return mutex_; }

private:
    void initialise();

    SANE_Auth_Callback authorize_;
    bool initialised_ = false;
    std::mutex mutex_;
    SANE_Handle handle_ = nullptr;
    std::string name_;
    std::vector<SANE_Handle> abandonedHandles_;
};

}
