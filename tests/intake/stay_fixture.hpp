// A bed of a stay as the stay tests build it: cardiology, I21.0, КСГ 101, a round-the-clock bed from `beg` to
// `end`, its `GUID1` made of its record number.
#pragma once

#include <cstdint>
#include <string>

#include "intake/controls/hospital.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake::testing {

inline controls::StayBed cardiology_bed(std::uint32_t recno, const char* beg, const char* end) {
    controls::StayBed b;
    b.recno = recno;
    b.guid1 = "G" + std::to_string(recno);
    b.cod_spec = 27;
    b.spec_found = true;
    b.spec_name = text::to_cp866("Кардиология");
    b.cod_mkb = "I21.0";
    b.place = 5;
    b.ksg = 101;
    b.date_beg = Date::from_text(beg);
    b.date_end = Date::from_text(end);
    return b;
}

}  // namespace tarvel::intake::testing
