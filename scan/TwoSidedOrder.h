#pragma once
#include <cstddef>
#include <vector>

// A stack printed on both sides and read by a feeder that sees one side:
// the fronts on one pass, then, the stack turned over, the backs, the last
// sheet's back first. The document holds the pages as they came (the fronts
// kept, then the backs kept) and is read in the order printed: front 1,
// back 1, front 2, back 2, …
//
// A pass lists, for each sheet it read, whether that side's page was kept (a
// blank side may be left out), so a left-out side costs its own place and
// no other. When the passes read different numbers of sheets, the backs are
// matched from the stack's end, as a backs pass stopped early reads them
// (its first back is the last sheet's); backs beyond the fronts' number
// follow all the rest. Every kept page appears exactly once.
std::vector<std::size_t> twoSidedReadingOrder(const std::vector<bool>& frontsKept,
                                              const std::vector<bool>& backsKept);
