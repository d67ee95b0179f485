/*
 * Builds the hospital summary for patients from outside the region: it walks the lines of the VED
 * area, credits their quantities to rows and hands the finished table over for layout and display.
 * `SVOD6EXT` settles the run's choices first, because the column set, the row width and the line
 * filters all depend on them. For one МО at a time, each accepted line goes through
 * `ext_quantities` and then `credit_line`, which adds to the row of its payer key and settlement.
 * The rows become flat value lists whose trailing columns `ext_documents` relies on for sorting,
 * so the tail layout and the offsets from n there must change together.
 */
#include "reports/summary/svod6ext.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "intake/pricing/statement_lines.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "reports/dialog/openers.hpp"
#include "reports/dialog/pickers.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/dialog/tree.hpp"
#include "reports/summary/doc_menu.hpp"
#include "reports/summary/documents.hpp"
#include "reports/summary/svod6_credit.hpp"
#include "reports/summary/svod6_lines.hpp"
#include "reports/summary/svod6_rules.hpp"
#include "reports/summary/svod6_sets.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/year.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports::summary {

namespace {

using dbf::ws;

std::string cp(const char* utf8) { return text::to_cp866(utf8); }
std::string key_n(long n, int width) { return str(Num(n), width); }

int num(dbf::Area* a, shell::RowField at) { return static_cast<int>(shell::row_int(a, at)); }
Num amount(dbf::Area* a, shell::RowField at) { return shell::row_num(a, at); }
bool filled(dbf::Area* a, shell::RowField at) { return !shell::row_date(a, at).empty(); }

// A patient's settlement counts for the home region's run: its code is of the region ("74...") and is not
// the bare region code of a patient without address.
bool home_region(const std::string& codcity) {
    // The prefix must stand at position 0, so a "74" further inside the code does not count.
    // Trimming lets the bare code be recognised when the field is padded with blanks.
    return codcity.rfind("74", 0) == 0 && text::alltrim(codcity) != "74000000";
}

struct ExtRun {
    int vidtar = 1, vidstac = 0;
    bool extra = false;
};

// The hospital quantities of one line and population half `h`, or none when the line enters no row.
std::optional<Quantities> ext_quantities(dbf::Area* a, const VedPlaces& f, std::size_t h, const ExtRun& r,
                                         const intake::CountVol& flags, const LineFacts& l) {
    Quantities q;
    const bool vol = flags.include, care = flags.stay24, detail3 = l.detail == 3;
    const Num sngl = amount(a, f.sum_sngl[h]), sum_b = amount(a, f.sum_b[h]);
    // Stays zero without extra funds, so adding it to the sums below then changes nothing.
    const Num t1 = r.extra ? amount(a, f.tar1_s[h]) : Num();
    if (detail3) q.ns = amount(a, f.summa[h]);
    // Has to run before the branches below, which move or add to the s0 it leaves in q. A false
    // result drops this half of the line before any row is opened for it.
    if (!hospital_stay(a, f, h, r.vidtar, r.vidstac, vol, care, detail3, q)) return std::nullopt;
    const bool fixed = r.vidtar == 6 || r.vidtar == 8;
    if (r.vidtar == 2) return q;
    if (fixed) {
        // The sum moves from s0 to s1, and the order matters: with s0 = 500 the result is s1 = 500
        // and s0 = 0, while clearing s0 first would lose the amount.
        q.s1 = q.s0, q.s0 = Num();
    } else if (r.vidstac != 3 || l.over_base != 0) {
        // s1 starts from sum_k and s0 from what `hospital_stay` left; both then grow by the same
        // supplements. For vidtar 5 with summa_tf 100, sum_sngl 20, sum_k 300 and no other
        // supplement, more is 120 and s1 becomes 420. The part from extra funds is inside both
        // sums and is also kept apart in t1. A line counted only for stay24 gets no supplements.
        q.s1 = vol ? amount(a, f.sum_k[h]) : Num();
        if (care && h == 1) q.ks1 = amount(a, f.sum_care_k);
        if (vol) {
            Num more;
            if (r.vidtar == 3 || r.vidtar == 5) more += amount(a, f.summa_tf[h]);
            if (r.vidtar == 4 || r.vidtar == 5) more += sngl;
            if (r.vidtar == 7) more += sum_b;
            if (r.vidstac == 0 && l.date_tar_d) more += amount(a, f.sum_dop[h]);
            more += t1;
            q.s0 += more, q.s1 += more;
            q.t1 = t1;
        }
    } else {
        // For vidstac 3 with over_base 0, sum_dop replaces both sums instead of being added to
        // them, so the s0 set earlier is discarded.
        q.s0 = q.s1 = vol ? amount(a, f.sum_dop[h]) : Num();
    }
    return q;
}

// A row of the out-of-region summary: the МО's settlement and key.
struct ExtRow {
    // Key and settlement together identify a row within one МО. Cells are indexed by column
    // number, so they hold n + 1 entries and the output takes 2 to n.
    std::string key, settlement, settlement_name;
    Cells cells;
    std::vector<Value> tail;  // n+1 .. n+12
    std::string name;
};

}  // namespace

