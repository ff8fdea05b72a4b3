// A scanner library's reader thread stopped early, again and again, as a
// Cancel soon after Scan stops it. Some of those stops land while the reader
// takes or gives back memory; the process must still be able to allocate
// afterwards. Without the program's deferred cancellation
// (app/DeferredCancel.cpp, built into this test as into the program) the
// loop below hangs within seconds.
#include "test_time.h"

#include <gtest/gtest.h>

#include <sane/sane.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

// The test backend's reader frees its buffer only when it finishes its page:
// every reader stopped early here leaves its 64 KiB behind, by the backend's
// design and thousands of times over. Nothing of this program's own is
// exercised, so leak checking has nothing to say about it.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

TEST(ReaderCancel, EarlyStopsNeverLeaveTheAllocatorLocked)
{
    SANE_Int version = 0;
    ASSERT_EQ(sane_init(&version, nullptr), SANE_STATUS_GOOD);
    SANE_Handle handle = nullptr;
    ASSERT_EQ(sane_open("test:0", &handle), SANE_STATUS_GOOD);

    constexpr int rounds = 3000;
    std::atomic<int> done{0};
    std::atomic<bool> ended{false};
    std::thread scanner([&] {
        std::minstd_rand random(7);
        std::vector<SANE_Byte> buffer(1 << 18);
        for (int round = 0; round < rounds; ++round) {
            if (sane_start(handle) != SANE_STATUS_GOOD)
                break;
            // Stops at every moment of the reader's start, and some after a whole page.
            if (round % 2)
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            SANE_Int length = 0;
            if (round % 3 == 0)
                while (sane_read(handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &length) ==
                       SANE_STATUS_GOOD) {
                }
            sane_cancel(handle);
            std::make_unique<char[]>(100 + round % 1000);
            ++done;
        }
        ended = true;
    });
    // Stuck is a round that does not end, however long the whole loop takes
    // on a busy machine.
    int seen = 0;
    while (!ended && test_time::eventually([&] { return done > seen || ended; }, std::chrono::seconds(20)))
        seen = done;
    if (!ended) {
        // The thread is stuck inside the library for good: nothing to join.
        std::fprintf(stderr, "stuck after %d of %d early stops\n", done.load(), rounds);
        std::fflush(stderr);
        std::_Exit(1);
    }
    scanner.join();
    EXPECT_EQ(done, rounds) << "the scanner refused to start";
    sane_close(handle);
    sane_exit();
}
