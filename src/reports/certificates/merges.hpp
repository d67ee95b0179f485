// The МО that took over the lines of another (merged МО codes): one table of who took over whom, with the
// period windows in which each routine reads the predecessor's lines under the successor or passes the
// predecessor by. The windows differ from routine to routine and are kept each as it stands.
#pragma once

#include <string>
#include <string_view>

namespace tarvel::reports::certificates {

// Who asks.
enum class MergeUse {
    Accumulator,   // the certificate accumulator reads the predecessor's lines
    IndexMethod,   // the index method and the dentistry row read the predecessor's lines
    Certificate,   // the certificates' walks pass the predecessor by
    IndexReport,   // the index-method report passes the predecessor by
};

// The predecessor whose lines `mo` reads in the period (year + two-digit month) for `use`, 0 when none.
int predecessor(int mo, std::string_view period, MergeUse use);
// Whether the walk of `use` passes the МО by in the period (its lines are read under its successor).
bool passed_by(int mo, std::string_view period, MergeUse use);

}  // namespace tarvel::reports::certificates
