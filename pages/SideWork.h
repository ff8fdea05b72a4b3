#pragma once
#include <cstdint>

// Work of a page's own that the text stage's reader does beside reading the
// page's text, in a helper process of ours: started before the text is asked
// for and finished after it, so that both run at once and a page costs the
// longer of the two, not their sum. Finishing blocks; cancel() ends it at
// once, from any thread, and the page then goes without what the work makes.
class SideWork {
public:
    virtual ~SideWork() = default;
    virtual void start() = 0;
    virtual void finish() = 0;
    virtual void cancel() = 0;
    // What the work's helper holds at most while it runs, for the pool's
    // memory budget.
    virtual std::uint64_t helperBytes() const = 0;
};
