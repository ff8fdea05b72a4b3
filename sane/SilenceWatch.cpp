#include "sane/SilenceWatch.h"

#include <algorithm>

// A test that plays a silent device preloads a library defining this, so as
// not to wait a minute per case. Nothing the program ships defines it, and
// nothing the parent passes can change it.
extern "C" __attribute__((weak)) int korvi_test_silence_seconds();

namespace sane {

namespace {
long long nowTicks()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}
}

SilenceWatch::SilenceWatch(QObject* parent) : QObject(parent)
{
    // Coarse on purpose: the line tells of a minute, and a timer that wakes
    // rarely costs the running scan nothing.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(silenceLimit());
    timer_.setInterval(std::clamp(limit / 10, std::chrono::milliseconds(100), std::chrono::milliseconds(1000)));
    connect(&timer_, &QTimer::timeout, this, &SilenceWatch::check);
}

std::chrono::seconds SilenceWatch::silenceLimit()
{
    if (korvi_test_silence_seconds)
        return std::chrono::seconds(std::max(1, korvi_test_silence_seconds()));
    return std::chrono::seconds(60);
}

void SilenceWatch::watch(int job)
{
    job_ = job;
    told_ = false;
    warmUpTold_ = false;
    dataCame_.store(false, std::memory_order_relaxed);
    started();
    timer_.start();
}

void SilenceWatch::stop(int job)
{
    if (job != job_)
        return;
    job_ = 0;
    timer_.stop();
}

void SilenceWatch::started()
{
    lastHeardTicks_.store(nowTicks(), std::memory_order_relaxed);
}

void SilenceWatch::heard()
{
    dataCame_.store(true, std::memory_order_relaxed);
    started();
}

void SilenceWatch::check()
{
    const auto quiet = std::chrono::steady_clock::duration(nowTicks() - lastHeardTicks_.load(std::memory_order_relaxed));
    if (!dataCame_.load(std::memory_order_relaxed)) {
        if (quiet >= warmUpAfter && !warmUpTold_ && job_) {
            warmUpTold_ = true;
            emit warmingUp(job_);
        }
        return;
    }
    const bool tooLong = quiet >= silenceLimit();
    if (tooLong && !told_ && job_) {
        told_ = true;
        emit silent(job_, static_cast<int>(silenceLimit().count()));
    } else if (!tooLong) {
        told_ = false;
    }
}

}
