// Period totals, kind 3 (the paraclinic): one group of rows per research code, each row a label and age
// label with five blocks of volumes and sums (the polyclinic, its day hospital, the 24-hour hospital, the
// day hospital at the hospital, the total) and the over-base cells; and the labels of a paraclinic line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/number.hpp"
#include "reports/totals/sections.hpp"

namespace tarvel::reports::totals {

// One research group: its code, the purpose's name, its rows (cells 3-28) and the tally of its visits.
struct ParGroup {
    std::string code, name;
    Num tally;
    Section rows{28, 3};
};

// The purpose's name of a research code.
using PurposeName = std::function<std::string(const std::string& code)>;

struct ParGroups {
    std::vector<ParGroup> groups;
    // The group of a code, created with the purpose's name when missing.
    ParGroup& group(const std::string& code, const PurposeName& name);
    bool empty() const { return groups.empty(); }
};

// A counted paraclinic line: its research code and purpose (trimmed), place of care, over-base mark and its
// signed figures.
struct ParLine {
    std::string research, purpose;
    int stacionar = 0, over_base = 0;
    Num visits, uet, days, sum_b, sum_k;
};

// The line into the total block and the block of its place of care (0 the polyclinic, 3 its day hospital,
// 1 the 24-hour hospital, 2 the day hospital at the hospital; another place enters the total only): visits,
// days (dialysis, purpose "19") or units, and the two sums; the group's tally takes the visits once per block
// entered. An over-base line also adds its visits and indexed sum to 27 and 28.
void add_par(ParGroups& g, const ParLine& l, const RowKey& key, const PurposeName& name);

// What the label of a paraclinic line is made of: from 2020 its doctor, before its research.
struct ParLabelLine {
    bool from2020 = true;
    std::string purpose;   // trimmed
    std::string doc_name;  // trimmed
    int doc_typed = 0, par_typed = 0;
    std::string research;  // the research's name with its condition's short name in brackets
    std::optional<std::string> prof_name, v002_name;  // the profile found (the doctor's, before 2020 the research's)
    std::optional<int> prof_typed;
};
// `FDOCNAME` for a paraclinic line (groupings other than 1 and 2 as grouping 0).
std::string par_label(const ParLabelLine& l, int profil);
// `FTYPED` for a paraclinic line: "взр", "дет", or nothing (grouping 3 as grouping 0).
std::optional<std::string> par_age(const ParLabelLine& l, int profil);

}  // namespace tarvel::reports::totals
