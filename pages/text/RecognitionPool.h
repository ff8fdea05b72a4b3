#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

// How many recognition helpers the text stage may keep at once, and how long
// an idle one is kept. The helpers read pages side by side, each with one
// engine thread, so the count follows what the machine can run beside the
// scanner and the window: the cores this process may use, less one, within a
// memory budget for the helpers, never more than maxHelpers and at least one.
// Once a scan has ended the scanner needs no core, and the pages still
// waiting may have it: the pool is then one larger, as far as the cores go.
namespace recognition_pool {

// A helper with its engine loaded and an A4 page at 300 dpi in hand.
inline constexpr std::uint64_t helperBytes = 80ull << 20;
// What each further language of a page's choice adds: a helper reading in
// "Automatic" keeps an engine for each language it chooses among (about
// 150 MB with six).
inline constexpr std::uint64_t bytesPerFurtherLanguage = 16ull << 20;
// The helpers' share of the memory available as the stage starts: an eighth,
// so that a batch never presses the rest of the machine into swap.
inline constexpr std::uint64_t memoryShare = 8;
inline constexpr int maxHelpers = 8;
// An idle helper holds its memory for nothing; starting one again costs a
// fraction of a page's reading.
inline constexpr std::chrono::milliseconds idleLimit{30000};

struct PoolSize {
    // One more once the scan has ended, never past maxHelpers: for a pool
    // sized by hand, as the tests size theirs.
    PoolSize(int helpers) : scanning(helpers), scannerIdle(std::min(helpers + 1, maxHelpers)) {}
    PoolSize(int scanning, int scannerIdle) : scanning(scanning), scannerIdle(scannerIdle) {}
    int scanning;
    int scannerIdle;
};

// cores <= 0 or memoryAvailable == 0: not known, and not limiting.
PoolSize helpersFor(int cores, std::uint64_t memoryAvailable);
// A helper's memory for a page read in `languages`: one ("deu"), several
// read together ("eng+fra") or a choice among several ("eng,deu,fra").
std::uint64_t helperBytesFor(const std::string& languages);
// The helpers' share of the memory available now; 0 when not known.
std::uint64_t memoryBudgetForThisMachine();
// How many helpers that share holds for pages read in `languages`, each
// with the helper of a page's own work beside it (`besideBytes`), at most
// `helpers` and at least one; a budget of 0 limits nothing.
int helpersWithin(std::uint64_t budget, const std::string& languages, int helpers, std::uint64_t besideBytes = 0);
// The cores from this thread's affinity mask and MemAvailable from
// /proc/meminfo.
PoolSize helpersForThisMachine();

}  // namespace recognition_pool
