#include "pages/HelperClient.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

int remainingMs(HelperClock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HelperClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

bool setsName(const std::string& setting, const char* variable)
{
    const std::size_t equals = setting.find('=');
    return equals != std::string::npos && std::strncmp(variable, setting.c_str(), equals + 1) == 0;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& settings)
{
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::none_of(settings.begin(), settings.end(),
                         [entry](const std::string& setting) { return setsName(setting, *entry); }))
            variables.emplace_back(*entry);
    variables.insert(variables.end(), settings.begin(), settings.end());
    return variables;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& string : strings)
        pointers.push_back(string.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts path with input and output as its standard input and output; the
// process id, or an errno value.
int spawnProcess(const std::string& path, const HelperLaunch& launch, int input, int output, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (launch.discardErrors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Not every file of the window's is opened close-on-exec (libraries' are not ours).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A reader thread holds signals back, and the window ignores SIGPIPE.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> arguments = {path};
    arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> variables = environmentWith(launch.environment);
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(variables);
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

void closeDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

std::string helperBeside(const char* name)
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return (program.parent_path() / KORVI_HELPERS_FROM_PROGRAM / name).lexically_normal().string();
}

ssize_t readOnto(int fd, std::vector<std::uint8_t>& out, std::size_t most)
{
    const std::size_t chunk = std::min<std::size_t>(most, 1 << 20);
    const std::size_t offset = out.size();
    out.resize(offset + chunk);
    const ssize_t got = ::read(fd, out.data() + offset, chunk);
    out.resize(offset + (got > 0 ? static_cast<std::size_t>(got) : 0));
    return got;
}

HelperClient::HelperClient(std::string helperPath, HelperNames names)
    : helperPath_(std::move(helperPath)), names_(std::move(names))
{
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
    }
}

HelperClient::~HelperClient()
{
    stopProcess();
    closeDescriptor(wakeRead_);
    closeDescriptor(wakeWrite_);
}

void HelperClient::cancel()
{
    const char byte = 1;
    // A full pipe already holds a cancel.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
}

void HelperClient::forgetCancel()
{
    char drained[64];
    while (::read(wakeRead_, drained, sizeof drained) > 0) {
    }
}

bool HelperClient::spawn(const HelperLaunch& launch, std::string& error)
{
    const bool ownInput = launch.input < 0;
    int input[2] = {launch.input, -1};
    int output[2];
    if (ownInput && ::pipe2(input, O_CLOEXEC) != 0) {
        error = "no pipe for " + names_.helper + ": " + std::strerror(errno);
        return false;
    }
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error = "no pipe for " + names_.helper + ": " + std::strerror(errno);
        if (ownInput) {
            ::close(input[0]);
            ::close(input[1]);
        }
        return false;
    }
    pid_t pid = -1;
    const int spawned = spawnProcess(helperPath_, launch, input[0], output[1], pid);
    if (ownInput)
        ::close(input[0]);
    ::close(output[1]);
    if (spawned != 0) {
        closeDescriptor(input[1]);
        ::close(output[0]);
        error = names_.helper + " " + helperPath_ + " could not be started: " + std::strerror(spawned);
        return false;
    }
    pid_ = pid;
    toHelper_ = input[1];
    fromHelper_ = output[0];
    // Only our ends wait with a deadline; the helper's stay blocking.
    if (toHelper_ >= 0)
        setNonBlocking(toHelper_);
    setNonBlocking(fromHelper_);
    if (launch.watchExit) {
        // Our child, not yet reaped: its id cannot have been taken by another.
        // Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.
        exited_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (exited_ < 0) {
            error = names_.helper + " cannot be watched: " + std::strerror(errno);
            stopProcess();
            return false;
        }
    }
    return true;
}

void HelperClient::stopProcess()
{
    closeDescriptor(toHelper_);
    closeDescriptor(fromHelper_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reapProcess();
    }
    closeDescriptor(exited_);
}

int HelperClient::reapProcess()
{
    int status = 0;
    // Never -1: that would reap any child of the window's.
    while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

void HelperClient::reapIfEnded()
{
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        stopProcess();
    }
}

std::string HelperClient::howItEnded(int status) const
{
    const std::string& helper = names_.helper;
    if (WIFSIGNALED(status))
        return helper + " was killed by signal " + std::to_string(WTERMSIG(status)) + " ("
            + strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status))
        return helper + " exited with status " + std::to_string(WEXITSTATUS(status));
    return helper + " ended oddly";
}

HelperClient::Wait HelperClient::waitFor(int fd, short events, HelperClock::time_point deadline,
                                         std::chrono::milliseconds limit, std::string& error)
{
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wakeRead_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            error = "waiting for " + names_.helper + " failed: " + std::strerror(errno);
            return Wait::Failed;
        }
        if (fds[1].revents & POLLIN) {
            forgetCancel();
            error = names_.work + " was cancelled";
            return Wait::Cancelled;
        }
        if (ready == 0) {
            error = names_.helper + " took longer than " + std::to_string(limit.count()) + " ms";
            return Wait::TimedOut;
        }
        return Wait::Ready;
    }
}
