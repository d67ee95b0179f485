/*
 * Gathers financing contracts from the `FNS` area and prints them as a register grouped by МО, by
 * payer, or as one flat list. Matching records are first copied into a vector, so sorting and
 * layout work on the copies. These are sorted by text keys, turned into rows of eight cells and
 * passed with the column layout to `MYGENER1`; the finished reports go to `show_documents`.
 * Numbers enter keys and dates as fixed-width text, so the widths must agree wherever two such
 * texts are compared. The installer at the end ties the builders to their report modes.
 */
#include "reports/summary/svod7.hpp"

#include <algorithm>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/dialog/tree.hpp"
#include "reports/summary/doc_menu.hpp"
#include "reports/summary/svod12.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/gener.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports::summary {

namespace {

using dbf::ws;
using Cells = std::vector<Value>;

// Number text padded with blanks on the left. A blank sorts before a digit, so texts of one width
// compare like the numbers themselves: month 3 gives " 3", which is below "11".
std::string s(long n, int width) { return str(Num(n), width); }

// Adds the contracts of `mo` (with `insurer` not 0: paid by that insurer) that cover a month of the period
// to `out`, each once; `paid_only` leaves out the contracts without a payer.
void read_contracts(dbf::Area* fns, long mo, int insurer, const ReportContext& c, bool paid_only,
                    const std::string& territory, const std::string& mo_name, std::vector<Contract>& out) {
    if (!fns) return;
    // The key works as a prefix: МО 12 alone gives "  12" and matches all its payers, while payer
    // 3 makes it "  12 3" and narrows the walk to that payer. The caller must have set an order
    // that starts with these two fields.
    const std::string key = s(mo, 4) + (insurer ? s(insurer, 2) : std::string());
    // The records are walked again for each month of the period, so a contract that covers three
    // of the months is met three times; the `same` test below keeps only the first copy.
    for (int m = c.nbeg; m <= c.nend; ++m) {
        for (bool ok = fns->seek(Value(key)); ok && !fns->eof(); fns->skip()) {
            // Records with one key lie together in this order, so the first one that differs ends
            // the walk.
            if ((s(fld::n(fns, "NPPLPU"), 4) + s(fld::n(fns, "SMOFIN"), 2)).compare(0, key.size(), key) != 0) break;
            Contract k;
            k.mo = mo, k.smofin = static_cast<int>(fld::n(fns, "SMOFIN")), k.smo = static_cast<int>(fld::n(fns, "SMO"));
            k.stac = static_cast<int>(fld::n(fns, "STAC")), k.pop = static_cast<int>(fld::n(fns, "POP"));
            k.yearbeg = static_cast<int>(fld::n(fns, "YEARBEG")), k.monthbeg = static_cast<int>(fld::n(fns, "MONTHBEG"));
            k.yearend = static_cast<int>(fld::n(fns, "YEAREND")), k.monthend = static_cast<int>(fld::n(fns, "MONTHEND"));
            k.territory = territory, k.mo_name = mo_name;
            if (paid_only && k.smofin == 0) continue;
            if (!covers_month(k, c.year, m)) continue;
            // End dates take no part in `same`: of two contracts that differ only there, the one
            // found first stays.
            if (std::none_of(out.begin(), out.end(), [&](const Contract& o) { return o.same(k); }))
                out.push_back(std::move(k));
        }
    }
}

// The columns of the register: the name, the contract and the six columns of care, population and dates.
std::vector<shell::MGCOLUMN> register_columns(const std::string& name_caption, int name_width, int contract_width) {
    auto col = [](const char* caption, int width) {
        shell::MGCOLUMN m;
        m.caption = text::to_cp866(caption), m.width = width;
        return m;
    };
    // The eight columns match `empty_row` and the name plus the seven texts of `contract_texts`; a
    // change in their number or order has to be made in all three.
    std::vector<shell::MGCOLUMN> cols{col("", name_width), col("СМП ", contract_width), col("Договор|по", 7),
                                      col("Население", 9), col("Год", 4), col("Мес", 3), col("Год", 4),
                                      col("Мес", 3)};
    // The caption arrives already in code page 866, so it bypasses `col`, which would convert it a
    // second time.
    cols[0].caption = name_caption;
    return cols;
}
// Column numbers count from 1: 5 and 6 hold the start year and month, 7 and 8 the end.
std::vector<shell::MGGROUP> register_groups() {
    return {{text::to_cp866("Начало финанс."), {5, 6}}, {text::to_cp866("Оконч. финанс."), {7, 8}}};
}

Cells empty_row() { return Cells(8, Value(std::string())); }
Cells contract_row(const std::string& name, const Contract& c) {
    Cells r{Value(name)};
    for (auto& t : contract_texts(c)) r.emplace_back(std::move(t));
    return r;
}
// A dividing row: `fill` + the name centred in the name column and padded with `fill`; with `whole` the
// other columns filled with it too.
Cells divider(const std::string& name, char fill, bool whole, const std::vector<shell::MGCOLUMN>& cols) {
    Cells r = empty_row();
    // The extra `fill` in front is centred together with the name: "ABC" with '=' in a column 10
    // wide becomes "====ABC===".
    r[0] = Value(text::padc(std::string(1, fill) + name, static_cast<std::size_t>(cols[0].width), fill));
    if (whole)
        for (std::size_t i = 1; i < cols.size(); ++i) r[i] = Value(std::string(static_cast<std::size_t>(cols[i].width), fill));
    return r;
}

// Sorts the contracts by the key made once per contract.
template <class KeyOf>
std::vector<const Contract*> sorted(const std::vector<Contract>& all, KeyOf key_of) {
    // The result points into `all`, so that vector must outlive it and must not grow meanwhile.
    // Equal keys keep the order in which the contracts were gathered.
    std::vector<std::pair<std::string, const Contract*>> keyed;
    for (const auto& c : all) keyed.emplace_back(key_of(c), &c);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Contract*> out;
    for (auto& k : keyed) out.push_back(k.second);
    return out;
}
// Last part of the sort keys: start year, start month, then population, so contracts alike in all
// names run from the oldest start.
std::string start_key(const Contract& c) { return s(c.yearbeg, 4) + s(c.monthbeg, 2) + s(c.pop, 1); }

// `FILLPRN71`: by territory (with `lter`) and МО, each contract under its payer's name.
std::vector<Cells> by_mo(const std::vector<Contract>& all, bool lter, const std::vector<shell::MGCOLUMN>& cols) {
    // Each name is padded to a fixed width so that the next part of the key always starts at the
    // same position. The territory leads the key even without `lter`; only its headings are left
    // out then.
    const auto order = sorted(all, [](const Contract& c) {
        return text::padr(c.territory, 50) + text::padr(c.mo_name, 50) + text::padr(shell::SEEKSMO(c.smofin), 30) +
               start_key(c);
    });
    std::vector<Cells> rows;
    const Contract* last = nullptr;
    bool first_mo = true;
    for (const Contract* c : order) {
        if (lter && (!last || c->territory != last->territory)) {
            if (last) rows.push_back(empty_row());
            rows.push_back(divider(c->territory, '=', true, cols));
            rows.push_back(empty_row());
            // Forces a heading for the first МО of the new territory and stops a second blank row
            // from being added after the divider's own.
            first_mo = true;
        }
        // `first_mo` is true on the first pass and is tested first, so `last` is not read while it
        // is still null.
        if (first_mo || c->mo != last->mo) {
            if (!first_mo) rows.push_back(empty_row());
            Cells name = empty_row();
            name[0] = Value(c->mo_name);
            rows.push_back(std::move(name));
            rows.push_back(empty_row());
            first_mo = false;
        }
        rows.push_back(contract_row("  " + shell::SEEKSMO(c->smofin), *c));
        last = c;
    }
    return rows;
}

// `FILLPRN72`: by payer, then territory (with `lter`), each contract under its МО's name.
std::vector<Cells> by_insurer(const std::vector<Contract>& all, bool lter, const std::vector<shell::MGCOLUMN>& cols) {
    const auto order = sorted(all, [](const Contract& c) {
        return text::padr(shell::SEEKSMO(c.smofin), 30) + text::padr(c.territory, 50) + text::padr(c.mo_name, 50) +
               start_key(c);
    });
    std::vector<Cells> rows;
    const Contract* last = nullptr;
    bool first_territory = true;
    for (const Contract* c : order) {
        if (!last || c->smofin != last->smofin) {
            if (last) rows.push_back(empty_row());
            rows.push_back(divider(shell::SEEKSMO(c->smofin), '-', true, cols));
            rows.push_back(empty_row());
            // A new payer starts its territories afresh, so the heading is printed again even when
            // the previous payer ended with the same territory.
            first_territory = true;
        }
        if (lter && (first_territory || c->territory != last->territory)) {
            if (!first_territory) rows.push_back(empty_row());
            // Only the name column is filled here, which keeps the territory line visibly below
            // the payer's line that spans all columns.
            rows.push_back(divider(c->territory, '=', false, cols));
            rows.push_back(empty_row());
            first_territory = false;
        }
        rows.push_back(contract_row(c->mo_name, *c));
        last = c;
    }
    return rows;
}

// Code page 866 has one byte per character, so the byte length is also the printed width.
int widest_label(const std::vector<Contract>& all) {
    std::size_t w = 0;
    for (const auto& c : all) w = std::max(w, contract_label(c.smo).size());
    return static_cast<int>(w);
}

const std::string& register_title() {
    static const std::string t = text::to_cp866("Реестр договоров по финансированию");
    return t;
}

void no_contracts(const std::string& title) {
    ui::PMSG(text::to_cp866("Сообщение| Нет данных по выбранным критериям|") + title);
}

}  // namespace

