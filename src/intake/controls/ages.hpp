// Ages, the weekend test, Roman numerals and the character check of names and document fields.
#pragma once

#include <string>
#include <string_view>

#include "intake/reception/context.hpp"
#include "platform/value/date.hpp"
#include "platform/value/number.hpp"

namespace tarvel::intake::controls {

// Full years between the birth date and the date.
int FCALAGE(Date birth, Date on);
// Up to a year difference of 2: years + months / 100 (days ignored), 2 when that exceeds 1.06 (1.07 when
// `form` is 1.06) in the third calendar year; otherwise the year difference.
Num FCALAGEYM(Date birth, Date on, Num form = Num());
// A Saturday or Sunday of 2020, of 2021 from the reporting month 202107, or of 2022 up to the current year
// (the clock's).
bool FDAY67(const Reception& r, Date d);
// The number of a canonical Roman numeral, 0 for any other text; the numeral of a number ("" for 0).
int ROMTONUM(std::string_view s);
std::string NUMTOROM(int n);

// The characters a name or document field may hold.
struct NameChars {
    bool russian = false, latin = false, digits = false;
    std::string separators, others;
};
// "" when the text is made of allowed characters with single separators between them, else the finding.
std::string CHECKNAME(std::string_view text, const NameChars& allowed);
// CHECKNAME of a text that is already upper case without trailing blanks (text::upper(text::rtrim(text)) gives
// the text itself).
std::string check_upper_name(std::string_view text, const NameChars& allowed);

}  // namespace tarvel::intake::controls
