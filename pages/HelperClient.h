#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// What every client of one of the window's helper programs (the recognition
// helper, the layering helper) has in common: the helper's process, the pipes
// to it, and a way for another thread to end a wait on it. A helper is found
// beside the running program, never on the search path. It starts with exactly
// the standard input and output it is given and none of the window's other
// files open (a scan being written stays the window's alone), with no signal
// held back and the usual ones at their defaults, whatever the calling thread
// blocks or ignores. It is stopped with SIGKILL and reaped at once, and
// whatever the client does, no helper outlives it and no zombie is left. Each
// helper sets its parent-death signal itself, which the kernel ties to the
// thread that started it, so that thread must outlive the helper.
//
// A cancel ends a wait without a signal; one that comes while nothing waits is
// held for the next wait. Plain POSIX, no Qt. What is said over the pipes is
// each client's own.

using HelperClock = std::chrono::steady_clock;

// The helper called name beside the running program, as it is installed and
// built; empty when the running program cannot be found, so that nothing of
// that name is started from wherever the window happens to be.
std::string helperBeside(const char* name);

// Reads at most `most` bytes, and at most 1 MiB, onto the end of out, which
// grows with what arrives rather than with what a helper promised; returns as
// read(2) does.
ssize_t readOnto(int fd, std::vector<std::uint8_t>& out, std::size_t most);

// How a client's messages name its helper and the helper's work.
struct HelperNames {
    std::string helper;  // "the layering helper"
    std::string work;    // "layering"
};

struct HelperLaunch {
    std::vector<std::string> arguments;  // after the program's own name
    // Its standard input: a pipe from toHelper() when -1, else this, which
    // stays the caller's to close.
    int input = -1;
    bool discardErrors = false;  // its standard error to /dev/null, else the window's
    // "NAME=value" settings that take the place of the window's own.
    std::vector<std::string> environment;
    // A pidfd in exited(), readable once the helper has exited.
    bool watchExit = false;
};

class HelperClient {
public:
    HelperClient(const HelperClient&) = delete;
    HelperClient& operator=(const HelperClient&) = delete;

    // Ends the running call (or, if none runs, the next one) with Cancelled;
    // safe from any thread. A call that ends by it takes the cancel away; one
    // that came too late for its call stays for the next, unless forgotten.
    void cancel();
    // Drops a cancel that came after the call it was meant for had ended.
    void forgetCancel();
    // The running helper's process id, -1 when none runs; for tests.
    pid_t helperProcess() const { return pid_; }

protected:
    HelperClient(std::string helperPath, HelperNames names);
    ~HelperClient();

    bool running() const { return pid_ > 0; }
    bool cancellable() const { return wakeRead_ >= 0; }
    // Our ends, non-blocking; -1 when the helper has none or none runs.
    int toHelper() const { return toHelper_; }
    int fromHelper() const { return fromHelper_; }
    int exited() const { return exited_; }

    // False, with error saying why, when the helper could not be started.
    bool spawn(const HelperLaunch& launch, std::string& error);
    // Kills the helper, if one runs, reaps it and closes our ends.
    void stopProcess();
    // Waits for the helper to end, reaps it and gives its wait status; our
    // ends stay open until stopProcess().
    int reapProcess();
    // Reaps a helper that has ended by itself, and closes our ends.
    void reapIfEnded();
    // A wait status in words, for logs and tests.
    std::string howItEnded(int status) const;

    enum class Wait { Ready, Cancelled, TimedOut, Failed };
    // Waits until fd has one of events (or is closed), the deadline passes or
    // a cancel comes, which the wait takes away. All but Ready say so in
    // error; limit is only for the words.
    Wait waitFor(int fd, short events, HelperClock::time_point deadline, std::chrono::milliseconds limit,
                 std::string& error);
    // Both clients' failures name the outcomes of a wait alike; a wait that
    // failed has lost the helper.
    template <typename Failure>
    static Failure failureOf(Wait wait)
    {
        // In the order of Wait.
        constexpr Failure failures[] = {Failure::None, Failure::Cancelled, Failure::TimedOut, Failure::Crashed};
        return failures[static_cast<int>(wait)];
    }

private:
    std::string helperPath_;
    HelperNames names_;
    std::atomic<pid_t> pid_ = -1;  // read by helperProcess() from any thread
    int toHelper_ = -1;
    int fromHelper_ = -1;
    int exited_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};