bool covers_month(const Contract& c, const std::string& year, int month) {
    // Year and month are joined into one text of six characters: March 2008 is "2008 3", which
    // sorts before "200811".
    const std::string at = year + s(month, 2);
    if (s(c.yearbeg, 4) + s(c.monthbeg, 2) > at) return false;
    // An end with just one empty field is still compared: year 2009 with month 0 gives "2009 0",
    // so December 2008 is covered and January 2009 is not.
    return (c.yearend == 0 && c.monthend == 0) || at <= s(c.yearend, 4) + s(c.monthend, 2);
}

std::string contract_label(int smo) {
    const Value last = Vars::global().get("NLASTVIDSMP");
    if (smo < (last.is_number() ? last.num().to_int() : 96)) return shell::SEEKSMO(smo, true);
    const Value kinds = Vars::global().get("AVIDSMP");
    // Kind codes run downwards from 100 while the array counts from 1: code 100 takes entry 1 and
    // code 96 takes entry 5. A code above 100, an entry past the end or one that is not text gives
    // an empty label.
    const int at = 101 - smo;
    if (kinds.is_array() && at >= 1 && static_cast<std::size_t>(at) <= kinds.len() && kinds.at(static_cast<std::size_t>(at)).is_text())
        return kinds.at(static_cast<std::size_t>(at)).text();
    return std::string();
}

