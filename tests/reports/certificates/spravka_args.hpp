// What the accumulator's tests on the report fixture share: exact numbers from text and the arguments of one
// МО's month.
#pragma once

#include <string>

#include "platform/value/number.hpp"
#include "reports/certificates/accumulator.hpp"

namespace tarvel::reports::certificates::test {

inline Num N(const char* s) { return *Num::parse(s); }

inline SpravkaArgs args(int kind, int mo, int month, int n) {
    SpravkaArgs a;
    a.kind = kind;
    a.mo = mo;
    a.mo_name = "МО " + std::to_string(mo);
    a.month = month;
    a.n = n;
    return a;
}

}  // namespace tarvel::reports::certificates::test
