// The federal classifier books of the record controls: opened by groups from the classifier folder
// (`CPATHECO`), shared, each under its own name with its index files named by the book and "1.NTX",
// "2.NTX"...; and the two small books looked up by opening them for the one seek.
#pragma once

#include <string>

#include "intake/reception/context.hpp"

namespace tarvel::intake::controls {

// The oncology group (N001...N021), the group of devices and drugs (V031, V032, V036, UNITS, GMDN, PVLP) and
// the rehabilitation group (REABSPC, REABUSL, IROKSO). An opener shows a box without buttons while it works
// (interactively); false when a book could not be opened (the table engine has told why). A closer closes
// every book of its group that is open.
bool POPEN_N(const Reception& r);
void PCLOSE_N();
bool POPEN_H(const Reception& r);
void PCLOSE_H();
bool POPEN_R(const Reception& r);
void PCLOSE_R();

// A code of `V028` / `V029` (longer than 2 characters: false); the book is opened for the seek and closed,
// and `SRC` is selected again.
bool FSEEKV028(const std::string& code);
bool FSEEKV029(const std::string& code);

}  // namespace tarvel::intake::controls