std::vector<std::string> contract_texts(const Contract& c) {
    static const char* const care[] = {"пол-ке", "стац-ру", "МО"};
    static const char* const people[] = {"раб.", "нераб.", "все"};
    // A code outside 0 to 2 gives an empty text instead of reading past the labels.
    auto pick = [](const char* const* labels, int i) {
        return i >= 0 && i <= 2 ? text::to_cp866(labels[i]) : std::string();
    };
    const bool no_end_year = c.yearend == 0, no_end_month = c.monthend == 0;
    return {contract_label(c.smo),
            pick(care, c.stac),
            pick(people, c.pop),
            s(c.yearbeg, 4),
            s(c.monthbeg, 2),
            no_end_year ? std::string(4, ' ') : s(c.yearend, 4),
            no_end_month ? std::string(2, ' ') : s(c.monthend, 2)};
}

std::vector<Contract> register_contracts(const ReportRun& run) {
    const ReportContext& c = run.ctx;
    dbf::Area* fns = ws().area("FNS");
    std::vector<Contract> all;
    {
        // The inner block ends the life of `keep` before order 1 is set below; with one common
        // scope its destructor would run after that call.
        dbf::KeepPlace keep(fns);
        // Order 2 serves the seek by МО and payer in `read_contracts`.
        if (fns && fns->order_count() >= 2) fns->set_order(2);
        std::vector<Leaf> leaves;
        LeafData holding;
        holding.alias = "FNS";
        walk_list(run.v.typ, run.lpu_row, [&] { GODOWN3(fld::n(ws().area("LPU"), "NPP"), leaves, holding); });
        // Over all territories the leaves stay in the order of the walk; otherwise they go by
        // name, which decides the order of the returned contracts.
        if (!c.lter && leaves.size() > 1)
            std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.name < b.name; });
        for (const Leaf& leaf : leaves) {
            if (term::installed()) term::con().qout(leaf.name.substr(0, 48));
            const std::string territory = shell::SEEKTER(static_cast<int>(leaf.npp)).text();
            // The `true` drops contracts without a payer, and an insurer code of 0 accepts every
            // payer.
            read_contracts(fns, leaf.npp, c.ncodsmo, c, true, territory, text::rtrim(leaf.name), all);
        }
    }
    if (fns && fns->order_count() >= 1) fns->set_order(1);
    return all;
}

