#include "pages/layers/LayerHelper.h"

#include "pages/layers/LayeringProtocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace lp = layering_protocol;
using Clock = std::chrono::steady_clock;

namespace {

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Empty when the helper would take the page, else why not: it checks the same
// and would only exit with its usage line.
std::string pageProblem(const PageForLayers& page)
{
    if (page.fd < 0)
        return "the page has no file";
    if (page.width < 1 || page.width > 32768 || page.height < 1 || page.height > 32768
        || std::uint64_t(page.width) * std::uint64_t(page.height) > (std::uint64_t{1} << 28))
        return "the page is " + std::to_string(page.width) + " × " + std::to_string(page.height) + " pixels";
    if (page.channels != 1 && page.channels != 3)
        return "the page has " + std::to_string(page.channels) + " channels";
    if (page.bytesPerRow < std::size_t(page.width) * std::size_t(page.channels)
        || page.bytesPerRow > std::size_t{UINT32_MAX})
        return "the page's rows are " + std::to_string(page.bytesPerRow) + " bytes";
    if (!(page.dpi >= 0.5 && page.dpi < 10000.5))
        return "the page's resolution is " + std::to_string(page.dpi) + " dpi";
    if (page.jpegQuality < 1 || page.jpegQuality > 100)
        return "the JPEG quality is " + std::to_string(page.jpegQuality);
    return {};
}

std::string howItEnded(int status)
{
    if (WIFSIGNALED(status))
        return "the layering helper was killed by signal " + std::to_string(WTERMSIG(status)) + " ("
            + strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status))
        return "the layering helper exited with status " + std::to_string(WEXITSTATUS(status));
    return "the layering helper ended oddly";
}

}  // namespace

std::string LayerHelper::defaultHelperPath()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};  // nothing to start, rather than a program of that name wherever we are
    return (program.parent_path() / KORVI_HELPERS_FROM_PROGRAM / "korvi-scan-layers").lexically_normal().string();
}

LayerHelper::LayerHelper(std::string helperPath) : helperPath_(std::move(helperPath))
{
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
    }
}

LayerHelper::~LayerHelper()
{
    stop();
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
}

void LayerHelper::cancel()
{
    const char byte = 1;
    // A full pipe already holds a cancel.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
}

void LayerHelper::forgetCancel()
{
    char drained[64];
    while (::read(wakeRead_, drained, sizeof drained) > 0) {
    }
}

void LayerHelper::stop()
{
    closeFd(fromHelper_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    closeFd(exited_);
    pid_ = -1;
}

LayeringResult LayerHelper::failed(LayeringFailure failure, std::string error)
{
    stop();
    LayeringResult result;
    result.failure = failure;
    result.error = std::move(error);
    return result;
}

bool LayerHelper::start(const PageForLayers& page)
{
    stop();
    startError_ = pageProblem(page);
    if (!startError_.empty()) {
        startError_ = "the page cannot be layered: " + startError_;
        return false;
    }
    if (wakeRead_ < 0) {
        startError_ = "no pipe to wake the layering client";
        return false;
    }
    // A description of its own, so that nothing the helper does to its
    // standard input moves the caller's offset.
    const std::string ownPath = "/proc/self/fd/" + std::to_string(page.fd);
    const int input = ::open(ownPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        startError_ = "the page's file cannot be opened again for the helper: " + std::string(std::strerror(errno));
        return false;
    }
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        startError_ = std::string("no pipe for the layering helper: ") + std::strerror(errno);
        ::close(input);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // The window's files (a scan being written above all) stay the window's.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The calling thread may hold signals back; the helper starts plain.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> arguments = {helperPath_,
                                          std::to_string(page.width),
                                          std::to_string(page.height),
                                          std::to_string(page.channels),
                                          std::to_string(page.bytesPerRow),
                                          std::to_string(std::lround(page.dpi)),
                                          std::to_string(page.jpegQuality)};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, helperPath_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        startError_ = "the layering helper " + helperPath_ + " could not be started: " + std::strerror(spawned);
        return false;
    }
    pid_ = pid;
    fromHelper_ = output[0];
    ::fcntl(fromHelper_, F_SETFL, ::fcntl(fromHelper_, F_GETFL) | O_NONBLOCK);
    // Our child, not yet reaped: its id cannot have been taken by another.
    // Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.
    exited_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (exited_ < 0) {
        startError_ = std::string("the layering helper cannot be watched: ") + std::strerror(errno);
        stop();
        return false;
    }
    return true;
}

