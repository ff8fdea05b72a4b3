#pragma once
// How long a test waits, at most, for what must come. A test orders itself
// against real work by a held process, a pipe, a signal or a state it polls
// for; the limits here are only the safety net that turns a hang into a
// failure. They are generous, and longer by KORVI_TEST_TIME_SCALE where a run
// is slow on purpose (the sanitizers) or the machine is busy.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>

namespace test_time {

using namespace std::chrono_literals;

inline double scale()
{
    const char* scale = std::getenv("KORVI_TEST_TIME_SCALE");
    return scale ? std::max(1.0, std::atof(scale)) : 1.0;
}

inline std::chrono::milliseconds scaled(std::chrono::milliseconds limit)
{
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(limit.count()) * scale()));
}

// Polls until condition() holds or the scaled limit has passed; the last
// answer of condition() is the verdict. `between` runs after each false
// answer (an event loop's turn, say) and must take about a few milliseconds.
template <typename Condition, typename Between>
bool eventually(Condition condition, std::chrono::milliseconds limit, Between between)
{
    const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        between();
    }
    return true;
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 30s)
{
    return eventually(condition, limit, [] { std::this_thread::sleep_for(2ms); });
}

// A process's state as /proc shows it: 'T' stopped by a signal, 'Z' ended
// and not yet reaped, 'R' or 'S' running or waiting; '\0' when there is no
// such process.
inline char processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold spaces and parentheses; the state follows the last ')'.
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '\0' : line[close + 2];
}

}  // namespace test_time
