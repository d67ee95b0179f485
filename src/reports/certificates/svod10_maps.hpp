// The column maps of the consolidated certificate: how a row of the accumulator is added into a row of its
// kind's layout, and a kind's layout row into the layout of kind 10 or the all-care layout. The maps are
// data (svod10_maps.txt beside this file, compiled into the program), keyed by map, year band, care part and
// a few conditions; one interpreter adds a source row into a target row by them.
//
//   MapVars v{2015, 12, 2, 3};
//   PFILLMASPOL(layout_row, accumulator_row, 1, 1, v);
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reports/certificates/sprrow.hpp"

namespace tarvel::reports::certificates {

// What the maps' conditions read.
struct MapVars {
    int year = 2015;
    int last_month = 12;  // the last month of the report period
    int attach_view = 1;
    int set = 3;          // 1 the fund-holder set, 2 the executor set, 3 the merged set
};

// One rule: target cells += a sum of source cells. A cell number k > 0 is cell k; k < 0 is cell n - k of the
// row (its extra cells after the tail: -6 is n+6).
struct MapRule {
    std::string map;
    int from = 0, to = 9999;    // the years
    std::vector<int> parts;     // the care parts of the source row; empty: any
    bool av1 = false, av_not1 = false, set1 = false, over = false, jul17 = false;
    std::vector<int> targets;
    std::vector<std::pair<int, int>> terms;  // {sign, cell}
    int line = 0;                            // the line of the text
};

struct MapError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a map text; throws MapError naming the first line that does not read.
std::vector<MapRule> parse_maps(std::string_view text);
// The map text built into the program.
std::string_view svod10_map_text();
// The built-in rules, read on first use.
const std::vector<MapRule>& svod10_maps();
// The names of the maps, in the order of the text.
std::vector<std::string> map_names();

// A rule's cell number on a row (k < 0 is n - k).
inline int map_cell(const SprRow& r, int k) { return k > 0 ? k : r.n() - k; }
// Whether a rule holds for the source row's care part and the vars (the source row for "over").
bool rule_holds(const MapRule& r, const SprRow& from, int care_part, const MapVars& v);
// Adds `from` into `to` by the rules of `map` that hold.
void apply_map(std::string_view map, const SprRow& from, SprRow& to, int care_part, const MapVars& v);

// `PFILLMASPOL`: a polyclinic accumulator row of a programme into a row of the polyclinic layout.
void PFILLMASPOL(SprRow& out, const SprRow& acc, int programme, int paid_by, const MapVars& v);
// `PFILLMASSTAC`: a hospital accumulator row (care parts 0, 1, 4, 5, 6) into a row of the hospital layout.
void PFILLMASSTAC(SprRow& out, const SprRow& acc, int programme, int paid_by, const MapVars& v);
// The map that takes a kind's layout row into the layout of `dialog_kind` (10 or 14); empty when none does.
std::string all_care_map(int kind, int paid_by, int dialog_kind, int dialog_care_part);
// `PFILLMASALL`: a row of a kind's layout (kind 1, 2 or 4, care part of the hospital row) into a row of the
// layout of kind 10 or of the all-care layout.
void PFILLMASALL(SprRow& out, const SprRow& in, int kind, int paid_by, int care_part, int dialog_kind,
                 int dialog_care_part, const MapVars& v);

}  // namespace tarvel::reports::certificates
