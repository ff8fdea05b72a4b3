#pragma once
#include <functional>
#include <memory>
#include <sys/types.h>

class QObject;

// Ends the program when the process that started it is gone. The kernel
// keeps the parent's exit for us from the moment the watch is armed; it is
// delivered on the main thread once the event loop runs.
class ParentWatch {
public:
    explicit ParentWatch(std::function<void()> handler);
    ParentWatch(const ParentWatch&) = delete;
    ParentWatch& operator=(const ParentWatch&) = delete;
    ~ParentWatch();

    // Reads the parent's id and starts watching it.
    void arm();
    // Whether the parent is already gone: adopted by process 1, or by a
    // subreaper that is not the process the watch was armed on.
    bool parentIsGone() const;
    // Needs the application object; the exit event arrives from then on.
    void deliverOnMainThread();

private:
    std::function<void()> handler_;
    pid_t armedParent_ = 0;
    int pidfd_ = -1;
    std::unique_ptr<QObject> notifier_;
};
