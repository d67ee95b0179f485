/*
 * Adds up the visits of the selected МО's statement lines by financing key, turns each key's part
 * into a share of its МО and lays the result out twice, by МО and by key. `SVOD12` collects the
 * leaves of the selection, reads their `VED` lines by month and place into one `MoVolumes` per МО,
 * and calls `volume_shares` once the МО is complete, because that step replaces the key rows'
 * numbers with text. Four cells at the end of a key row carry the key, the МО and the territory,
 * which the second layout needs for regrouping the same rows.
 */
#include "reports/summary/svod12.hpp"

#include <algorithm>
#include <array>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/dialog/tree.hpp"
#include "reports/summary/doc_menu.hpp"
#include "reports/summary/purposes.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/gener.hpp"
#include "shell/rowkit.hpp"
#include "shell/util.hpp"
#include "shell/year.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports::summary {

namespace {

using dbf::ws;
using Cells = std::vector<Value>;

// The pieces of a `VED` seek key have fixed widths, so numbers go through here before they are
// joined.
std::string s(long n, int width) { return str(Num(n), width); }

// The statement fields read; a paired field's working-population column follows its other one.
enum Field { NPPLPU, MONTH, PLACE, PURPOSE, SMOFIN1, SMOFIN, VISIT1, VISIT, SUMMA1, SUMMA, BED_STAT1, BED_STAT, kFields };
// The order must stay that of `Field`, whose enumerators are used as positions. `SVOD12` reaches
// the second field of a pair as `VISIT1 + half`, so the two fields of a pair must also stay side
// by side.
constexpr std::array<std::string_view, kFields> kNames = {"NPPLPU", "MONTH", "PLACE",  "PURPOSE", "SMOFIN1",   "SMOFIN",
                                                          "VISIT1", "VISIT", "SUMMA1", "SUMMA",   "BED_STAT1", "BED_STAT"};
using Line = shell::LineRow<kFields>;

// The value column of a line of the kind of care (0: none).
int column_of(int vid, int place, char purpose) {
    // Cells are counted from 1 here, with the name as cell 1, and the caller takes one off: result
    // 4 is index 3, the value of the second pair, whose share sits at index 4.
    if (vid == 1) {
        if ((place == 1 || place == 2) && (purpose == kL || purpose == kP)) return 2;
        if (place == 6 && purpose == kD) return 4;
        if (place == 6 && purpose == kN) return 6;
        if (place == 7 && purpose == kU) return 8;
        return 0;
    }
    if (place == 5 || place == 15 || place == 9) {
        if (purpose == kK) return 2;
        if (purpose == kD) return 4;
    }
    return 0;
}

// The key class of a financing key's rows: the unidentified key "-1" first.
std::string key_class(const std::string& key) { return key == "-1" ? std::string() : std::string(" "); }

// The rows of one МО: its header and the key rows {" - " + key label, values..., key, МО name, territory code,
// territory name}.
struct MoVolumes {
    // An empty header means that no line of the МО has passed the amount test yet; the report
    // leaves such an МО out. `keys[i]` names the key of `rows[i]`, so the two vectors must grow
    // together.
    Cells header;
    std::vector<std::string> keys;
    std::vector<Cells> rows;
};

shell::MGCOLUMN column(const char* caption, int width, int dec, bool total) {
    shell::MGCOLUMN c;
    c.caption = text::to_cp866(caption), c.width = width, c.decimals = dec, c.total = total;
    return c;
}

}  // namespace

