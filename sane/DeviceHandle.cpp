#include "sane/DeviceHandle.h"

#include "sane/NetworkLink.h"

namespace sane {

void DeviceHandle::initialise()
{
    blockBrokenPipeSignal();
    SANE_Int version = 0;
    initialised_ = sane_init(&version, authorize_) == SANE_STATUS_GOOD;
}

SANE_Status DeviceHandle::open(const std::string& name, const std::function<bool()>& mayRestart)
{
    close();
    name_ = name;
    if (!initialised_)
        initialise();
    SANE_Handle handle = nullptr;
    clearStackForNetworkReply();
    SANE_Status status = initialised_ ? sane_open(name.c_str(), &handle) : SANE_STATUS_IO_ERROR;
    if (status != SANE_STATUS_GOOD && status != SANE_STATUS_ACCESS_DENIED && mayRestart()) {
        // Backends learn of their devices when they start: one plugged in
        // since then is found by starting the library afresh, which is safe
        // now that nothing is open.
        if (initialised_) {
            // Ending the library closes what it still holds, an abandoned
            // network handle included: that close waits for a reply too.
            clearStackForNetworkReply();
            sane_exit();
        }
        initialise();
        handle = nullptr;
        clearStackForNetworkReply();
        status = initialised_ ? sane_open(name.c_str(), &handle) : SANE_STATUS_IO_ERROR;
    }
    std::lock_guard lock(mutex_);
    handle_ = status == SANE_STATUS_GOOD ? handle : nullptr;
    return status;
}

bool DeviceHandle::linkGone() const
{
    return networkLinkIsGone(name_);
}

bool DeviceHandle::answers()
{
    if (handle_ && linkGone()) {
        // Closing it would crash in the library as surely as using it.
        std::lock_guard lock(mutex_);
        abandonedHandles_.push_back(handle_);
        handle_ = nullptr;
    }
    return handle_ != nullptr;
}

void DeviceHandle::close()
{
    if (!answers())
        return;
    std::lock_guard lock(mutex_);
    clearStackForNetworkReply();
    sane_close(handle_);
    handle_ = nullptr;
}

}
