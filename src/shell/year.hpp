// The opening of a year, for the automatic run now and the year loop of the operator's work.
#pragma once

#include <string>
#include <vector>

namespace tarvel::dbf {
class Area;
}

namespace tarvel::shell {

// The year opening of the year loop: `CSETYEAR`, `LEXTMAIN`, the lists of places and purposes of the year
// (`APLACE`, `APLACE1`, `APARPURPOSE`), and the year tables `VED`, `PAR` (and before 2021 `EXT`) created from
// the dictionary when missing (or when a rebuild was asked), opened shared with their four orders and their
// relations (`EXT` is closed again). A year table that cannot be opened shared ends the program after its
// message. An order that does not name the last rows of its table (rows added behind its back by another
// program, or a table put back without its index files) is a damaged index: the error box names its file
// and offers to build it anew ("~Создать"), and the opening goes on once every order names them. With
// `refusal` nothing is asked: such an order makes the opening stop there and return false, with the line
// that tells it in `refusal` (the automatic run's way). True when the year is open.
bool open_year(const std::string& year, std::string* refusal = nullptr);

// The relations of a year's statement table `name` ("VED", "PAR") open in `a` for the year: its earlier
// relations are cleared, then it is related to the reference tables that are open.
void relate_year_table(dbf::Area* a, const std::string& name, const std::string& year);

// A place of a care group of the opened year (`APLACE1`): its code, its purposes as stored (two-character
// codes, comma-separated for the paraclinic) and the same codes one by one with their blanks trimmed.
struct GroupPlace {
    int place = 0;
    std::string codes;
    std::vector<std::string> purposes;
};

// The places of the care group `group` (1-4) of the opened year; none for another group.
std::vector<GroupPlace> group_places(int group);

}  // namespace tarvel::shell