// Works once per set of rows: the key rows' cells are text afterwards, and a second call would
// read them as zero and blank them. The header keeps its numbers.
void volume_shares(Cells& header, std::vector<Cells>& keys, int groups) {
    auto number = [](const Value& v) { return v.is_number() ? v.num() : Num(); };
    for (int g = 0; g < groups; ++g) {
        // Index 0 is the name, so pair 0 takes indexes 1 and 2, and pair 1 takes 3 and 4.
        const std::size_t value = static_cast<std::size_t>(1 + 2 * g), share = value + 1;
        if (share >= header.size()) break;
        const Num whole = number(header[value]);
        if (!whole.is_zero()) header[share] = Value(Num(100), 1);
        for (Cells& k : keys) {
            if (share >= k.size()) continue;
            const Num part = number(k[value]);
            // A key with 3 of the header's 8 visits gets 3 * 100 / 8 = 37.5. Each share is rounded
            // on its own, so three keys with 1 visit of 3 show 33.3 each and add up to 99.9. The
            // test for a zero whole keeps the division from failing.
            const Num pct = whole.is_zero() ? Num() : shell::_FROUND(part * Num(100) / whole, 1);
            k[value] = Value(part.is_zero() ? std::string() : text::alltrim(str(part, 14, 0)));
            // The test looks at the rounded share: 1 visit of 5000 is 0.02 percent, rounds to 0.0
            // and leaves the cell empty, although the value beside it is shown.
            k[share] = Value(pct.is_zero() ? std::string() : text::alltrim(str(pct, 14, 1)));
        }
    }
}

