#include "reports/summary/svod6.hpp"

#include <algorithm>

#include "intake/pricing/statement_lines.hpp"
#include "intake/reception/periods.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "reports/dialog/pickers.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/dialog/tree.hpp"
#include "reports/summary/svod6_rules.hpp"
#include "reports/summary/svod6_sets.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/gener.hpp"
#include "shell/prnfile.hpp"
#include "platform/value/vars.hpp"
#include "shell/viewer.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports::summary {

namespace {

using dbf::ws;

std::string var_text(const char* name) {
    Value v = Vars::global().get(name);
    return v.is_text() ? v.text() : std::string();
}
std::string two(int m) { return m < 10 ? "0" + std::to_string(m) : std::to_string(m); }
std::string key_n(long n, int width) { return str(Num(n), width); }

// The places (and their purposes) of the care group `g` (1-4).
std::vector<std::pair<int, std::string>> places_of(int g) {
    std::vector<std::pair<int, std::string>> out;
    Value all = Vars::global().get("APLACE1");
    if (!all.is_array() || g < 1 || static_cast<std::size_t>(g) > all.len()) return out;
    Value grp = all.at(static_cast<std::size_t>(g));
    for (std::size_t i = 1; grp.is_array() && i <= grp.len(); ++i) {
        Value p = grp.at(i);
        out.emplace_back(static_cast<int>(p.at(1).num().to_int()), p.at(2).text());
    }
    return out;
}

std::vector<int> groups_of(int vid) {
    if (vid >= 1 && vid <= 4) return {vid};
    if (vid == 15) return {1, 2};
    return {1};
}

bool place_fits(int vid, int place, const std::string& purposes) {
    switch (vid) {
    case 15: return place == 6 || purposes.find("\x84") != std::string::npos;
    case 16: case 19: return place <= 2 || place == 7;
    case 17: return place <= 2;
    case 18: return place == 7;
    default: return true;
    }
}

// Field places of `VED`, found once per run.
struct VedPlaces {
    int npplpu, month, place, purpose, detail, hmp_id, over_base, fin_src, pr_nov, over_mz, long_r, mut_fd, attach,
        date_lech, date_tar, date_tar_d, nppsmo, obr_vis;
    int visit[2], summa[2], sum_k[2], smofin[2];
    explicit VedPlaces(dbf::Area* a) {
        auto p = [a](const char* n) { return a->field_pos(n); };
        npplpu = p("NPPLPU"), month = p("MONTH"), place = p("PLACE"), purpose = p("PURPOSE"), detail = p("DETAIL");
        hmp_id = p("HMP_ID"), over_base = p("OVER_BASE"), fin_src = p("FIN_SRC"), pr_nov = p("PR_NOV");
        over_mz = p("OVER_MZ"), long_r = p("LONG_R"), mut_fd = p("MUT_FD"), attach = p("ATTACH");
        date_lech = p("DATE_LECH"), date_tar = p("DATE_TAR"), date_tar_d = p("DATE_TAR_D"), nppsmo = p("NPPSMO");
        obr_vis = p("OBR_VIS");
        for (int i = 0; i < 2; ++i) {
            const std::string s = i == 0 ? "1" : "";
            visit[i] = p(paired_column("VISIT", s).c_str());
            summa[i] = p(paired_column("SUMMA", s).c_str());
            sum_k[i] = p(paired_column("SUM#_K", s).c_str());
            smofin[i] = p(paired_column("SMOFIN", s).c_str());
        }
    }
};

int num(dbf::Area* a, int pos) { return static_cast<int>(a->field_num(pos).to_int()); }
bool set(dbf::Area* a, int pos) { return pos > 0 && !a->field_date(pos).empty(); }

LineFacts facts(dbf::Area* a, const VedPlaces& f) {
    LineFacts l;
    l.place = num(a, f.place);
    l.purpose = std::string(a->field_text(f.purpose));
    l.detail = num(a, f.detail), l.hmp_id = num(a, f.hmp_id), l.over_base = num(a, f.over_base);
    l.fin_src = num(a, f.fin_src), l.pr_nov = num(a, f.pr_nov), l.over_mz = num(a, f.over_mz);
    l.long_r = num(a, f.long_r), l.mut_fd = num(a, f.mut_fd), l.attach = num(a, f.attach);
    l.npplpu = num(a, f.npplpu);
    l.date_lech = set(a, f.date_lech), l.date_tar = set(a, f.date_tar), l.date_tar_d = set(a, f.date_tar_d);
    return l;
}

}  // namespace

