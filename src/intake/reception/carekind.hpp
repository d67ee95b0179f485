// Codes that classify a record by its place and purpose of care.
#pragma once

#include <string>

namespace tarvel::intake {

// `FSTAC_ID`: the stay type of a place and purpose: places 5 and 14: "К" 1 (24-hour bed), "Д" 2 (day bed in
// a hospital); place 6: "Д" 3 (day stay of a polyclinic), "Н" 4 (home day stay); anything else 0.
int FSTAC_ID(int place, const std::string& purpose);

}  // namespace tarvel::intake
