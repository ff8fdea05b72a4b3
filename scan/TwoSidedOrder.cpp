#include "scan/TwoSidedOrder.h"

namespace {

// Where each sheet's kept page stands in the document, or none.
std::vector<long> placesOf(const std::vector<bool>& kept, std::size_t& next)
{
    std::vector<long> places;
    places.reserve(kept.size());
    for (const bool page : kept)
        places.push_back(page ? static_cast<long>(next++) : -1);
    return places;
}

void add(std::vector<std::size_t>& order, long place)
{
    if (place >= 0)
        order.push_back(static_cast<std::size_t>(place));
}

}  // namespace

std::vector<std::size_t> twoSidedReadingOrder(const std::vector<bool>& frontsKept,
                                              const std::vector<bool>& backsKept)
{
    std::size_t next = 0;
    const std::vector<long> fronts = placesOf(frontsKept, next);
    const std::vector<long> backs = placesOf(backsKept, next);
    const std::size_t sheets = fronts.size();
    std::vector<std::size_t> order;
    order.reserve(next);
    for (std::size_t sheet = 0; sheet < sheets; ++sheet) {
        add(order, fronts[sheet]);
        // The back of this sheet was read (sheets - 1 - sheet)-th.
        const std::size_t read = sheets - 1 - sheet;
        if (read < backs.size())
            add(order, backs[read]);
    }
    for (std::size_t read = backs.size(); read-- > sheets;)
        add(order, backs[read]);
    return order;
}
