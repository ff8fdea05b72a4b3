/*
 * Watches the parent process through a process descriptor, and falls back to comparing parent ids
 * where none could be opened. arm() records the id and the descriptor that the other two methods
 * work from, so it has to come first; deliverOnMainThread() then turns either source into calls of
 * the handler from the event loop.
 */
#include "app/ParentWatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

ParentWatch::ParentWatch(std::function<void()> handler) : handler_(std::move(handler)) {}

ParentWatch::~ParentWatch()
{
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

void ParentWatch::arm()
{
    armedParent_ = ::getppid();
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, armedParent_, 0));
}

bool ParentWatch::parentIsGone() const
{
    const pid_t parent = ::getppid();
    if (parent == 1 || parent != armedParent_)
        return true;
    if (pidfd_ >= 0) {
        // The descriptor becomes readable when the parent exits; a timeout of 0 makes this a look,
        // not a wait.
        pollfd exited{pidfd_, POLLIN, 0};
        return ::poll(&exited, 1, 0) > 0;
    }
    return false;
}

void ParentWatch::deliverOnMainThread()
{
    if (pidfd_ >= 0) {
        auto* notifier = new QSocketNotifier(pidfd_, QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { handler_(); });
        notifier_.reset(notifier);
        return;
    }
    // Kernels without process descriptors: look at the parent now and then.
    auto* timer = new QTimer;
    timer->setInterval(200);
    QObject::connect(timer, &QTimer::timeout, timer, [this] {
        if (parentIsGone())
            handler_();
    });
    timer->start();
    notifier_.reset(timer);
}
