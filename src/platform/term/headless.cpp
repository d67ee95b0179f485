/*
 * Plays fed keys back under a virtual clock: each key carries the time it falls due, and reading
 * or timing out can only move the clock forward.
 */
#include "platform/term/headless.hpp"

#include <algorithm>

#include "platform/term/console.hpp"

namespace tarvel::term {

void Headless::feed(int key) { keys_.push_back({0, key}); }

void Headless::feed(std::initializer_list<int> keys) {
    for (int k : keys) feed(k);
}

void Headless::feed_text(std::string_view cp866) {
    for (char c : cp866) feed(static_cast<unsigned char>(c));
}

void Headless::feed_at(std::int64_t at_ms, int key) { keys_.push_back({at_ms, key}); }

void Headless::present(const Frame& frame) {
    frame_ = frame;
    ++presents_;
}

int Headless::read_key(int timeout_ms) {
    auto take = [&] {
        // A key due at 500 read at 200 sets the clock to 500; one fed without a time carries 0 and
        // leaves it.
        now_ = std::max(now_, keys_.front().at);
        int k = keys_.front().key;
        keys_.pop_front();
        return k;
    };
    if (timeout_ms < 0) {
        if (keys_.empty() && (!idle_ || !idle_() || keys_.empty())) throw Starved();
        return take();
    }
    // Only the front key is tested, so an earlier-due key fed later waits behind it.
    if (!keys_.empty() && keys_.front().at <= now_ + timeout_ms) return take();
    now_ += timeout_ms;
    return 0;
}

Headless& install_headless(int rows, int cols) {
    auto backend = std::make_unique<Headless>(rows, cols);
    Headless& h = *backend;
    install(std::move(backend));
    return h;
}

}  // namespace tarvel::term
