#pragma once
#include <functional>
#include <memory>

class QObject;

// Ends the program when the session asks it to end (SIGTERM, SIGHUP,
// SIGINT) the way a closed window does. The handlers only note the request;
// it is delivered on the main thread, so it never cuts into a report being
// written, and a request that comes during start-up waits for the event loop.
class SignalWatch {
public:
    explicit SignalWatch(std::function<void()> handler);
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;
    ~SignalWatch();

    // Takes over the signals; as early as possible, so none of them can end
    // the process as a signal death.
    void arm();
    // Needs the application object; requests arrive from then on.
    void deliverOnMainThread();

private:
    std::function<void()> handler_;
    std::unique_ptr<QObject> notifier_;
};