void PREPORT6(std::vector<SummaryRow>& rows, const std::string& title, int vidtar, const std::string& word) {
    auto col = [](std::string caption, int width, int dec = 0, bool numeric = false, bool hide = false) {
        shell::MGCOLUMN c;
        c.caption = std::move(caption), c.width = width, c.decimals = dec;
        c.show_zero = c.total = numeric;
        c.hide_empty = hide;
        return c;
    };
    std::vector<shell::MGCOLUMN> cols{col(text::to_cp866("Наименование МО"), 31),
                                      col(text::to_cp866("Наименование ") + word, 20),
                                      col(text::to_cp866("Финансирование"), 20),
                                      col(text::to_cp866("Объем"), 7, 0, true, true),
                                      col(text::to_cp866("Сумма|б/инд"), 9, 2, true, true),
                                      col(sum_caption(vidtar), 9, 2, true)};
    std::vector<std::vector<Value>> table;
    for (auto& r : rows) table.push_back(r.cells);
    const std::string file = shell::folders().tmp + "SVOD.TXT";
    shell::MGREPORT rep = shell::MYGENER1(title, {}, {}, cols, table);
    shell::VIEWDOC(text::to_cp866("Сводный отчет"), file, {}, shell::BSETPRN, 1, rep);
    shell::PDELFILEOUT(file);
}

