#pragma once

// What the scanner view is doing with its device, and which answers from the
// scanner thread still matter. Every request carries a job id; an answer
// whose id is not the current one of its kind was made stale by a later
// request and is dropped.
//
// The device and the work on it are apart on purpose: after another device is
// chosen, the scan of the old one runs on until the thread has stopped it, and
// the pages it finished until then are still files to report.
class DeviceJob {
public:
    enum class Device { None, Opening, Unusable, Ready };
    enum class Work { Idle, Scanning, Previewing };

    Device device() const { return device_; }
    Work work() const { return work_; }
    bool ready() const { return device_ == Device::Ready; }
    bool working() const { return work_ != Work::Idle; }
    bool canStartWork() const { return ready() && !working(); }
    int workJob() const { return workJob_; }

    // openJob 0: no device.
    void deviceChosen(int openJob);
    bool acceptOpened(int job);
    bool acceptOpenFailed(int job);

    void optionsRequested(int job);
    // Options may also come back from the running job, which re-reads them.
    bool acceptOptions(int job) const;
    bool acceptOptionFailure(int job) const;

    // False when the device is not ready or already busy: nothing changes.
    bool startWork(Work kind, int job);
    bool isScan(int job) const { return work_ == Work::Scanning && job == workJob_; }
    bool isPreview(int job) const { return work_ == Work::Previewing && job == workJob_; }
    bool finishWork(int job);

private:
    Device device_ = Device::None;
    Work work_ = Work::Idle;
    int openJob_ = 0;
    int optionJob_ = 0;
    int workJob_ = 0;
};
