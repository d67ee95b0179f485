// The clock seam: time and waits of the program. The terminal backends are clocks too (term::Backend), so
// a test can hand its headless console's virtual clock to code that waits, and a wait costs no real time.
#pragma once

#include <cstdint>
#include <ctime>

namespace tarvel::sys {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a steady clock, and a pause on it.
    virtual std::int64_t now_ms() = 0;
    virtual void sleep_ms(std::int64_t ms) = 0;
    // The wall-clock time (what the calendar rules take as today).
    virtual std::time_t wall_time() { return std::time(nullptr); }
};

// The machine's steady clock.
Clock& real_clock();
// The clock in use: the real one unless a test installed another.
Clock& clock();

// Installs a clock for the life of the object (the previous one comes back).
class UseClock {
public:
    explicit UseClock(Clock& c);
    ~UseClock();
    UseClock(const UseClock&) = delete;
    UseClock& operator=(const UseClock&) = delete;

private:
    Clock* was_;
};

}  // namespace tarvel::sys