void SVOD6(const ReportRun& run) {
    const ReportValues& v = run.v;
    const ReportContext& c = run.ctx;
    const std::string& y = c.year;
    const int year = std::stoi(y.empty() ? "0" : y);
    const std::string first = y + two(c.nbeg);
    // The attachment reports cover only the window of the attachment pilot.
    if (v.vidatt > 1 &&
        (first < var_text("CBEGATTACH") || (first > var_text("CENDATTACH") && year < 2013))) {
        static const char* const labels[] = {"МО всем гражданам (по перс.учету)",
                                             "всеми МО обл.гражд.,прикрепл.к МО-ФД(пилотам)",
                                             "МО в кач.МО-И гражд.,прикрепл.к МО-И(не пилотам)",
                                             "МО в кач.МО-И гражд.,прикрепл.к МО-ФД(пилотам)"};
        const int i = std::clamp(v.vidatt, 1, 4) - 1;
        ui::PMSG(text::to_cp866(std::string("Сообщение| Извините, отчет по мед.услугам, оказанным|") + labels[i] +
                                "|можно посмотреть только с декабря 2009г. по декабрь 2010г."));
        return;
    }
    const int vidlong_r = v.vid == 2 ? v.vidlong_r : 0;

    // Extra funds.
    ExtraFundsRun er;
    er.year = year, er.vid = v.vid, er.vidstac = v.vidstac, er.vidtar = v.vidtar, er.nvidpf = v.vidpf;
    er.typ = v.typ, er.nbeg = c.nbeg, er.nend = c.nend, er.on_territory = false;
    {
        dbf::Area* l = ws().area("LPU");
        er.on_territory = l && fld::n(l, "NPPPREV") == 0;
    }
    const NodeTest node = [&](int kind, int from, int to, std::initializer_list<int> places) {
        ExtraKindQuery q;
        q.form = 6, q.typ = v.typ, q.kind = kind, q.month_from = from, q.month_to = to, q.places = places;
        q.vidstac = v.vidstac, q.nbeg = c.nbeg;
        return FVIEWDLO17(q, run.lpu_row);
    };
    bool extra = false;
    if (extra_funds_condition(er, node)) {
        std::string q = year == 2015 ? "Запрос|Включать в отчет доп.лек.обеспечение за счет средств НСЗ ФФОМС ?"
                                     : std::string("Запрос|Включать данные о доп.финансировании из средств МБТ субъекта") +
                                           ((year == 2023 || year == 2024) && c.nend >= 11 ? "/ФФОМС" : "") + " ?";
        extra = ui::PMSG(text::to_cp866(q), text::to_cp866("~Да|~Нет "), 2, 2) == 1;
    }
    // Resubmitted volumes.
    bool resubmitted = true;
    std::string title_note;
    if (((year >= 2016 && v.vid != 3) || year >= 2020) && c.nend != 1 &&
        (v.vidmz == 2 || (v.vidmz == 1 && c.nbeg != c.nend))) {
        const std::string q = std::string("Запрос|") + (v.vidmz == 2 ? "Исключить" : "Учитывать") +
                              " повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?";
        resubmitted = ui::PMSG(text::to_cp866(q), text::to_cp866("~Да|~Нет "), 2, 2) != 1;
        title_note = std::string("(") +
                     (resubmitted ? (v.vidmz == 2 ? "включены" : "не учтены") : (v.vidmz == 2 ? "исключены" : "учтены")) +
                     " повторно поданные объемы МП, снятые ранее с оплаты по причине превышения МЗ)";
    }
    // The insurer.
    int insurer = 0;
    if (v.vidfin == 1 &&
        ui::PMSG(text::to_cp866("Запрос|Посмотрим финансирование ч/з ВСЕ СМО?"), text::to_cp866("~Да|~Нет "), 1, 1) == 2) {
        insurer = GETSMO(0);
        if (insurer == 0) return;
    }

    TitleCond tc;
    tc.vidoth = v.vidoth, tc.vidfin = v.vidfin, tc.smo = insurer, tc.vidpop = v.vidpop, tc.vidatt = v.vidatt;
    tc.vidlong_r = vidlong_r, tc.vidmz = v.vidmz, tc.vidmo = run.vidmo, tc.vidpf = v.vidpf, tc.vidstac = v.vidstac;
    tc.vid = v.vid;
    std::string title = FTITLE1(v.kvart, v.typ, c.nbeg, c.nend, y, tc) + text::to_cp866(title_note);
    title = PTITLETAR(v.vidtar, v.tarmes) + "|" + title;
    const std::string word =
        text::to_cp866(v.vidfin == 1 ? "СМО" : c.lter ? "филиала" : "МО");

    // The МО of the selection.
    std::vector<Leaf> leaves;
    LeafData ld;
    ld.alias = v.vid == 3 ? "PAR" : "VED";
    ld.tarpf = true;
    ld.vid = v.vid;
    walk_list(v.typ, run.lpu_row, [&] {
        dbf::Area* l = ws().area("LPU");
        GODOWN3(fld::n(l, "NPP"), leaves, ld);
    });
    if (!c.lter && leaves.size() > 1)
        std::stable_sort(leaves.begin(), leaves.end(),
                         [](const Leaf& a, const Leaf& b) { return text::upper(a.name) < text::upper(b.name); });

    std::vector<SummaryRow> result;
    dbf::Area* ved = ws().area("VED");
    if (ved && v.vid != 3) {
        dbf::KeepPlace keep(ved);
        const VedPlaces f(ved);
        for (const Leaf& leaf : leaves) {
            std::vector<SummaryRow> rows;
            if (term::installed()) term::con().qout(leaf.name.substr(0, 48));
            for (int m = c.nbeg; m <= c.nend; ++m) {
                const std::string p = y + two(m);
                for (int g : groups_of(v.vid)) {
                    const bool holder = intake::DEFMASTER(static_cast<int>(leaf.npp), p, g);
                    if (!(run.vidmo <= 0 || (run.vidmo == 1 && holder) || (run.vidmo == 2 && !holder))) continue;
                    if (!((v.vidfin != 1 || shell::FINLPU(static_cast<int>(leaf.npp), m)) && (v.vidatt != 2 || holder)))
                        continue;
                    VolumeRun vr{v.vidmz, resubmitted, m, c.nbeg, c.nend};
                    for (const auto& [place, purposes] : places_of(g)) {
                        if (!place_fits(v.vid, place, purposes)) continue;
                        ved->set_order(v.vidatt == 2 ? 4 : 1);
                        const int who = v.vidatt == 2 ? f.attach : f.npplpu;
                        for (ved->seek(Value(key_n(leaf.npp, 4) + key_n(m, 2) + key_n(place, 2)));
                             !ved->eof() && num(ved, who) == leaf.npp && num(ved, f.month) == m &&
                             num(ved, f.place) == place;
                             ved->skip()) {
                            LineFacts l = facts(ved, f);
                            if (skips_line(v.vid, l) || !passes_payment(v.vid, v.vidpf, l)) continue;
                            const auto flags = intake::FCOUNT_VOL(g, v.vidtar, v.vidmz, l.over_mz, l.place, l.purpose,
                                                                  l.pr_nov, resubmitted);
                            if (!passes_vidoth(v.vidoth, l) || !passes_vidtar(v.vidtar, v.vid, l) ||
                                !passes_long_r(vidlong_r, l) || !passes_vidstac(v.vidstac, l) ||
                                !passes_extra_funds(extra, l) || !passes_volumes(flags.include, l, vr) ||
                                purposes.find(l.purpose) == std::string::npos)
                                continue;
                            const int sign = line_sign(l, vr);
                            const bool own = v.vid == 4 || (holder && l.attach == leaf.npp);
                            const std::string kind = own ? "1" : "2";
                            const int partner = num(ved, f.nppsmo);
                            for (const RowGroup& rg : row_groups(c, ved)) {
                                const int i = rg.group == 1 ? 0 : 1;
                                const std::string key = text::alltrim(ved->field_text(f.smofin[i]));
                                if (!financing_counts(c.lfin, key)) continue;
                                if (insurer && (v.vidfin != 1 || std::atoi(key.substr(0, 2).c_str()) != insurer))
                                    continue;
                                const Num vol = ved->field_num(f.visit[i]) * Num(sign);
                                const Num s0 = ved->field_num(f.summa[i]) * Num(sign);
                                const Num s1 = ved->field_num(f.sum_k[i]) * Num(sign);
                                if (vol == Num() && s0 == Num() && s1 == Num()) continue;
                                auto it = std::find_if(rows.begin(), rows.end(), [&](const SummaryRow& r) {
                                    return r.kind == kind && r.partner == partner && (v.vidfin == 2 || r.key == key);
                                });
                                if (it == rows.end()) {
                                    SummaryRow r{kind, partner, key, {}};
                                    r.cells = {Value(text::rtrim(leaf.name)), Value(shell::SEEKSMO(partner, true)),
                                               Value(shell::SEEKSMOFIN(key)), Value(Num(), 0), Value(Num(), 2),
                                               Value(Num(), 2)};
                                    rows.push_back(std::move(r));
                                    it = rows.end() - 1;
                                }
                                it->cells[3] = Value(it->cells[3].num() + vol, 0);
                                it->cells[4] = Value(it->cells[4].num() + s0, 2);
                                it->cells[5] = Value(it->cells[5].num() + s1, 2);
                            }
                        }
                    }
                }
            }
            // Within an МО: by kind, then the key class and label, then the partner's name.
            auto sort_key = [&](const SummaryRow& r) {
                std::string k = r.kind;
                if (v.vidfin != 2) {
                    const std::string cls = r.key == "-1" ? "" : r.key.rfind(" 3", 0) == 0 ? "  " : " ";
                    k += cls + text::padr(text::upper(shell::SEEKSMOFIN(r.key)), 60);
                }
                return k + (r.partner == 0 ? "" : " ") + text::upper(shell::SEEKSMO(r.partner, true));
            };
            std::vector<std::pair<std::string, SummaryRow*>> keyed;
            for (auto& r : rows) keyed.emplace_back(sort_key(r), &r);
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& [k, r] : keyed) result.push_back(std::move(*r));
        }
    }
    if (result.empty()) {
        ui::PMSG(text::to_cp866("Сообщение|Нет данных по выбранным критериям :") + FMASTITLE(title));
        return;
    }
    PREPORT6(result, title, v.vidtar, word);
}

void install_summary() {
    if (ReportMode* m = report_mode(6)) m->build = SVOD6;
}

}  // namespace tarvel::reports::summary
