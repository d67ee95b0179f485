#include "reports/certificates/merges.hpp"

namespace tarvel::reports::certificates {

namespace {

// A window of periods, both ends inclusive; an empty end is open.
struct Window {
    const char* from;
    const char* to;
    bool holds(std::string_view p) const {
        return (*from == 0 || p >= std::string_view(from)) && (*to == 0 || p <= std::string_view(to));
    }
};

struct Merge {
    int successor, predecessor;
    Window read;          // the accumulator reads the predecessor
    Window index_read;    // the index method and the dentistry row read it
    Window cert_skip;     // the certificates pass the predecessor by
    Window report_skip;   // the index-method report passes it by
};

constexpr Merge kMerges[] = {
    {116, 541, {"", "201010"}, {"", ""}, {"", ""}, {"", ""}},
    {89, 115, {"200701", "200706"}, {"200701", "200706"}, {"", ""}, {"200701", "200706"}},
    {146, 293, {"200912", "201002"}, {"200912", "201002"}, {"200912", ""}, {"200912", "201002"}},
    {439, 101, {"200904", "201002"}, {"200904", "201002"}, {"200904", ""}, {"200904", "201002"}},
};

}  // namespace

int predecessor(int mo, std::string_view period, MergeUse use) {
    for (const Merge& m : kMerges) {
        if (m.successor != mo) continue;
        const Window& w = use == MergeUse::Accumulator ? m.read : m.index_read;
        if ((use == MergeUse::Accumulator || use == MergeUse::IndexMethod) && w.holds(period)) return m.predecessor;
    }
    return 0;
}

bool passed_by(int mo, std::string_view period, MergeUse use) {
    for (const Merge& m : kMerges) {
        if (m.predecessor != mo) continue;
        if (use == MergeUse::Certificate) return m.cert_skip.holds(period);
        if (use == MergeUse::IndexReport) return m.report_skip.holds(period);
    }
    return false;
}

}  // namespace tarvel::reports::certificates
