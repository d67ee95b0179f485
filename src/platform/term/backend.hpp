// What the console needs of a screen and keyboard: the headless one of the tests (headless.hpp) or the
// real terminal (terminal.hpp).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sys/clock.hpp"
#include "platform/term/colour.hpp"

namespace tarvel::term {

// One picture of the whole screen as the console composed it.
struct Frame {
    int rows = 0;
    int cols = 0;
    std::vector<Cell> cells;  // rows * cols, reading order
    int cursor_row = 0;       // absolute screen position of the cursor
    int cursor_col = 0;
    int cursor_shape = 0;     // 0 hidden, 1 normal, 2 lower half, 3 full, 4 upper half
    bool blink = true;        // false: bit 7 of an attribute gives a bright background
};

// A backend is the console's clock as well: the real terminal's is the machine's, the headless one's is
// virtual, and either can be handed to code that waits (sys::UseClock).
class Backend : public sys::Clock {
public:
    virtual ~Backend() = default;

    // Screen size, fixed for the life of the backend.
    virtual int rows() const = 0;
    virtual int cols() const = 0;

    // Shows a picture of the screen (a backend may compare with the last one and send only changes).
    virtual void present(const Frame& frame) = 0;

    // One key: waits up to timeout_ms milliseconds (0 does not wait, < 0 waits for ever); 0 when none came.
    virtual int read_key(int timeout_ms) = 0;

    // A tone of `hz` for `ticks` clock ticks (18.2 a second): a bell, or nothing.
    virtual void tone(int hz, double ticks) = 0;

    // The backend's clock in milliseconds and a pause on it: sys::Clock's now_ms and sleep_ms.
};

}  // namespace tarvel::term