// Questions come first and may end the run: no insurer picked, a failed `ExtAsVed` or an absent
// VED area returns without a document, and an empty result only shows a message. Lines are then
// gathered by МО, month and place, and the documents are made from the complete table.
void SVOD6EXT(const ReportRun& run) {
    const ReportValues& v = run.v;
    const ReportContext& c = run.ctx;
    const int year = std::atoi(c.year.c_str());
    const int vidlong_r = v.vid == 2 ? v.vidlong_r : 0;
    Vars::global().set("LPENS", Value(false));

    // Extra funds: the hospital of 2015 to 2020.
    bool extra = false;
    if (year >= 2015 && year <= 2020 && v.vid == 2) {
        ExtraFundsRun er;
        er.year = year, er.vid = v.vid, er.vidstac = v.vidstac, er.vidtar = v.vidtar, er.nvidpf = v.vidpf;
        er.typ = v.typ, er.nbeg = c.nbeg, er.nend = c.nend;
        if (dbf::Area* l = ws().area("LPU")) er.on_territory = fld::n(l, "NPPPREV") == 0;
        // Lets `extra_funds_condition` ask about kinds, months and places of its own choosing,
        // while form, typ, vidstac and the first month stay those of the run.
        const NodeTest node = [&](int kind, int from, int to, std::initializer_list<int> places) {
            ExtraKindQuery q;
            q.form = 6, q.typ = v.typ, q.kind = kind, q.month_from = from, q.month_to = to, q.places = places;
            q.vidstac = v.vidstac, q.nbeg = c.nbeg;
            return FVIEWDLO17(q, run.lpu_row);
        };
        // The question appears only when the condition holds, and only the first answer switches
        // the funds on; any other result leaves them out.
        if (extra_funds_condition(er, node)) {
            const char* q = year == 2015 ? "Запрос|Включать в отчет доп.лек.обеспечение за счет средств НСЗ ФФОМС ?"
                                         : "Запрос|Включать данные о доп.финансировании из средств МБТ субъекта ?";
            extra = ui::PMSG(cp(q), cp("~Да|~Нет "), 2, 2) == 1;
        }
    }
    // Zero means no restriction to one insurer. That is why a zero from `GETSMO` has to end the
    // run: carried on, it would report all insurers although one was asked for.
    int insurer = 0;
    if (v.vidfin == 1 &&
        ui::PMSG(cp("Запрос|Посмотрим финансирование ч/з ВСЕ СМО?"), cp("~Да|~Нет "), 1, 1) == 2) {
        insurer = GETSMO(0);
        if (insurer == 0) return;
    }

    // Must succeed before the VED area is used by the tree walk and the line loop below.
    ExtAsVed ext;
    if (!ext) return;
    TitleCond tc;
    tc.vidfin = v.vidfin, tc.vidpop = v.vidpop, tc.smo = insurer, tc.vidlong_r = vidlong_r, tc.vidmz = v.vidmz;
    tc.vidstac = v.vidstac;
    std::string title = PTITLETAR(v.vidtar, v.tarmes) + "|" + FTITLE1(v.kvart, v.typ, c.nbeg, c.nend, c.year, tc);
    title = cp(" (иногородние") + (v.vidreg == 1 ? cp(",б/з др.регионов и безадресных") : std::string()) + ") " + title;

    SetRun sr;
    sr.vid = 2, sr.vidtar = v.vidtar, sr.nvidpf = v.vidpf, sr.vidstac = v.vidstac;
    // The period takes the last month, so months 3 to 5 of 2019 give 201905, and entries of the
    // column set are chosen by that month for the whole run.
    sr.period = year * 100 + c.nend, sr.one_month = c.nbeg == c.nend, sr.extra = extra;
    sr.word = cp(v.vidfin == 1 ? "СМО" : c.lter ? "филиала" : "МО");
    sr.sum_caption = cp("Сумма|с/инд");
    const ColumnSet* set = column_set(sr);
    // With no set for the run the columns and groups stay empty, while n still comes from
    // `set_width`, so the row layout is defined either way.
    const BuiltSet built = set ? build_set(*set, sr) : BuiltSet{};
    const int n = set_width(sr);

    // The МО of the selection holding out-of-region rows.
    std::vector<Leaf> leaves;
    LeafData ld;
    ld.alias = "VED";
    walk_list(v.typ, run.lpu_row, [&] { GODOWN3(fld::n(ws().area("LPU"), "NPP"), leaves, ld); });
    // Case is ignored in the comparison. This order carries through to the result table, because
    // rows are appended one МО after another.
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const Leaf& a, const Leaf& b) { return text::upper(a.name) < text::upper(b.name); });
    const bool single = !c.lter && leaves.size() == 1;

    dbf::Area* ved = ws().area("VED");
    if (!ved) return;
    const VedPlaces f(ved);
    dbf::KeepPlace keep(ved);
    const ExtRun er{v.vidtar, v.vidstac, extra};
    const CreditRun cr{2, v.vidtar, v.vidstac, v.vidpf, year, extra};
    const int group = v.vid == 1 ? 1 : 2;
    TableRows result;
    for (const Leaf& leaf : leaves) {
        const int lpu = static_cast<int>(leaf.npp);
        if (term::installed()) term::con().qout(leaf.name.substr(0, 48));
        const Value ter = shell::SEEKTER(lpu, true);
        const std::string territory = ter.is_array() ? ter.at(1).text() : std::string();
        // A fresh list for each МО, so equal keys and settlements of different МО never merge.
        std::vector<ExtRow> rows;
        for (int m = c.nbeg; m <= c.nend; ++m) {
            if (v.vidfin == 1 && !shell::FINLPU(lpu, m)) continue;
            for (const auto& [place, purposes, _] : shell::group_places(group)) {
                // The key is of fixed widths, four for the МО and two each for month and place.
                // The seek finds the first matching line, and the loop has to recheck all three
                // fields because skipping runs on into the next key.
                for (bool ok = dbf::seek_in(ved, 1, Value(key_n(lpu, 4) + key_n(m, 2) + key_n(place, 2)));
                     ok && !ved->eof() && num(ved, f.npplpu) == lpu && num(ved, f.month) == m &&
                     num(ved, f.place) == place;
                     ved->skip()) {
                    const std::string codcity(shell::row_text(ved, f.codcity));
                    if (v.vidreg == 1 && !home_region(codcity)) continue;
                    LineFacts l;
                    l.place = place, l.purpose = std::string(shell::row_text(ved, f.purpose));
                    l.detail = num(ved, f.detail), l.hmp_id = num(ved, f.hmp_id), l.over_base = num(ved, f.over_base);
                    l.fin_src = num(ved, f.fin_src), l.long_r = num(ved, f.long_r), l.over_mz = num(ved, f.over_mz);
                    l.date_tar = filled(ved, f.date_tar), l.date_tar_d = filled(ved, f.date_tar_d);
                    const auto flags =
                        intake::FCOUNT_VOL(group, v.vidtar, v.vidmz, l.over_mz, place, l.purpose, std::nullopt, true);
                    // Either flag is enough to keep a line. Lines with fin_src 3 enter only with
                    // extra funds. The empty purpose needs its own test: `find` reports an empty
                    // string as found at 0, and the first character of the purpose is read below.
                    if (!passes_vidtar(v.vidtar, 2, l) || !(flags.include || flags.stay24) ||
                        !passes_long_r(vidlong_r, l) || !passes_vidstac(v.vidstac, l) || (l.fin_src == 3 && !extra) ||
                        l.purpose.empty() || purposes.find(l.purpose) == std::string::npos)
                        continue;
                    CreditLine cl;
                    cl.group = 2, cl.place = place, cl.purpose = l.purpose[0], cl.detail = l.detail;
                    cl.obr_vis = num(ved, f.obr_vis), cl.disp_typ = num(ved, f.disp_typ);
                    cl.disp_level = num(ved, f.disp_level), cl.hmp_id = l.hmp_id, cl.over_base = l.over_base;
                    cl.fin_src = l.fin_src, cl.ksg_sluch = num(ved, f.ksg_sluch), cl.sp_spec = num(ved, f.sp_spec);
                    cl.speciality = num(ved, f.doctor), cl.date_tar = l.date_tar;
                    const Value city = shell::SEEKCITY1(codcity);
                    const std::string city_name = city.is_array() ? city.at(1).text() : std::string();
                    // A settlement that is not found gets four blanks as its code, so all such
                    // lines with the same payer key share one row with an empty settlement name.
                    const std::string city_code =
                        city.is_array() && city.at(2).is_number() ? str(city.at(2).num(), 4) : std::string(4, ' ');
                    // One line can count for more than one population group. Each reads its own
                    // key and amounts through h, yet they land in the same row when the keys are
                    // equal, as the group is no part of the row's identity.
                    for (const RowGroup& rg : row_groups(c, ved)) {
                        const std::size_t h = rg.group == 1 ? 0 : 1;
                        const std::string key = text::rtrim(shell::row_text(ved, f.smofin[h]));
                        if (!financing_counts(c.lfin, key)) continue;
                        // The insurer is the number in the first two characters of the key: a key
                        // starting with "07" belongs to insurer 7.
                        if (insurer && (v.vidfin != 1 || std::atoi(key.substr(0, 2).c_str()) != insurer)) continue;
                        const auto q = ext_quantities(ved, f, h, er, flags, l);
                        if (!q) continue;
                        auto it = std::find_if(rows.begin(), rows.end(), [&](const ExtRow& r) {
                            return r.key == key && r.settlement == city_code;
                        });
                        // A row is opened only here, after every filter has passed and quantities
                        // exist, so a rejected line never leaves an empty row.
                        if (it == rows.end()) {
                            ExtRow r;
                            r.key = key, r.settlement = city_code, r.settlement_name = city_name;
                            r.name = text::rtrim(leaf.name);
                            r.cells.assign(static_cast<std::size_t>(n) + 1, Num());
                            // Order is fixed by position: n+1 territory, n+4 the text found for
                            // the key, n+5 the key, n+6 the МО number, n+7 and n+8 the
                            // settlement's name and code. The sorts in `ext_documents` read n+4,
                            // n+5 and n+7.
                            r.tail = {Value(territory), Value(std::string()), Value(Num(), 0),
                                      Value(shell::SEEKSMOFIN(key)), Value(key), Value(Num(lpu), 0), Value(city_name),
                                      Value(city_code), Value(Num(), 2), Value(Num(), 2), Value(Num(), 2),
                                      Value(Num(), 2)};
                            rows.push_back(std::move(r));
                            // Taken anew because `push_back` may move the vector's storage and
                            // invalidate the old iterator.
                            it = rows.end() - 1;
                        }
                        credit_line(cr, cl, *q, it->cells);
                    }
                }
            }
        }
        // Settlements are put in order within the МО, which the first layout of `ext_documents`
        // uses without sorting again.
        std::stable_sort(rows.begin(), rows.end(), [](const ExtRow& a, const ExtRow& b) {
            return text::upper(a.settlement_name) < text::upper(b.settlement_name);
        });
        for (const ExtRow& r : rows) {
            std::vector<Value> cells{Value(r.name)};
            for (int i = 2; i <= n; ++i) cells.emplace_back(r.cells[static_cast<std::size_t>(i)], 2);
            cells.insert(cells.end(), r.tail.begin(), r.tail.end());
            result.push_back(std::move(cells));
        }
    }
    if (result.empty()) {
        ui::PMSG(cp("Сообщение|") + cp(v.vid == 1 ? "Поликлиника" : "Стационар") +
                 cp(" : нет данных по выбранным критериям|") + title);
        return;
    }
    std::vector<Document6> docs = ext_documents(result, v.vidrazr, single, title, built, n);
    std::vector<RunDocument> shown;
    {
        // The window lives only for this block, so it is gone before the documents are shown.
        shell::ReportWindow window;
        for (Document6& d : docs)
            shown.push_back({std::move(d.title), std::move(d.file),
                             shell::MYGENER1(d.table_title, built.groups, built.subgroups, d.cols, d.rows)});
    }
    show_documents(shown, 6, 5);
}

