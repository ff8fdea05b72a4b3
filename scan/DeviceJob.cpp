/*
 * Tracks the device and its work as two small state machines, where an answer changes state only
 * if its job id matches the one stored for it.
 */
#include "scan/DeviceJob.h"

void DeviceJob::deviceChosen(int openJob)
{
    openJob_ = openJob;
    // Forgets the previous device's option request; the work fields stay, so a running job can
    // still finish.
    optionJob_ = 0;
    device_ = openJob ? Device::Opening : Device::None;
}

bool DeviceJob::acceptOpened(int job)
{
    if (device_ != Device::Opening || job != openJob_)
        return false;
    device_ = Device::Ready;
    return true;
}

bool DeviceJob::acceptOpenFailed(int job)
{
    if (device_ != Device::Opening || job != openJob_)
        return false;
    device_ = Device::Unusable;
    return true;
}

void DeviceJob::optionsRequested(int job)
{
    optionJob_ = job;
}

bool DeviceJob::acceptOptions(int job) const
{
    // Zero means no job in both stored ids, so it must not match.
    return ready() && job != 0 && (job == optionJob_ || job == workJob_);
}

bool DeviceJob::acceptOptionFailure(int job) const
{
    return ready() && job != 0 && job == optionJob_;
}

bool DeviceJob::startWork(Work kind, int job)
{
    if (!canStartWork() || kind == Work::Idle || job == 0)
        return false;
    work_ = kind;
    workJob_ = job;
    return true;
}

bool DeviceJob::finishWork(int job)
{
    if (!working() || job != workJob_)
        return false;
    work_ = Work::Idle;
    workJob_ = 0;
    return true;
}
