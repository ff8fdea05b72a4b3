// Pages held still in the stand-in recognition helper (text_stand_in.cpp),
// so that a test sees several helpers busy at once and lets them go in the
// order it chooses, on any machine.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct HeldPage {
    pid_t helper = -1;
    int grey = -1;
};

class HeldPages {
public:
    HeldPages()
    {
        std::string pattern = ::testing::TempDir() + "held-XXXXXX";
        folder_ = ::mkdtemp(pattern.data());
        const std::string held = folder_ / "held";
        ::mkfifo(held.c_str(), 0600);
        // Open for the whole test, so that a stand-in's line never waits for a reader.
        heldFd_ = ::open(held.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        keepOpen_ = ::open(held.c_str(), O_WRONLY | O_CLOEXEC);
        ::setenv("KORVI_STAND_IN_HOLD", folder_.c_str(), 1);
    }
    ~HeldPages()
    {
        ::unsetenv("KORVI_STAND_IN_HOLD");
        ::close(heldFd_);
        ::close(keepOpen_);
        std::filesystem::remove_all(folder_);
    }
    HeldPages(const HeldPages&) = delete;
    HeldPages& operator=(const HeldPages&) = delete;

    // A page of this grey will be held by whichever helper reads it.
    void hold(int grey) { ::mkfifo(release(grey).c_str(), 0600); }

    // The next page a helper holds; grey -1 when none came in time.
    HeldPage next(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                HeldPage page;
                page.helper = std::atoi(buffer_.c_str());
                page.grey = std::atoi(buffer_.c_str() + buffer_.find(' ') + 1);
                buffer_.erase(0, end + 1);
                return page;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                      std::chrono::steady_clock::now());
            pollfd fd = {heldFd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) == 0)
                return {};
            char bytes[256];
            const ssize_t got = ::read(heldFd_, bytes, sizeof bytes);
            if (got > 0)
                buffer_.append(bytes, static_cast<std::size_t>(got));
        }
    }

    // Lets the helper holding that page answer it, or die on it ("k").
    void let(int grey, char how = 'r')
    {
        const int fd = ::open(release(grey).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << "no helper holds the page of grey " << grey;
        ASSERT_EQ(::write(fd, &how, 1), 1);
        ::close(fd);
    }

    static bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

private:
    std::string release(int grey) const { return folder_ / ("release-" + std::to_string(grey)); }

    std::filesystem::path folder_;
    int heldFd_ = -1;
    int keepOpen_ = -1;
    std::string buffer_;
};
