/*
 * Keeps one stack of levels per thread: a Frame pushes when built and pops when destroyed, so
 * frames must end in reverse order.
 */
#include "platform/sys/callstack.hpp"

namespace tarvel::sys {

namespace {
thread_local std::vector<CallLevel> t_stack;
}

Frame::Frame(const char* module, const char* function, int line) { t_stack.push_back({module, function, line}); }

Frame::~Frame() { t_stack.pop_back(); }

void Frame::at(int line) {
    if (!t_stack.empty()) t_stack.back().line = line;
}

std::vector<CallLevel> call_stack() { return {t_stack.rbegin(), t_stack.rend()}; }

}  // namespace tarvel::sys
