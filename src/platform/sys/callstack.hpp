// A cheap record of the call stack for the fatal log: functions that matter open a `Frame` with
// TV_FRAME(); a frame is three pointers and an int pushed on a thread-local vector.
#pragma once

#include <vector>

namespace tarvel::sys {

struct CallLevel {
    const char* module;    // source file
    const char* function;  // function name
    int line;
};

class Frame {
public:
    Frame(const char* module, const char* function, int line);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    // The line now running in the innermost frame.
    static void at(int line);
};

// Innermost level first.
std::vector<CallLevel> call_stack();

}  // namespace tarvel::sys

#define TV_FRAME() ::tarvel::sys::Frame tv_frame_(__FILE__, __func__, __LINE__)
