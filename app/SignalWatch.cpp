#include "app/SignalWatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

int requests[2] = {-1, -1};  // read end, write end
pid_t watchingProcess = 0;   // a child forked by a scanner library is not watched

using SigactionCall = int (*)(int, const struct sigaction*, struct sigaction*);

SigactionCall systemSigaction()
{
    static const auto call = reinterpret_cast<SigactionCall>(::dlsym(RTLD_NEXT, "sigaction"));
    return call;
}

bool isEndSignal(int signal)
{
    return signal == SIGTERM || signal == SIGHUP || signal == SIGINT;
}

bool isWatched(int signal)
{
    return watchingProcess != 0 && isEndSignal(signal) && ::getpid() == watchingProcess;
}

void noteRequest(int signal)
{
    const int savedErrno = errno;
    if (::getpid() != watchingProcess) {
        // A child forked by a scanner library, before it set its own action.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        systemSigaction()(signal, &byDefault, nullptr);
        ::raise(signal);
        errno = savedErrno;
        return;
    }
    const char byte = 1;
    // A full pipe already holds a request: nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(requests[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

// Scanner libraries set the default action for SIGTERM in the threads they
// start to read a page (a habit from when those were child processes), and
// unblock every signal there; a request to end would then kill the process
// with a signal instead of ending it with its status. Once the watch is armed
// the actions of these signals stay ours; everyone else is told the change
// was made. Defined here, the program's calls and its libraries' calls of
// sigaction() and signal() come through these.
extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* previous)
{
    if (action && isWatched(signal))
        return systemSigaction()(signal, nullptr, previous);
    return systemSigaction()(signal, action, previous);
}

extern "C" sighandler_t signal(int signal, sighandler_t handler)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    if (sigaction(signal, &action, &previous) != 0)
        return SIG_ERR;
    return previous.sa_handler;
}

SignalWatch::SignalWatch(std::function<void()> handler) : handler_(std::move(handler)) {}

SignalWatch::~SignalWatch() = default;

void SignalWatch::arm()
{
    if (requests[0] < 0 && ::pipe2(requests, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = noteRequest;
    sigemptyset(&action.sa_mask);
    // The scanner thread's reads and writes go on undisturbed.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        systemSigaction()(signal, &action, nullptr);
    watchingProcess = ::getpid();
}

void SignalWatch::deliverOnMainThread()
{
    if (requests[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(requests[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { handler_(); });
    notifier_.reset(notifier);
}
