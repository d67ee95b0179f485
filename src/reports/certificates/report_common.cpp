/*
 * Answers what the certificate builders ask about the working year, the console and the `LPU`
 * register. The territories picked by `certificate_territories` can be passed to
 * `territory_leaves`, which gives `GODOWN3` its starting points and collects the МО it finds. The
 * functions that move `LPU` hold a `KeepPlace`, so the caller's row survives them, and a null
 * `LPU` gives an empty result.
 */
#include "reports/certificates/report_common.hpp"

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/value/vars.hpp"
#include "platform/text/cp866.hpp"
#include "shell/finans.hpp"

#include <algorithm>

namespace tarvel::reports::certificates {

std::string year_text() {
    const Value v = Vars::global().get("CSETYEAR");
    return v.is_text() ? v.text() : std::string();
}

std::string period_of(const std::string& year, int month) {
    return year + (month < 10 ? "0" : "") + std::to_string(month);
}

void progress_line(const std::string& name) {
    if (term::installed()) term::con().qout(name.substr(0, 48));
}

std::vector<Value> empty_row(std::size_t width) { return std::vector<Value>(width, Value(std::string())); }

std::string territory_name(dbf::Area* lpu, std::uint32_t row) {
    if (!lpu) return {};
    dbf::KeepPlace keep(lpu);
    lpu->go(row);
    if (lpu->eof()) return {};
    const Value t = shell::SEEKTER(static_cast<int>(fld::n(lpu, "NPP")));
    return t.is_text() ? t.text() : std::string();
}

std::vector<CertTerritory> certificate_territories(dbf::Area* lpu, int node, std::uint32_t lpu_row) {
    std::vector<CertTerritory> out;
    if (!lpu) return out;
    dbf::KeepPlace keep(lpu);
    if (node == 2) {
        lpu->set_order(0);
        for (lpu->top(); !lpu->eof(); lpu->skip())
            if (fld::n(lpu, "NPPPREV") == 0) out.push_back({fld::n(lpu, "NPP"), fld::trim(lpu, "NAME")});
    } else {
        lpu->go(lpu_row);
        const Value t = shell::SEEKTER(static_cast<int>(fld::n(lpu, "NPP")), true);
        // The array form carries the name first and the code second; any other answer leaves the
        // list empty.
        if (t.is_array() && t.len() >= 2) out.push_back({static_cast<long>(t.at(2).num().to_int()), t.at(1).text()});
    }
    return out;
}

std::vector<Leaf> territory_leaves(dbf::Area* lpu, int node, std::uint32_t lpu_row, const CertTerritory& ter,
                                   const LeafData& data) {
    std::vector<Leaf> leaves;
    if (!lpu) return leaves;
    dbf::KeepPlace keep(lpu);
    if (node == 0) {
        lpu->go(lpu_row);
        GODOWN3(fld::n(lpu, "NPP"), leaves, data);
        return leaves;
    }
    std::vector<long> children;
    lpu->set_order(2);
    // Order 2 is sought by the parent's number in four places. The children are collected before
    // `GODOWN3` runs, so the loop does not depend on where that leaves `LPU`.
    for (bool ok = lpu->seek(Value(str(Num(ter.code), 4))); ok && !lpu->eof() && fld::n(lpu, "NPPPREV") == ter.code;
         ok = lpu->skip())
        children.push_back(fld::n(lpu, "NPP"));
    for (long child : children) GODOWN3(child, leaves, data);
    std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) {
        return text::compare_exact(text::upper(a.name), text::upper(b.name)) < 0;
    });
    return leaves;
}

}  // namespace tarvel::reports::certificates