void SVOD12(const ReportRun& run) {
    const ReportValues& v = run.v;
    const ReportContext& c = run.ctx;
    const int vid = v.vid;
    const std::string title = FTITLE1(v.kvart, v.typ, c.nbeg, c.nend, c.year, TitleCond{});
    // Four pairs for the polyclinic and two for the stationary make a row of 9 or 5 cells, the
    // name included.
    const int groups = vid == 1 ? 4 : 2;
    const int width = 1 + 2 * groups;

    std::vector<Leaf> leaves;
    LeafData holding;
    holding.alias = vid == 3 ? "PAR" : "VED";
    walk_list(v.typ, run.lpu_row, [&] { GODOWN3(fld::n(ws().area("LPU"), "NPP"), leaves, holding); });
    // With `lter` the leaves keep the order of the walk, because a territory heading is written
    // whenever the code changes from one МО to the next; sorting by name would scatter the
    // territories.
    if (!c.lter && leaves.size() > 1)
        std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.name < b.name; });

    std::vector<Cells> by_mo, key_rows;
    dbf::Area* ved = ws().area("VED");
    // Kind 3 reads nothing here, so its run ends in the message that there is no data.
    if ((vid == 1 || vid == 2) && ved) {
        dbf::KeepPlace keep(ved);
        const shell::FieldPlaces<kFields> in(ved, kNames);
        const std::vector<shell::GroupPlace> places = shell::group_places(vid);
        Line line;
        long last_territory = -1;
        for (const Leaf& leaf : leaves) {
            const Value ter = shell::SEEKTER(static_cast<int>(leaf.npp), true);
            const std::string ter_name = ter.is_array() ? ter.at(1).text() : std::string();
            const long ter_code = ter.is_array() ? static_cast<long>(ter.at(2).num().to_int()) : 0;
            const std::string mo_name = text::rtrim(leaf.name);
            if (term::installed()) term::con().qout(leaf.name.substr(0, 48));
            MoVolumes mo;
            for (int m = c.nbeg; m <= c.nend; ++m) {
                if (!shell::FINLPU(static_cast<int>(leaf.npp), m)) continue;
                for (const shell::GroupPlace& gp : places) {
                    // МО 37 in month 3 at place 1 gives "  37 3 1". The seek finds the first line
                    // of that run, and the comparison of the three fields inside the loop ends it.
                    const std::string head = s(leaf.npp, 4) + s(m, 2) + s(gp.place, 2);
                    for (bool ok = dbf::seek_in(ved, 1, Value(head)); ok && !ved->eof(); ved->skip()) {
                        in.read(line);
                        if (line.i(NPPLPU) != leaf.npp || line.i(MONTH) != m || line.i(PLACE) != gp.place) break;
                        const std::string purpose = text::alltrim(line.t(PURPOSE));
                        if (std::find(gp.purposes.begin(), gp.purposes.end(), purpose) == gp.purposes.end()) continue;
                        const int col = column_of(vid, gp.place, purpose.empty() ? ' ' : purpose[0]);
                        // One line can carry two financing keys, one for each population half, so
                        // each half is tested and credited apart.
                        for (int half = 0; half < 2; ++half) {
                            const Num visits = line.n(static_cast<std::size_t>(VISIT1 + half));
                            // A polyclinic half counts by its sum, so visits without money are
                            // left out. A stationary half is left out only when both its visits
                            // and its bed days are zero.
                            if (vid == 1 ? line.n(static_cast<std::size_t>(SUMMA1 + half)).is_zero()
                                         : visits.is_zero() && line.n(static_cast<std::size_t>(BED_STAT1 + half)).is_zero())
                                continue;
                            const std::string key = text::rtrim(line.t(static_cast<std::size_t>(SMOFIN1 + half)));
                            if (mo.header.empty()) {
                                mo.header.assign(static_cast<std::size_t>(width), Value(Num(), 0));
                                mo.header[0] = Value(mo_name);
                            }
                            auto at = std::find(mo.keys.begin(), mo.keys.end(), key);
                            // The key row is made before the column is known. A key whose lines
                            // have no column therefore still appears, with empty cells.
                            if (at == mo.keys.end()) {
                                Cells r(static_cast<std::size_t>(width), Value(Num(), 0));
                                r[0] = Value(" - " + shell::SEEKSMOFIN(key));
                                r.insert(r.end(), {Value(key), Value(mo_name), Value(Num(ter_code), 0), Value(ter_name)});
                                mo.keys.push_back(key);
                                mo.rows.push_back(std::move(r));
                                // `push_back` may move the storage of `keys`, so the iterator is
                                // taken anew before the row's position is computed from it.
                                at = mo.keys.end() - 1;
                            }
                            if (col == 0) continue;
                            Cells& r = mo.rows[static_cast<std::size_t>(at - mo.keys.begin())];
                            const std::size_t i = static_cast<std::size_t>(col - 1);
                            // Header and key row grow by the same amount, which keeps the header
                            // equal to the sum of its key rows, the whole that the shares are
                            // taken of.
                            mo.header[i] = Value(mo.header[i].num() + visits, 0);
                            r[i] = Value(r[i].num() + visits, 0);
                        }
                    }
                }
            }
            if (mo.header.empty()) continue;
            if (c.lter && ter_code != last_territory) {
                by_mo.push_back(Cells{Value(std::string())});
                by_mo.push_back(Cells{Value(ter_name)});
                last_territory = ter_code;
            }
            std::vector<std::pair<std::string, std::size_t>> order;
            for (std::size_t i = 0; i < mo.keys.size(); ++i)
                order.emplace_back(key_class(mo.keys[i]) + text::padr(shell::SEEKSMOFIN(mo.keys[i]), 60), i);
            std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<Cells> sorted;
            for (auto& [k, i] : order) sorted.push_back(std::move(mo.rows[i]));
            // Must come before the header is moved and the rows are copied: both documents show
            // the shares worked out here.
            volume_shares(mo.header, sorted, groups);
            by_mo.push_back(std::move(mo.header));
            for (const Cells& r : sorted) by_mo.push_back(r);
            by_mo.push_back(Cells{Value(std::string())});
            key_rows.insert(key_rows.end(), sorted.begin(), sorted.end());
        }
    }
    if (by_mo.empty()) {
        const char* kind = vid == 3 ? "Параклиника" : vid == 1 ? "Поликлиника" : "Стационар";
        ui::PMSG(text::to_cp866("Сообщение|") + text::to_cp866(kind) + text::to_cp866(" : нет данных по выбранным критериям|") +
                 title);
        return;
    }

    const std::string prefix = text::to_cp866(vid == 1 ? "Объемы по поликлинике " : "Объемы по стационару ");
    // Document 1: by МО, then key.
    std::vector<shell::MGCOLUMN> cols1{column("Наименование МО, догов.СМО", 45, 0, false)};
    std::vector<shell::MGGROUP> groups1;
    static const char* const poly[][2] = {{"Поликлиника", "Посещения"},
                                          {"Дневной стационар", "Случаи"},
                                          {"Стационар на дому", "Случаи"},
                                          {"Стоматология по УЕТ", "Посещения"}};
    static const char* const hosp[][2] = {{"Круглос.стац.", "Пролеченные"}, {"Стац.дневн.пребыв.", "Койко-дни"}};
    for (int g = 0; g < groups; ++g) {
        const char* const* names = vid == 1 ? poly[g] : hosp[g];
        const int w = vid == 1 ? (g == 0 || g == 3 ? 9 : 6) : (g == 0 ? 11 : 10);
        cols1.push_back(column(names[1], w, 0, true));
        cols1.push_back(column("%", 5, 1, false));
        cols1[cols1.size() - 2].hide_empty = cols1.back().hide_empty = true;
        // The heading names its two columns by number from 1: group 1 spans columns 4 and 5.
        groups1.push_back({text::to_cp866(names[0]), {2 + 2 * g, 3 + 2 * g}});
    }
    // Cuts the four trailing cells off the key rows and pads the one-cell heading and blank rows
    // to full width. `key_rows` holds its own copies, so the second document still finds those
    // cells.
    for (Cells& r : by_mo) r.resize(cols1.size(), Value(std::string()));

    // Document 2: by key, then territory (with `lter`) and МО, the shares.
    std::vector<shell::MGCOLUMN> cols2{column("Наименование догов.СМО, МО", 45, 0, false)};
    for (int g = 0; g < groups; ++g) cols2.push_back(column(vid == 1 ? poly[g][0] : hosp[g][0], 9, 0, false));
    const std::size_t tail = static_cast<std::size_t>(width);  // key, МО name, territory code, territory name
    // The pointers lead into `key_rows`, which must not grow or be reordered while `keyed` is in
    // use.
    std::vector<std::pair<std::string, const Cells*>> keyed;
    for (const Cells& r : key_rows) {
        const std::string key = r[tail].text();
        // Each part is padded to a fixed width so that the comparison goes label by label: without
        // it a short label would run into the territory name after it.
        keyed.emplace_back(key_class(key) + text::padr(shell::SEEKSMOFIN(key), 60) +
                               text::padr(r[tail + 3].text(), 30) + text::padr(r[tail + 1].text(), 50),
                           &r);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Cells> by_key;
    auto named = [&](const std::string& name) {
        Cells e(cols2.size(), Value(std::string()));
        by_key.push_back(e);
        e[0] = Value(name);
        by_key.push_back(std::move(e));
    };
    const Cells* last = nullptr;
    for (const auto& [k, r] : keyed) {
        const bool new_key = !last || (*last)[tail].text() != (*r)[tail].text();
        if (new_key) named((*r)[0].text());
        // `new_key` is true on the first row, and the short circuit then keeps the null `last`
        // from being read. It also repeats the territory heading under a new key when the
        // territory itself has not changed.
        if (c.lter && (new_key || (*last)[tail + 2].num() != (*r)[tail + 2].num())) named((*r)[tail + 3].text());
        Cells row{(*r)[tail + 1]};
        // Index 2 + 2 * g is the share of pair g. It is text already and is only aligned to the
        // right.
        for (int g = 0; g < groups; ++g) row.emplace_back(text::padl((*r)[static_cast<std::size_t>(2 + 2 * g)].text(), 7));
        by_key.push_back(std::move(row));
        last = r;
    }

    std::vector<RunDocument> docs;
    docs.push_back({text::to_cp866("Объемы в разрезе МО, догов.СМО"), shell::folders().tmp + "SVOD1.TXT",
                    shell::MYGENER1(prefix + title + text::to_cp866("; в разрезе МО, догов.СМО )"), groups1, {}, cols1,
                                    by_mo)});
    docs.push_back({text::to_cp866("Объемы в разрезе догов.СМО, МО"), shell::folders().tmp + "SVOD2.TXT",
                    shell::MYGENER1(prefix + title + text::to_cp866("; в разрезе догов.СМО, МО )"), {}, {}, cols2,
                                    by_key)});
    show_documents(docs, 6);
}

}  // namespace tarvel::reports::summary
