/*
 * Hands out the clock in use through one process-wide pointer, which UseClock swaps and puts back;
 * while it is null, the steady clock answers.
 */
#include "platform/sys/clock.hpp"

#include <chrono>
#include <thread>

namespace tarvel::sys {

namespace {

class RealClock final : public Clock {
public:
    std::int64_t now_ms() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleep_ms(std::int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

Clock* g_clock = nullptr;

}  // namespace

Clock& real_clock() {
    static RealClock& c = *new RealClock;  // never destroyed: tables may be closed as the program ends
    return c;
}

Clock& clock() { return g_clock ? *g_clock : real_clock(); }

UseClock::UseClock(Clock& c) : was_(g_clock) { g_clock = &c; }
// Nested installs must end in reverse order, or a clock already gone could be put back.
UseClock::~UseClock() { g_clock = was_; }

}  // namespace tarvel::sys
