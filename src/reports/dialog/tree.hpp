// The walks of the reports over the register `LPU` (territories, districts and МО as a tree: a territory has
// parent code 0, a district or an МО names its parent): over the rows of the navigator's open list, and
// depth first down to the leaves, each of which counts as an МО. Children are taken in the register's order
// by parent (order 2: parent code, then name).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvel::reports {

// A leaf found by a walk: its code and its name as the register holds it.
struct Leaf {
    long npp = 0;
    std::string name;
    bool operator==(const Leaf&) const = default;
};

// The list walk: with `typ` 0 only the row `key_row` of `LPU` (where the navigator's key was pressed), else
// every row of the navigator's open list in its order; `each` runs on each with `LPU` on the row. The `LPU`
// row and order are put back afterwards.
void walk_list(int typ, std::uint32_t key_row, const std::function<void()>& each);

// `GODOWN1`: below the node `npp` (or the node itself when it has no children) runs `leaf` on every leaf with
// `LPU` on it, after a progress line with the first 48 characters of its name. `LPU`'s row and order are put
// back.
void GODOWN1(long npp, const std::function<void()>& leaf);
// The codes of the leaves GODOWN1 visits below `npp`, without progress lines.
std::vector<long> leaf_codes(long npp);

// The data tests of `GODOWN3`: a leaf is listed when it passes the type test and one of these holds.
struct LeafData {
    std::string alias = "VED";  // a statement table on an order with the МО code first: a row of the leaf
    bool other = false;         // `OTHER` holds year + code
    bool par = false;           // `PAR` holds the code
    bool tarpf = false;         // `TARPF` holds a per-capita tariff of the year for the kind `vid`
    int vid = 0;
    bool sumsmo = false;        // `SUMSMO` holds year + code
    bool type1_only = false;    // only leaves with `TYPE1` and without `TYPE2`
};
// `GODOWN3`: appends the leaves below `npp` that hold data to `out`, in the walk's order. Prints nothing; the
// current work area's row is put back.
void GODOWN3(long npp, std::vector<Leaf>& out, const LeafData& data = {});
// `GODOWN4`: the same walk with a progress line per leaf; a leaf is listed when `alias` holds a row of it
// and `level` is 0 or the row's `CATEGORY` is `level` or `level` + 4.
void GODOWN4(long npp, std::vector<Leaf>& out, const std::string& alias = "VED", int level = 0);

// What `FVIEWDLO17` looks for at a leaf: 1 per-capita or additional tariffs, 2 care above the basic programme
// or with additional tariffs, 3 paraclinic care above it, 4 a fixed tariff of kind 10.
struct ExtraKindQuery {
    int form = 0;                // the report: 4 period totals, 6 summary, 10 consolidated certificate
    int typ = 0;                 // the dialog's `TYP`
    int kind = 1;
    int month_from = 0, month_to = 0;
    std::vector<int> places;     // the places of the statement rows looked at
    int vidstac = 0;
    int nbeg = 0;                // the period's first month (0: only the tariff table is consulted for kind 1)
};
// `GODOWN5`: whether a leaf below `npp` holds data of the kind; stops at the first that does, with a progress
// line per leaf visited. The statement tables stand on order 1 (МО, month, place).
bool GODOWN5(const ExtraKindQuery& q, long npp);
// `FVIEWDLO17`: whether an МО of the selection holds data of the kind. The consolidated certificate looks
// below the current node (`typ` 0) or below every child of its top-level territory; the other reports below
// the rows of the navigator's list walk (`key_row` for `typ` 0, every row for 1, none for 2). The `LPU` row is
// put back.
bool FVIEWDLO17(const ExtraKindQuery& q, std::uint32_t key_row);

}  // namespace tarvel::reports
