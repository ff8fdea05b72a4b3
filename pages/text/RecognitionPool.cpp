#include "pages/text/RecognitionPool.h"

#include <algorithm>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>

namespace recognition_pool {

namespace {

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A container or `taskset` gives the process fewer cores than the machine has.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

std::uint64_t memoryAvailable()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    return 0;
}

}  // namespace

PoolSize helpersFor(int cores, std::uint64_t memoryAvailable)
{
    const auto byCores = [&](int keptBack) { return cores > 0 ? std::min(maxHelpers, cores - keptBack) : maxHelpers; };
    const std::uint64_t budget = memoryAvailable / memoryShare;
    return {helpersWithin(budget, "", byCores(1)), helpersWithin(budget, "", byCores(0))};
}

PoolSize helpersForThisMachine()
{
    return helpersFor(usableCores(), memoryAvailable());
}

std::uint64_t helperBytesFor(const std::string& languages)
{
    const auto further = std::count_if(languages.begin(), languages.end(), [](char c) { return c == ',' || c == '+'; });
    return helperBytes + static_cast<std::uint64_t>(further) * bytesPerFurtherLanguage;
}

std::uint64_t memoryBudgetForThisMachine()
{
    return memoryAvailable() / memoryShare;
}

int helpersWithin(std::uint64_t budget, const std::string& languages, int helpers, std::uint64_t besideBytes)
{
    if (budget > 0)
        helpers = static_cast<int>(std::min<std::uint64_t>(helpers, budget / (helperBytesFor(languages) + besideBytes)));
    return std::max(helpers, 1);
}

}  // namespace recognition_pool
