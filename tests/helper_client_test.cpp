// What any helper finds as it starts (signals, environment, descriptors), and
// how a client's waits end, with shell scripts for helpers.
#include "pages/HelperClient.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class ShellHelper : public HelperClient {
public:
    ShellHelper() : HelperClient("/bin/sh", {"the shell helper", "shelling"}) {}
    using HelperClient::exited;
    using HelperClient::fromHelper;
    using HelperClient::reapIfEnded;
    using HelperClient::stopProcess;
    using HelperClient::Wait;
    using HelperClient::waitFor;

    bool start(const std::string& script, HelperLaunch launch = {})
    {
        launch.arguments = {"-c", script};
        return spawn(launch, error);
    }

    Wait waitFor(int fd, HelperClock::time_point deadline) { return waitFor(fd, POLLIN, deadline, 0ms, error); }

    // Everything the helper writes, up to its end.
    std::string output()
    {
        std::vector<std::uint8_t> bytes;
        const auto deadline = HelperClock::now() + test_time::scaled(30s);
        for (;;) {
            if (waitFor(fromHelper(), deadline) != Wait::Ready)
                return "no end: " + error;
            const ssize_t got = readOnto(fromHelper(), bytes, 4096);
            if (got == 0)
                return std::string(bytes.begin(), bytes.end());
            if (got < 0 && errno != EINTR && errno != EAGAIN)
                return "unreadable";
        }
    }

    std::string error;
};

std::uint64_t statusMask(const std::string& status, const std::string& field)
{
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    ADD_FAILURE() << "no " << field << " in " << status;
    return ~std::uint64_t{0};
}

std::uint64_t bit(int signal)
{
    return std::uint64_t{1} << (signal - 1);
}

}  // namespace

TEST(HelperClient, TheHelperStartsWithPlainSignalsWhateverItsCallerHolds)
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&held, signal);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &held, &previousMask);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousPipe = {};
    struct sigaction previousHangUp = {};
    sigaction(SIGPIPE, &ignore, &previousPipe);
    sigaction(SIGHUP, &ignore, &previousHangUp);

    ShellHelper helper;
    const bool started = helper.start("exec cat /proc/self/status");
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    sigaction(SIGHUP, &previousHangUp, nullptr);
    ASSERT_TRUE(started) << helper.error;

    const std::string status = helper.output();
    EXPECT_EQ(statusMask(status, "SigBlk"), 0u) << status;
    const std::uint64_t ignored = statusMask(status, "SigIgn");
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        EXPECT_EQ(ignored & bit(signal), 0u) << strsignal(signal) << " is ignored in the helper";
}

TEST(HelperClient, SettingsTakeThePlaceOfTheWindowsOwnOfTheirNameAlone)
{
    ::setenv("KORVI_HC", "window", 1);
    ::setenv("KORVI_HC_LONGER", "kept", 1);
    ShellHelper helper;
    HelperLaunch launch;
    launch.environment = {"KORVI_HC=helper", "KORVI_HC_NEW=1"};
    const bool started = helper.start("env | grep '^KORVI_HC' | LC_ALL=C sort", launch);
    ::unsetenv("KORVI_HC");
    ::unsetenv("KORVI_HC_LONGER");
    ASSERT_TRUE(started) << helper.error;
    EXPECT_EQ(helper.output(), "KORVI_HC=helper\nKORVI_HC_LONGER=kept\nKORVI_HC_NEW=1\n");
}

TEST(HelperClient, TheHelperHoldsItsOwnDescriptorsAndNoneOfTheWindows)
{
    // A scan being written, opened as carelessly as it could be.
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const int scan = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    ASSERT_GE(scan, 3);
    const int page = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_EQ(::pwrite(page, "page", 4, 0), 4);
    char ownErrors[256] = {};
    ASSERT_GT(::readlink("/proc/self/fd/2", ownErrors, sizeof ownErrors - 1), 0);

    const std::string script = "cat; if [ -e /proc/$$/fd/" + std::to_string(scan)
        + " ]; then printf ' scan'; fi; printf ' %s' \"$(readlink /proc/$$/fd/2)\"";
    const std::pair<bool, std::string> cases[] = {{true, "/dev/null"}, {false, ownErrors}};
    for (const auto& [discardErrors, errors] : cases) {
        ASSERT_EQ(::lseek(page, 0, SEEK_SET), 0);
        ShellHelper helper;
        HelperLaunch launch;
        launch.input = page;
        launch.discardErrors = discardErrors;
        ASSERT_TRUE(helper.start(script, launch)) << helper.error;
        EXPECT_EQ(helper.output(), "page " + errors);
        EXPECT_NE(::fcntl(page, F_GETFD), -1) << "the caller's input is the caller's to close";
    }
    ::close(page);
    ::close(scan);
}

TEST(HelperClient, ACancelEndsTheWaitItCameForAndOneForgottenEndsNone)
{
    ShellHelper helper;
    ASSERT_TRUE(helper.start("exec sleep 600")) << helper.error;
    const auto far = HelperClock::now() + test_time::scaled(60s);

    // Whether it comes before the wait or during it, the wait ends Cancelled.
    std::thread canceller([&] { helper.cancel(); });
    EXPECT_EQ(helper.waitFor(helper.fromHelper(), far), ShellHelper::Wait::Cancelled);
    canceller.join();
    EXPECT_EQ(helper.error, "shelling was cancelled");
    // The wait took it away: the next wait runs to its deadline.
    EXPECT_EQ(helper.waitFor(helper.fromHelper(), HelperClock::now()), ShellHelper::Wait::TimedOut);

    helper.cancel();
    helper.cancel();
    helper.forgetCancel();
    EXPECT_EQ(helper.waitFor(helper.fromHelper(), HelperClock::now()), ShellHelper::Wait::TimedOut);

    const pid_t pid = helper.helperProcess();
    helper.reapIfEnded();
    EXPECT_EQ(helper.helperProcess(), pid) << "a helper still running is kept";
    helper.stopProcess();
    EXPECT_EQ(helper.helperProcess(), -1);
    EXPECT_EQ(helper.fromHelper(), -1);
    EXPECT_EQ(::kill(pid, 0), -1) << "stopped and reaped, not a zombie";
}

TEST(HelperClient, AHelperThatEndedByItselfIsReapedWithItsEndsClosed)
{
    ShellHelper helper;
    HelperLaunch launch;
    launch.watchExit = true;
    ASSERT_TRUE(helper.start("exit 3", launch)) << helper.error;
    const pid_t pid = helper.helperProcess();
    ASSERT_EQ(helper.waitFor(helper.exited(), HelperClock::now() + test_time::scaled(30s)), ShellHelper::Wait::Ready);
    helper.reapIfEnded();
    EXPECT_EQ(helper.helperProcess(), -1);
    EXPECT_EQ(helper.fromHelper(), -1);
    EXPECT_EQ(helper.exited(), -1);
    EXPECT_EQ(::kill(pid, 0), -1) << "reaped, not a zombie";
}

TEST(HelperClient, AHelperThatIsMissingSaysWhichAndStartsNothing)
{
    class Missing : public HelperClient {
    public:
        Missing() : HelperClient("/nonexistent/korvi-helper", {"the missing helper", "nothing"}) {}
        bool start(std::string& error) { return spawn({}, error); }
    } missing;
    std::string error;
    EXPECT_FALSE(missing.start(error));
    EXPECT_EQ(error.rfind("the missing helper /nonexistent/korvi-helper could not be started: ", 0), 0u) << error;
    EXPECT_EQ(missing.helperProcess(), -1);
}
