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

}  // namespace tarvel::reports
