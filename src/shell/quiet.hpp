// A scope in which run-time errors that may take their default take it silently (no error box): for the
// opens and evaluations whose failure the caller reports with its own message.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "platform/sys/error.hpp"

namespace tarvel::shell {

class QuietErrors {
public:
    // `which` picks the errors kept quiet (default: every error that allows a default); the others go to
    // the handler that was installed before.
    explicit QuietErrors(std::function<bool(const sys::RtError&)> which = {}) : which_(std::move(which)) {
        prev_ = sys::set_handler([this](const sys::RtError& e) {
            if (e.can_default && (!which_ || which_(e))) {
                caught_ = e;
                return sys::Action::Default;
            }
            if (prev_) return prev_(e);
            return e.can_default ? sys::Action::Default : sys::Action::Quit;
        });
    }
    ~QuietErrors() { sys::set_handler(std::move(prev_)); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

    // The last error kept quiet.
    bool caught() const { return caught_.has_value(); }
    const std::optional<sys::RtError>& error() const { return caught_; }

private:
    std::function<bool(const sys::RtError&)> which_;
    sys::Handler prev_;
    std::optional<sys::RtError> caught_;
};

}  // namespace tarvel::shell