// Lays the same rows out in up to two documents, with vidrazr choosing the leading breakdown: 1 by
// МО, 2 by territory, 3 by insurer. Each fill function gets rows already ordered for its
// breakdown.
std::vector<Document6> ext_documents(const TableRows& rows, int vidrazr, bool single, const std::string& title,
                                     const BuiltSet& set, int n) {
    DocContext d;
    d.vid = 2, d.n = n, d.cols = set.columns;
    static const char* const words[3][2] = {{"МО", "МО, территорий"},
                                            {"территорий", "территорий, МО"},
                                            {"СМО", "СМО, территорий"}};
    // Values outside 1 to 3 fall to the nearest end: 0 acts as 1 and 7 as 3.
    const int w = std::clamp(vidrazr, 1, 3) - 1;
    std::vector<Document6> docs;
    // An empty table gives no document, but the file number follows k, so the second one is
    // SVOD2.TXT even when the first was left out.
    auto document = [&](TableRows t, int k) {
        if (t.empty()) return;
        const std::string word = cp(words[w][k - 1]);
        docs.push_back(summary_document(std::move(t), word, "SVOD" + std::to_string(k) + ".TXT",
                                        title + ";(" + cp(" в разрезе ") + word + " )", cp("Наименование ") + word,
                                        d.cols));
    };
    // Takes column numbers counted from 1, as in the tail layout. A value that is not text yields
    // an empty string and so does not affect the order.
    auto at = [&](const std::vector<Value>& r, int i) {
        const Value& x = r[static_cast<std::size_t>(i - 1)];
        return x.is_text() ? text::upper(x.text()) : std::string();
    };
    switch (w) {
    case 0:
        document(FILLPRN622(d, rows), 1);
        document(FILLPRN632(d, rows, true), 2);
        break;
    case 1: {
        // Padding the settlement to 30 makes the МО name start at the same position in each sort
        // key; otherwise letters of a short settlement's МО would be compared with letters of a
        // longer settlement name.
        const TableRows s = sorted_rows(rows, [&](const auto& r) { return text::padr(at(r, n + 7), 30) + at(r, 1); });
        document(FILLPRN611(d, s), 1);
        // With a single МО selected, the breakdown of territories by МО is left out.
        if (!single) document(FILLPRN612(d, s), 2);
        break;
    }
    default: {
        const TableRows s = sorted_rows(rows, [&](const auto& r) {
            const std::string key = r[static_cast<std::size_t>(n + 4)].text();
            // Other keys get a leading blank, which sorts before letters, so rows with key "-1" go
            // to the end as long as their name starts with a letter. Within one insurer the
            // settlement name decides.
            return (text::alltrim(key) == "-1" ? "" : " ") + text::padr(at(r, n + 4), 60) + at(r, n + 7);
        });
        document(FILLPRN611(d, s, true), 1);
        document(FILLPRN614(d, s), 2);
        break;
    }
    }
    return docs;
}

}  // namespace tarvel::reports::summary