void SVOD7(const ReportRun& run) {
    const ReportContext& c = run.ctx;
    const std::string title = FTITLE2(run.v.kvart, run.v.typ, 7, c.nbeg, c.nend, c.year, {}, c.ncodsmo);
    const std::vector<Contract> all = register_contracts(run);
    if (all.empty()) {
        no_contracts(title);
        return;
    }
    // Contracts are gathered МО by МО and repeats are dropped, so an equal first and last МО means
    // there is no other between them.
    const bool single_mo = !c.lter && all.front().mo == all.back().mo;
    std::size_t name_width = 30;
    // The 2 allows for the indent that `by_mo` puts before the payer's name.
    for (const auto& k : all)
        name_width = std::max({name_width, k.mo_name.size(), 2 + shell::SEEKSMO(k.smofin).size(), k.territory.size()});
    const auto cols = register_columns(text::to_cp866("Наименование"), static_cast<int>(name_width), widest_label(all));
    const std::string head = register_title() + "|" + title;
    const std::string word1 = text::to_cp866(c.lter ? "территории, МО, СМО" : "МО, СМО");
    const std::string word2 = text::to_cp866(c.lter ? "СМО, территории, МО" : "СМО, МО");
    const std::string by = text::to_cp866(" в разрезе ");
    std::vector<RunDocument> docs;
    auto document = [&](const std::string& word, std::vector<Cells> rows, const char* file) {
        shell::MGREPORT rep = shell::MYGENER1(head + ";" + by + word + " )", register_groups(), {}, cols, rows);
        docs.push_back({register_title() + by + word, shell::folders().tmp + file, std::move(rep)});
    };
    // One МО gives only the first document. Several МО give both without a chosen insurer, and
    // only the second with one, so at least one document is always shown.
    if (single_mo || c.ncodsmo == 0) document(word1, by_mo(all, c.lter, cols), "SVOD1.TXT");
    if (!single_mo) document(word2, by_insurer(all, c.lter, cols), "SVOD2.TXT");
    show_documents(docs, 7);
}

void SVOD7_2010(const ReportRun& run) {
    const ReportContext& c = run.ctx;
    const std::string title = register_title() + "|" + FTITLE2(run.v.kvart, 0, 7, c.nbeg, c.nend, c.year, {}, c.ncodsmo);
    dbf::Area* fns = ws().area("FNS");
    std::vector<Contract> all;
    {
        dbf::KeepPlace keep(fns);
        if (fns && fns->order_count() >= 2) fns->set_order(2);
        // МО 0 is the key of the fund-level contracts. Contracts without a payer are kept here,
        // and no territory or МО name is filled in because the list below does not use them.
        read_contracts(fns, 0, c.ncodsmo, c, false, std::string(), std::string(), all);
    }
    if (fns && fns->order_count() >= 1) fns->set_order(1);
    if (all.empty()) {
        no_contracts(title);
        return;
    }
    std::size_t name_width = 30;
    for (const auto& k : all) name_width = std::max(name_width, shell::SEEKSMO(k.smofin).size());
    const auto cols = register_columns(text::to_cp866("Наименование СМО"), static_cast<int>(name_width), widest_label(all));
    std::vector<Cells> rows;
    // A flat list without dividers: by payer's name, then contract label, then start, so every row
    // repeats the payer.
    for (const Contract* k : sorted(all, [](const Contract& k) {
             return text::padr(shell::SEEKSMO(k.smofin), 50) + text::padr(contract_label(k.smo), 30) + start_key(k);
         }))
        rows.push_back(contract_row(shell::SEEKSMO(k->smofin), *k));
    shell::MGREPORT rep = shell::MYGENER1(title, register_groups(), {}, cols, rows);
    show_documents({{register_title(), shell::folders().tmp + "SVOD1.TXT", std::move(rep)}}, 7);
}

void install_registers() {
    // A mode that the dispatcher's table does not have is passed over.
    if (ReportMode* m = report_mode(7))
        m->build = [](const ReportRun& run) {
            // The year is text, and comparing it this way holds for four-digit years: "2009" goes
            // to the register by МО, "2010" to the fund-level one.
            if (run.ctx.year < "2010") SVOD7(run);
            else SVOD7_2010(run);
        };
    if (ReportMode* m = report_mode(12)) m->build = SVOD12;
}

}  // namespace tarvel::reports::summary
