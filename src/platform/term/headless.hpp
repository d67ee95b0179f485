// The console backend of the tests: no terminal, a virtual clock and keys fed by the test.
//
//   auto& hl = term::install_headless(25, 80);   // a fresh console over a headless backend
//   hl.feed({term::K_DOWN, term::K_ENTER});       // keys the program will read
//   ... run the code under test ...
//   EXPECT_EQ(text::to_utf8(term::con().line(3)), "...");
//
// Keys are read in the order fed; a key fed with feed_at arrives at that time of the virtual clock.
// A read with a timeout that finds no key due before the time runs out moves the clock by the timeout
// and gives 0. A read that waits for ever with nothing fed calls the idle callback (which may look at
// the screen and feed keys) and throws Starved when that feeds nothing, so a test never hangs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/term/backend.hpp"

namespace tarvel::term {

class Console;

struct Starved : std::runtime_error {
    Starved() : std::runtime_error("headless console: the program waits for a key and none was fed") {}
};

struct Tone {
    int hz = 0;
    double ticks = 0;
    bool operator==(const Tone&) const = default;
};

class Headless : public Backend {
public:
    Headless(int rows = 25, int cols = 80) : rows_(rows), cols_(cols) {}

    // ---- the test's side
    void feed(int key);
    void feed(std::initializer_list<int> keys);
    void feed_text(std::string_view cp866);  // one key per byte
    void feed_at(std::int64_t at_ms, int key);
    // Moves the virtual clock forward.
    void advance(std::int64_t ms) { now_ += ms; }
    std::size_t pending() const { return keys_.size(); }
    // Called when the program waits for ever and no key is fed; return false to give up (Starved).
    void on_idle(std::function<bool()> fn) { idle_ = std::move(fn); }
    const std::vector<Tone>& tones() const { return tones_; }
    void clear_tones() { tones_.clear(); }
    // The last picture the console presented, and how many it presented.
    const Frame& last_frame() const { return frame_; }
    int presents() const { return presents_; }

    // ---- Backend
    int rows() const override { return rows_; }
    int cols() const override { return cols_; }
    void present(const Frame& frame) override;
    int read_key(int timeout_ms) override;
    void tone(int hz, double ticks) override { tones_.push_back({hz, ticks}); }
    std::int64_t now_ms() override { return now_; }
    void sleep_ms(std::int64_t ms) override {
        if (ms > 0) now_ += ms;
    }

private:
    struct Fed {
        std::int64_t at;
        int key;
    };
    int rows_, cols_;
    std::int64_t now_ = 0;
    std::deque<Fed> keys_;
    std::function<bool()> idle_;
    std::vector<Tone> tones_;
    Frame frame_;
    int presents_ = 0;
};

// Installs a fresh console over a new headless backend of that size and returns the backend.
Headless& install_headless(int rows = 25, int cols = 80);

}  // namespace tarvel::term