LayeringResult LayerHelper::finish()
{
    if (pid_ < 0)
        return failed(LayeringFailure::NotStarted,
                      startError_.empty() ? "the layering helper was not started" : startError_);
    const Clock::time_point deadline = Clock::now() + limit_;

    // Waits until fd is readable (or closed), the deadline passes or a cancel comes.
    const auto wait = [&](int fd, std::string& error) -> LayeringFailure {
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            const int ready = ::poll(fds, 2, remainingMs(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                error = std::string("waiting for the layering helper failed: ") + std::strerror(errno);
                return LayeringFailure::Crashed;
            }
            if (fds[1].revents & POLLIN) {
                forgetCancel();
                error = "layering was cancelled";
                return LayeringFailure::Cancelled;
            }
            if (ready == 0) {
                error = "the layering helper took longer than " + std::to_string(limit_.count()) + " ms";
                return LayeringFailure::TimedOut;
            }
            return LayeringFailure::None;
        }
    };

    // Reads up to `size` more bytes onto `out`, growing it with what arrives
    // rather than with what the helper promised; stops early at the end of
    // the helper's output.
    bool ended = false;
    const auto receive = [&](std::vector<std::uint8_t>& out, std::size_t size, std::string& error) {
        std::size_t done = 0;
        while (done < size && !ended) {
            if (const LayeringFailure failure = wait(fromHelper_, error); failure != LayeringFailure::None)
                return failure;
            const std::size_t chunk = std::min<std::size_t>(size - done, 1 << 20);
            const std::size_t offset = out.size();
            out.resize(offset + chunk);
            const ssize_t got = ::read(fromHelper_, out.data() + offset, chunk);
            out.resize(offset + (got > 0 ? static_cast<std::size_t>(got) : 0));
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got < 0) {
                error = std::string("reading the layering helper's answer failed: ") + std::strerror(errno);
                return LayeringFailure::Crashed;
            }
            if (got == 0)
                ended = true;
            done += static_cast<std::size_t>(got);
        }
        return LayeringFailure::None;
    };

    std::string error;
    std::vector<std::uint8_t> answer;
    if (const LayeringFailure failure = receive(answer, lp::answerHeaderSize, error); failure != LayeringFailure::None)
        return failed(failure, error);
    std::optional<std::size_t> length;
    if (answer.size() == lp::answerHeaderSize) {
        length = lp::decodeAnswerHeader(answer.data(), error);
        if (!length)
            return failed(LayeringFailure::Garbage, error);
        // One byte past the promise is enough to know the answer is garbage.
        if (const LayeringFailure failure = receive(answer, *length + 1, error); failure != LayeringFailure::None)
            return failed(failure, error);
    }

    // A helper that died half-way is Crashed rather than Garbage, so its exit
    // is waited for before its answer is judged; one that runs on past its
    // output is waited for as long as the time limit allows.
    if (ended) {
        if (const LayeringFailure failure = wait(exited_, error); failure != LayeringFailure::None)
            return failed(failure, error);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return failed(LayeringFailure::Crashed, howItEnded(status));
    }
    if (!length)
        return failed(LayeringFailure::Garbage, "the layering helper ended without a whole answer");
    if (answer.size() != lp::answerHeaderSize + *length)
        return failed(LayeringFailure::Garbage,
                      answer.size() < lp::answerHeaderSize + *length
                          ? "the layering helper's answer is shorter than it says"
                          : "the layering helper wrote more than its answer");

    lp::DecodedAnswer decoded = lp::decodeAnswerPayload(answer.data() + lp::answerHeaderSize, *length);
    stop();
    LayeringResult result;
    if (decoded.refused) {
        result.failure = LayeringFailure::Refused;
        result.error = "the layering helper could not split the page: " + decoded.reason;
    } else if (!decoded.drawing) {
        result.failure = LayeringFailure::Garbage;
        result.error = std::move(decoded.reason);
    } else {
        result.drawing = std::move(decoded.drawing);
    }
    return result;
}
