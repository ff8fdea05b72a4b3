#pragma once
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>

namespace sane {

// Watches, from the main thread, a scan whose device may stop sending. The
// scanner thread cannot tell of that itself: it is the thread waiting inside
// the device's read. After silenceLimit() without a byte, silent() is
// emitted once; the scan goes on and stays cancellable (a lamp warming up or
// a feeder waiting for a sheet is slow, not dead, and only the person can
// tell). Once the device sends again, a later silence is told again.
// Before a scan's first data the device is not silent but getting ready
// (a lamp warming up for many seconds, a feeder taking the paper): after
// warmUpAfter without any, warmingUp() is emitted once instead, and the
// silence limit counts only from the first data on.
class SilenceWatch : public QObject {
    Q_OBJECT
public:
    explicit SilenceWatch(QObject* parent);

    // Main thread: the scan of this job was asked for, or has ended.
    void watch(int job);
    void stop(int job);
    // Any thread: the device accepted a page's start, which is no data.
    void started();
    // Any thread: the device sent something.
    void heard();

    static std::chrono::seconds silenceLimit();
    static constexpr std::chrono::seconds warmUpAfter{5};

signals:
    void silent(int job, int seconds);
    void warmingUp(int job);

private:
    void check();

    QTimer timer_;
    int job_ = 0;
    bool told_ = false;
    bool warmUpTold_ = false;
    std::atomic<bool> dataCame_{false};
    std::atomic<long long> lastHeardTicks_{0};
};

}
