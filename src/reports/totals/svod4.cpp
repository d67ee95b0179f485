/*
 * Runs the period-totals report from the questions to the viewer. `SVOD4` asks what the chosen
 * kind of care needs, writes the title, has `svod4_rows` gather the rows and passes them to the
 * printer registered for the kind. `svod4_rows` lists the chosen institutions and lets one `Scan`
 * read them month by month; the scan filters each statement line, gives its figures a sign and
 * adds them to the rows by polyclinic, hospital or paraclinic rules. The accumulators live
 * together in a `Svod4Rows`. `install` has to run first, since it fills the table of printers and
 * hooks `SVOD4` into the report modes.
 */
#include "reports/totals/svod4.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "intake/controls/ksg.hpp"
#include "intake/pricing/statement_lines.hpp"
#include "intake/reception/periods.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "reports/dialog/openers.hpp"
#include "reports/dialog/pickers.hpp"
#include "shell/rowkit.hpp"
#include "reports/dialog/titles.hpp"
#include "reports/dialog/tree.hpp"
#include "reports/summary/doc_menu.hpp"
#include "reports/totals/hospital_docs.hpp"
#include "reports/totals/hospital_lines.hpp"
#include "reports/totals/labels.hpp"
#include "reports/totals/lines.hpp"
#include "reports/totals/par_labels.hpp"
#include "reports/totals/title.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/gener.hpp"
#include "shell/prnfile.hpp"
#include "shell/viewer.hpp"
#include "shell/year.hpp"
#include "ui/menu.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::reports::totals {

namespace {

using dbf::ws;

// The leading zero matters: year and month are joined and compared as text, so "202404" must sort
// before "202410".
std::string two(int m) { return m < 10 ? "0" + std::to_string(m) : std::to_string(m); }
int to_int(const Num& n) { return static_cast<int>(n.to_int()); }
bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Only answer 1, the first item, counts as yes; any other result of the dialog is a no.
bool ask(const char* question, int start) {
    return ui::PMSG(text::to_cp866(question), "~Да|~Нет "_cp, start, start) == 1;
}

// The care groups whose lines a kind reads. Kind 15 needs both 1 and 2 because day hospitals exist
// at the polyclinic and in the hospital; kind 13 reads all four. Kinds not named here, such as 11,
// 12, 17 and 18, are polyclinic kinds and read group 1.
std::vector<int> groups_of(int vid) {
    if (vid >= 1 && vid <= 3) return {vid};
    if (vid == 15) return {1, 2};
    if (vid == 13) return {1, 2, 3, 4};
    return {1};
}

// The extra-financing question is asked only when the year's condition holds.
bool extra_condition(const ReportRun& run, bool on_territory) {
    // The years 2015 to 2020 each return from the switch with their own rule, later years fall
    // through to a common one, and earlier years give false.
    const ReportValues& v = run.v;
    const int y = std::atoi(run.ctx.year.c_str()), vid = v.vid, st = v.vidstac, b = run.ctx.nbeg, e = run.ctx.nend;
    auto in = [](int x, std::initializer_list<int> xs) { return std::find(xs.begin(), xs.end(), x) != xs.end(); };
    const bool all_shown = on_territory && v.typ == 1;
    // Asks whether the period holds lines of the kind at the given places. It stands last in the
    // conditions, so the query is made only when the cheap tests on month and kind have passed,
    // and it is skipped when everything on the territory is shown.
    auto node = [&](int kind, int from, int to, std::initializer_list<int> places) {
        if (all_shown) return true;
        ExtraKindQuery q;
        q.form = 4, q.typ = v.typ, q.kind = kind, q.month_from = from, q.month_to = to, q.places = places;
        q.vidstac = st, q.nbeg = b;
        return FVIEWDLO17(q, run.lpu_row);
    };
    const bool hosp = vid == 2 || vid == 13;
    switch (y) {
        case 2015: return vid == 2 && e >= 11 && st != 3;
        case 2016: return hosp && ((e == 10 && in(st, {0, 1, 4, 5})) || (e >= 11 && st != 8 && st != 9));
        case 2017:
            // Traced: hospital, months 2 to 9, `vidstac` 3. The end month 9 passes the middle test
            // (8 or later and not 2), and the query then looks at months 4 to 9, since
            // `std::max(4, b)` cuts off what lies before April.
            return hosp && (e >= 10 || (e >= 8 && st != 2) || (e >= 4 && in(st, {0, 1, 4}))) &&
                   node(2, std::max(4, b), e, {5, 14});
        case 2018:
            // Two independent conditions, each with its own query: the hospital's over the whole
            // period, and the polyclinic's over the part of it that falls in February to April.
            return (hosp && (e >= 6 || in(st, {0, 1, 4})) && node(2, b, e, {5, 14})) ||
                   ((vid == 1 || vid == 17) && e >= 2 && b <= 4 && st <= 1 &&
                    node(1, std::max(2, b), std::min(4, e), {1, 2}));
        case 2019: return hosp && (e >= 6 || in(st, {0, 1, 4})) && node(2, b, e, {5, 14});
        case 2020:
            return (hosp && (e >= 8 || in(st, {0, 1, 4})) && node(2, b, e, {5, 14})) ||
                   (in(vid, {1, 18, 13}) && e >= 11 && in(st, {0, 3}) && node(1, std::max(11, b), e, {7}));
        default: break;
    }
    if (y < 2021) return false;
    const std::string last = run.ctx.year + two(e);
    const bool hospital = in(vid, {2, 13, 15}) && ((on_territory && v.typ == 1 && (y < 2023 || in(st, {0, 3}))) ||
                                                   node(2, b, e, {5, 14}));
    const bool kind = in(vid, {1, 13, 18}) || (vid == 17 && last >= "202404") || (vid == 15 && y >= 2022);
    bool polyclinic = false;
    if (kind && in(st, {0, 3})) {
        // The places asked about widen with time: 7 alone in 2021, 7 and 6 from 2022, and 1 as
        // well once the period ends in April 2024 or later.
        if (last >= "202404") polyclinic = node(1, b, e, {7, 6, 1});
        else if (y >= 2022) polyclinic = node(1, b, e, {7, 6});
        else polyclinic = node(1, b, e, {7});
    }
    return hospital || polyclinic;
}

// Field places of the year's statement lines, found once per run; [0] the working half, [1] the other.
struct VedPlaces {
    // Resolving a column by name for every line would be wasteful, so the places are kept and the
    // loop reads by them. They belong to the one table they were resolved for; `read_place` makes
    // them again when `VED` is another area.
    shell::RowField npplpu, month, place, purpose, doctor, category, pr, mut_fd, attach, date_tar, date_tar_d, date_lech, over_mz,
        pr_nov, over_base, disp_typ, disp_level, disp_oplat, detail, kpg, ksg, kpg_sluch, ksg_sluch, hmp_id, obr_vis,
        prizn_zs, kval, purp7, spec1_t, spec1_v, codcity, fin_src, long_r, type_r, mes_id, model_id, summa_care, sum_care_k, pens;
    shell::RowField visit_stat[2], bed_care[2];
    shell::RowField smofin[2], visit[2], bed_day[2], bed_stat[2], uet[2], summa[2], sum_k[2], sumv2[2], sum_dop[2], tar1_s[2],
        tar2_s[2], summa_ff[2], summa_tf[2], sum_sngl[2], sum_b[2];
    // Positions in `DOC`, left at 0 when that table is not open; `speciality` does not read by
    // them in that case.
    int doc_name = 0, doc_param = 0, doc_typed = 0, doc_funicum = 0;
    VedPlaces(dbf::Area* a, dbf::Area* doc) {
        auto p = [a](const char* n) { return shell::row_field(a, n); };
        npplpu = p("NPPLPU"), month = p("MONTH"), place = p("PLACE"), purpose = p("PURPOSE"), doctor = p("NPPDOCTOR");
        category = p("CATEGORY"), pr = p("PR"), mut_fd = p("MUT_FD"), attach = p("ATTACH"), date_tar = p("DATE_TAR");
        date_tar_d = p("DATE_TAR_D"), date_lech = p("DATE_LECH"), over_mz = p("OVER_MZ"), pr_nov = p("PR_NOV");
        over_base = p("OVER_BASE"), disp_typ = p("DISP_TYP"), disp_level = p("DISP_LEVEL"), disp_oplat = p("DISP_OPLAT");
        detail = p("DETAIL"), kpg = p("KPG"), ksg = p("KSG"), kpg_sluch = p("KPG_SLUCH"), ksg_sluch = p("KSG_SLUCH");
        hmp_id = p("HMP_ID"), obr_vis = p("OBR_VIS"), prizn_zs = p("PRIZN_ZS"), kval = p("KVAL"), purp7 = p("PURP7");
        spec1_t = p("SPEC1_T"), spec1_v = p("SPEC1_V"), codcity = p("CODCITY"), fin_src = p("FIN_SRC"), long_r = p("LONG_R"), type_r = p("TYPE_R");
        pens = p("PENS");
        mes_id = p("MES_ID"), model_id = p("MODEL_ID"), summa_care = p("SUMMA_CARE"), sum_care_k = p("SUM_CARE_K");
        // These two pairs are named outright. `VISIT_STAT` with the suffix would have eleven
        // characters, and a DBF field name holds ten.
        visit_stat[0] = p("VISIT_STA1"), visit_stat[1] = p("VISIT_STAT");
        bed_care[0] = p("BED_CARE1"), bed_care[1] = p("BED_CARE");
        for (int i = 0; i < 2; ++i) {
            // The working half has the suffix 1, the other half none; `paired_column` makes the
            // column name of a half from the pattern.
            const std::string s = i == 0 ? "1" : "";
            auto q = [&](const char* pattern) { return shell::row_field(a, paired_column(pattern, s)); };
            smofin[i] = q("SMOFIN"), visit[i] = q("VISIT"), bed_day[i] = q("BED_DAY"), bed_stat[i] = q("BED_STAT");
            uet[i] = q("UET_ALL"), summa[i] = q("SUMMA"), sum_k[i] = q("SUM#_K"), sumv2[i] = q("SUMV2");
            sum_dop[i] = q("SUM#_DOP"), tar1_s[i] = q("TAR1_S"), tar2_s[i] = q("TAR2_S"), summa_ff[i] = q("SUMMA#_FF");
            summa_tf[i] = q("SUMMA#_TF"), sum_sngl[i] = q("SUM#_SNGL"), sum_b[i] = q("SUM#_B");
        }
        if (doc) {
            doc_name = doc->field_pos("NAME"), doc_param = doc->field_pos("PARAM_EX"), doc_typed = doc->field_pos("TYPED");
            doc_funicum = doc->field_pos("FUNICUM");
        }
    }
};

// One statement line as the rules read it: its markers and its doctor.
struct Line {
    int place = 0, doctor = 0, category = 0, pr = 0, mut_fd = 0, attach = 0, over_mz = 0, pr_nov = 0, over_base = 0;
    int disp_typ = 0, disp_level = 0, disp_oplat = 0, detail = 0, kpg = 0, ksg = 0, kpg_sluch = 0, ksg_sluch = 0;
    int hmp_id = 0, obr_vis = 0, prizn_zs = 0, spec1_t = 0, spec1_v = 0, fin_src = 0, long_r = 0, type_r = 0;
    // These go stale as soon as the table moves, so a `Line` may not be kept past the `skip`. What
    // has to last, such as a row key, is made into strings.
    std::string_view purpose, kval, purp7, codcity;  // trimmed, views of the current row
    bool date_tar = false, date_tar_d = false, date_lech = false;
    // The full date is kept besides its flag because the high-tech lookup and the earlier-month
    // test both need the day itself.
    Date lech;
    // The doctor's speciality: views into the run's cached `DOC` row of the doctor.
    std::string_view doc_name, doc_param;
    int doc_typed = 0, doc_funicum = 0;
};

// The speciality of a doctor as `DOC` holds it; not found: no row.
struct DocRow {
    bool found = false;
    std::string name, param;
    int typed = 0, funicum = 0;
};

// Copies the markers of the current row, but only refers to the texts of the row and of `doc`.
// `doc` must therefore outlive the result; the caller passes an entry of its speciality cache,
// which stays in place while others are added.
Line read_line(dbf::Area* a, const DocRow& doc, const VedPlaces& f) {
    Line l;
    auto n = [a](shell::RowField at) { return static_cast<int>(shell::row_int(a, at)); };
    auto t = [a](shell::RowField at) { return text::alltrim_view(shell::row_text(a, at)); };
    l.place = n(f.place), l.doctor = n(f.doctor), l.category = n(f.category), l.pr = n(f.pr), l.mut_fd = n(f.mut_fd);
    l.attach = n(f.attach), l.over_mz = n(f.over_mz), l.pr_nov = n(f.pr_nov), l.over_base = n(f.over_base);
    l.disp_typ = n(f.disp_typ), l.disp_level = n(f.disp_level), l.disp_oplat = n(f.disp_oplat), l.detail = n(f.detail);
    l.kpg = n(f.kpg), l.ksg = n(f.ksg), l.kpg_sluch = n(f.kpg_sluch), l.ksg_sluch = n(f.ksg_sluch), l.hmp_id = n(f.hmp_id);
    l.obr_vis = n(f.obr_vis), l.prizn_zs = n(f.prizn_zs), l.spec1_t = n(f.spec1_t), l.spec1_v = n(f.spec1_v), l.fin_src = n(f.fin_src);
    l.long_r = n(f.long_r), l.type_r = n(f.type_r);
    l.purpose = t(f.purpose), l.kval = t(f.kval), l.purp7 = t(f.purp7), l.codcity = t(f.codcity);
    // Of the two tariff dates only their presence is used by the rules, so the values are dropped
    // here.
    l.date_tar = !shell::row_date(a, f.date_tar).empty(), l.date_tar_d = !shell::row_date(a, f.date_tar_d).empty();
    l.lech = shell::row_date(a, f.date_lech);
    l.date_lech = !l.lech.empty();
    // A doctor not in `DOC` keeps its row empty: no name, no tags, zeros.
    l.doc_name = doc.name, l.doc_param = doc.param, l.doc_typed = doc.typed, l.doc_funicum = doc.funicum;
    return l;
}

// Reads one half of the line's money and volume columns, `i` 0 the working half and 1 the other.
// The figures are unsigned: the sign is applied later, by `signed_figures` or by the caller for
// figures it takes directly from the result.
PolyLine poly_half(dbf::Area* a, const VedPlaces& f, const Line& l, int i, int year) {
    PolyLine p;
    p.year = year, p.detail = l.detail, p.disp_typ = l.disp_typ, p.disp_oplat = l.disp_oplat;
    p.disp_level = l.disp_level, p.obr_vis = l.obr_vis, p.over_base = l.over_base;
    p.has_date_tar = l.date_tar, p.has_date_tar_d = l.date_tar_d;
    auto n = [&](const shell::RowField (&pos)[2]) { return shell::row_num(a, pos[i]); };
    p.visit = n(f.visit), p.bed_day = n(f.bed_day), p.summa = n(f.summa), p.sumv2 = n(f.sumv2), p.tar1_s = n(f.tar1_s);
    p.sum_k = n(f.sum_k), p.summa_tf = n(f.summa_tf), p.summa_ff = n(f.summa_ff), p.sum_sngl = n(f.sum_sngl);
    p.sum_b = n(f.sum_b), p.sum_dop = n(f.sum_dop);
    return p;
}

// Passes on the marker fields and turns the qualification into the feldsher flag. The tags stay a
// view, so the result lives no longer than the line it was made from.
SectionLine section_line(const Line& l) {
    SectionLine s;
    s.place = l.place, s.purpose = l.purpose, s.param_ex = l.doc_param, s.purp7 = l.purp7, s.obr_vis = l.obr_vis;
    s.disp_typ = l.disp_typ, s.detail = l.detail, s.over_base = l.over_base, s.ksg_sluch = l.ksg_sluch;
    s.feldsher = l.kval == std::string_view("Ф"_cp);
    return s;
}

// Leaves two names open, that of the stay and that of the dialysis doctor: they need lookups, and
// `make_key` fills them only where they apply.
LabelLine label_line(const Line& l) {
    LabelLine x;
    x.place = l.place, x.purpose = l.purpose, x.detail = l.detail, x.kpg = l.kpg, x.ksg = l.ksg;
    x.kpg_sluch = l.kpg_sluch, x.ksg_sluch = l.ksg_sluch, x.hmp_id = l.hmp_id, x.over_base = l.over_base;
    x.spec1_t = l.spec1_t, x.type_r = l.type_r, x.long_r = l.long_r, x.pr = l.pr, x.prizn_zs = l.prizn_zs;
    x.disp_typ = l.disp_typ, x.disp_level = l.disp_level, x.disp_oplat = l.disp_oplat;
    x.doc_name = l.doc_name, x.doc_param_ex = l.doc_param, x.doc_funicum = l.doc_funicum, x.doc_typed = l.doc_typed;
    return x;
}

// The reanimation stay labels `ALONG_R`, by stay (index 0 unused).
std::vector<std::string> stay_labels() {
    // The empty first entry makes a stay number usable as an index. An entry that is not text
    // becomes an empty string rather than being left out, so that later stays keep their numbers.
    std::vector<std::string> out{std::string()};
    if (Value stays = Vars::global().get("ALONG_R"); stays.is_array())
        for (std::size_t i = 1; i <= stays.len(); ++i) out.push_back(stays.at(i).is_text() ? stays.at(i).text() : "");
    return out;
}

// `PFILLHMP`: the descriptive cells of a new high-tech care row from its row of the high-tech book; `lech` the
// line's treatment date (the first day of the period when it has none). An id not in the book leaves them empty.
void PFILLHMP(HmpRow& r, const std::string& yyyymm, Date lech) {
    dbf::Area* hmp = ws().area("HMP");
    if (!hmp || hmp->order_count() < 1) return;
    // The high-tech book is searched in the middle of a scan, so its place is put back on every
    // way out, the not-found one included.
    dbf::KeepPlace keep(hmp);
    hmp->set_order(1);
    if (!hmp->seek(Value(str(Num(r.hmp_id), 4)))) return;
    const std::string kind = text::alltrim(fld::text(hmp, "VID_HMP"));
    const int method = static_cast<int>(fld::n(hmp, "METOD_HMP"));
    r.kind_code = kind;
    // The kind, model and method names are looked up for the month `yyyymm`, while the group
    // further down is looked up by a day; hence the need for a date even when the line has none.
    r.kind_name = shell::SEEKVID_HMP(kind, yyyymm);
    r.model = shell::SEEKMOD_HMP(static_cast<int>(fld::n(hmp, "MODEL_HMP")), yyyymm);
    r.treatment = shell::SEEKLECH_HMP(static_cast<int>(fld::n(hmp, "VID_LECH")));
    r.method = shell::SEEKMET_HMP(method, kind, yyyymm);
    r.method_code = str_num(method, 10);
    if (lech.empty()) lech = Date::from_dtos(yyyymm + "01");
    r.group = shell::SEEKHMP_P17(static_cast<int>(fld::n(hmp, "HMP_P17_ID")), lech);
}

// The name of a research purpose by the value of its code (`APARPURPOSE`), trimmed; "" when not listed.
std::string par_purpose_name(const std::string& code) {
    const Value list = Vars::global().get("APARPURPOSE");
    // Codes compare as numbers, so leading zeros or blanks make no difference. The first match in
    // the list wins; in an item, element 1 is the name and element 2 the code.
    const Num want = Num::val(text::alltrim(code));
    for (std::size_t i = 1; list.is_array() && i <= list.len(); ++i)
        if (Value item = list.at(i); item.is_array() && item.at(2).num() == want) return text::alltrim(item.at(1).text());
    return {};
}

// The scan of one run: the rules' inputs and the accumulators.
class Scan {
public:
    // Keeps references to the run and the answers, which must therefore outlive the scan. Whether
    // dialysis counts in the bed payment is settled once, by the last month of the period, and
    // then holds for all its months.
    Scan(const ReportRun& run, const Svod4Answers& a, int vidfmba, int vidcateg, int vidatt)
        : run_(run), v_(run.v), a_(a), vidfmba_(vidfmba), vidcateg_(vidcateg), vidatt_(vidatt),
          year_(std::atoi(run.ctx.year.c_str())),
          in_bed_(dialysis_in_bed(run.ctx.year + two(run.ctx.nend), run.v.vid, run.v.profil, a.dialysis)) {}

    // Reads one institution: each month of the period, each care group of the kind, each place of
    // the group. The order of months has no effect on the sums, but it fixes the order in which
    // rows first appear.
    void leaf(long lpu) {
        const ReportContext& c = run_.ctx;
        for (int m = c.nbeg; m <= c.nend; ++m) {
            // With `vidfin` 1 a month in which the institution does not pass `FINLPU` is left out
            // as a whole, the paraclinic lines included.
            if (v_.vidfin == 1 && !shell::FINLPU(static_cast<int>(lpu), m)) continue;
            const std::string p = c.year + two(m);
            for (int g : groups_of(v_.vid)) {
                // Asked for each month and group afresh, since the answer depends on both. `vidmo`
                // 1 keeps the holders, 2 keeps the others, and any other value keeps everyone.
                const bool holder = intake::DEFMASTER(static_cast<int>(lpu), p, g);
                if ((run_.vidmo == 1 && !holder) || (run_.vidmo == 2 && holder)) continue;
                // The paraclinic lines of the month are read once, not once per place of the group: they
                // are not kept by place, and a second read would count each line again.
                if (g == 3) {
                    if (dbf::Area* par = ws().area("PAR");
                        par && dbf::seek_in(par, 1, Value(str(Num(lpu), 4) + str(Num(m), 2)))) {
                        ParRun pr{v_.vid, v_.vidoth, v_.vidfin, v_.vidstac, v_.vidmz, v_.profil, v_.feld, vidfmba_,
                                  vidcateg_, a_.repeated, a_.insurer};
                        // `SVOD4PAR` starts from the totals it is given and returns them
                        // increased, so the result is assigned; adding it would count earlier
                        // months twice.
                        std::tie(rows_.nsum1, rows_.nsum2) =
                            SVOD4PAR(run_, lpu, m, rows_.vol13, pr, rows_.nsum1, rows_.nsum2, &rows_.par);
                    }
                    continue;
                }
                for (const auto& [place, _, purposes] : shell::group_places(g)) {
                    // Kinds 15, 17 and 18 use only some of the places of their groups. The test
                    // here saves the seek and the reading of places whose lines would not be
                    // wanted.
                    if (v_.vid == 15 && !place_taken(15, place, purposes)) continue;
                    if ((v_.vid == 17 || v_.vid == 18) && !place_taken(v_.vid, place, purposes)) continue;
                    read_place(lpu, m, p, g, place, purposes);
                }
            }
        }
    }

    Svod4Rows& rows() { return rows_; }

private:
    // The `DOC` row of a speciality, read once per code.
    const DocRow& speciality(dbf::Area* doc, const VedPlaces& f, int code) {
        // The entry is made before the search, so a code missing from `DOC` is remembered as an
        // empty row and is not sought again. Entries keep their address when the map grows, which
        // the views held by a `Line` depend on.
        auto [it, fresh] = specialities_.try_emplace(code);
        if (fresh && doc) {
            // `DOC` may be in use elsewhere, so its place is restored after the search.
            dbf::KeepPlace keep(doc);
            if (dbf::seek_in(doc, 1, Value(str(Num(code), 4)))) {
                DocRow& d = it->second;
                d.found = true;
                d.name = text::alltrim(doc->field_text(f.doc_name)), d.param = std::string(doc->field_text(f.doc_param));
                d.typed = to_int(doc->field_num(f.doc_typed)), d.funicum = to_int(doc->field_num(f.doc_funicum));
            }
        }
        return it->second;
    }
    void read_place(long lpu, int m, const std::string& p, int g, int place, const std::vector<std::string>& purposes) {
        dbf::Area* ved = ws().area("VED");
        if (!ved) return;
        dbf::Area* doc = ws().area("DOC");
        // Resolved on first use and again when another table stands under `VED`, as with the
        // out-of-region table.
        if (!places_ || places_for_ != ved) places_.emplace(ved, doc), places_for_ = ved;
        const VedPlaces& f = *places_;
        // The key is institution, month and place in widths 4, 2 and 2, matching index 1. Without
        // a line for the three there is nothing to read.
        if (!dbf::seek_in(ved, 1, Value(str(Num(lpu), 4) + str(Num(m), 2) + str(Num(place), 2)))) return;
        // Every line read here is of month `m`: the groups it may count for are the month's.
        const std::vector<RowGroup> groups = month_groups(run_.ctx, m);
        // Relies on the index keeping equal institution, month and place together: the loop ends
        // at the first line that differs. The `skip` stands in the loop header so that each
        // `continue` below still moves on.
        for (; !ved->eof() && shell::row_int(ved, f.npplpu) == lpu && shell::row_int(ved, f.month) == m &&
               shell::row_int(ved, f.place) == place;
             ved->skip()) {
            // The kept keys are few (one per doctor, purpose and marker set); a run over unusual data starts
            // them again rather than grow, between lines so that no key in use goes.
            if (keys_.size() > kKeysKept) keys_.clear();
            const Line l = read_line(ved, speciality(doc, f, static_cast<int>(shell::row_int(ved, f.doctor))), f);
            // Gives two marks, `include` and `stay24`. A line with neither is refused by `admits`;
            // the hospital rules are given both.
            const auto vol =
                intake::FCOUNT_VOL(g, v_.vidtar, v_.vidmz, l.over_mz, l.place, l.purpose, l.pr_nov, a_.repeated);
            if (!admits(l, lpu, p, g, purposes, vol)) continue;
            // No value means the line does not count in this period; otherwise the value is the
            // factor for its figures.
            const std::optional<int> sign = repeated_sign(l.pr_nov, l.over_mz, v_.vidmz, a_.repeated, m,
                                                          run_.ctx.nbeg, run_.ctx.nend);
            if (!sign) continue;
            // A line can count in both halves, each with its own financing and insurer. The tests
            // that depend on the half are therefore made inside this loop and not in `admits`.
            for (const RowGroup& rg : groups) {
                const int i = rg.group == 1 ? 0 : 1;
                const std::string_view smofin = shell::row_text(ved, f.smofin[i]);
                if (!financing_counts(run_.ctx.lfin, smofin)) continue;
                const std::string_view key = text::alltrim_view(smofin);
                if (!insurer_admits(v_.vid, a_.insurer, v_.vidfin, key)) continue;
                if (run_.ctx.lident && v_.vidoth == 3 && v_.vidfin == 2 && l.date_lech) continue;
                if (g == 1) poly(ved, f, l, i, m, *sign);
                if (g == 2) hospital(ved, f, l, i, m, *sign, vol);
                // Group 4 is used by the volume table alone: its visits go, signed, to row 12,
                // column 16.
                if (g == 4 && v_.vid == 13) vol13(12, 16, shell::row_num(ved, f.visit[i]) * Num(*sign));
            }
        }
    }

    // The tests that hold for the line as a whole, whichever half is counted. All of them must
    // pass and none changes anything, so their order matters only for speed.
    bool admits(const Line& l, long lpu, const std::string& p, int g, const std::vector<std::string>& purposes,
                const intake::CountVol& vol) {
        if (!kind_admits(v_.vid, l.place, l.purpose, l.doc_param, l.detail)) return false;
        if (!payment_admits(v_.vidpf, l.mut_fd, l.attach, static_cast<int>(lpu))) return false;
        if (!vidoth_admits(v_.vidoth, l.date_lech)) return false;
        // With `vidtar` 2 two cases are left: places 1 and 2 for kind 1, and purpose "К" for kind
        // 2. Any other kind counts nothing here.
        if (v_.vidtar == 2 && !((v_.vid == 1 && l.place <= 2) || (v_.vid == 2 && l.purpose == std::string_view("К"_cp))))
            return false;
        if (vidatt_ == 3 || vidatt_ == 4) {
            // The attached institution is tested, not the one being read. `vidatt` 3 drops a line
            // whose institution is a holder, and 4 drops one whose institution is not.
            const bool holder = intake::DEFMASTER(l.attach, p, g);
            if ((vidatt_ == 3) == holder) return false;
        }
        const StacLine st{l.hmp_id, l.detail, l.over_base, l.fin_src, l.date_tar_d};
        if (!vidstac_admits(v_.vidstac, st)) return false;
        // Lines paid from extra funds count only after a yes to the extra-financing question;
        // without the question the answer stays false and they are left out.
        if (extra_funds_line(st) && !a_.extra) return false;
        if (!vol.include && !vol.stay24) return false;
        // The place was reached through the index, but its lines may have purposes that belong to
        // another group; only those listed for this group's place are taken.
        if (std::find(purposes.begin(), purposes.end(), l.purpose) == purposes.end()) return false;
        if (!network_admits(v_.feld, l.doc_typed) || !tariff_admits(vidfmba_, vidcateg_, l.category)) return false;
        return region_admits(v_.vidreg, l.codcity);
    }

    // The row key of a line: label, age label and percent; `dialysis_label` the dialysis label. A key is
    // made once per distinct set of what it is made of (the line's markers, its doctor, the two flags and,
    // for groupings 4 and 5, the month the profile-group names are looked up for); the run's choices are
    // fixed. The reference holds until the next line.
    const RowKey& key_of(const Line& l, bool dialysis_label, bool hospital) {
        KeyInputs in;
        // Anything that can change the label, the age label or the percent must be in this list,
        // or two different lines would share the first one's key. The last two slots, 20 and 21,
        // hold the packed purpose and qualification, which the next test reads by number.
        in.n = {l.doctor, l.place, l.detail, l.kpg, l.ksg, l.kpg_sluch, l.ksg_sluch, l.hmp_id, l.over_base,
                l.spec1_t, l.spec1_v, l.type_r, l.long_r, l.pr, l.prizn_zs, l.disp_typ, l.disp_level,
                l.disp_oplat, keyed_month_ ? month_day_.serial() : 0, (dialysis_label ? 1 : 0) | (hospital ? 2 : 0),
                KeyInputs::packed(l.purpose), KeyInputs::packed(l.kval)};
        // The zero byte between the two texts keeps pairs such as "ABCD" with "E" and "ABC" with
        // "DE" apart.
        if (in.n[20] < 0 || in.n[21] < 0) in.longer.append(l.purpose).append(1, '\0').append(l.kval);
        auto [it, fresh] = keys_.try_emplace(std::move(in));
        if (fresh) {
            // Made from the inputs it is kept by alone (and the doctor's row, which the doctor gives), so a
            // rule that reads anything else reads nothing rather than another line's value.
            Line k;
            k.doctor = l.doctor, k.place = l.place, k.detail = l.detail, k.kpg = l.kpg, k.ksg = l.ksg;
            k.kpg_sluch = l.kpg_sluch, k.ksg_sluch = l.ksg_sluch, k.hmp_id = l.hmp_id, k.over_base = l.over_base;
            k.spec1_t = l.spec1_t, k.spec1_v = l.spec1_v, k.type_r = l.type_r, k.long_r = l.long_r, k.pr = l.pr;
            k.prizn_zs = l.prizn_zs, k.disp_typ = l.disp_typ, k.disp_level = l.disp_level, k.disp_oplat = l.disp_oplat;
            k.purpose = l.purpose, k.kval = l.kval;
            k.doc_name = l.doc_name, k.doc_param = l.doc_param, k.doc_typed = l.doc_typed, k.doc_funicum = l.doc_funicum;
            it->second = make_key(k, dialysis_label, hospital);
        }
        // The reference points into the map and is not disturbed by keys added later, so a caller
        // may go on using it after asking for the plain key of the same line.
        return it->second;
    }

    // Works out the label, the age label and the percent. `month_day_` has to be set by `at_month`
    // beforehand, because the group lookup below reads it.
    RowKey make_key(const Line& l, bool dialysis_label, bool hospital) {
        LabelOptions o;
        o.profil = v_.profil, o.dialysis = dialysis_label, o.stay = hospital && v_.vidlong_r < 12;
        LabelLine x = label_line(l);
        // A stay outside the list leaves the label empty instead of reading past its end; number 0
        // means no stay and is not looked up.
        if (l.long_r >= 1 && static_cast<std::size_t>(l.long_r) < stays_.size()) x.long_r_label = stays_[static_cast<std::size_t>(l.long_r)];
        // Only service lines (detail 3) that name a second doctor get that doctor's name.
        if (l.detail == 3 && l.spec1_v != 0) x.spec1_name = doctor_name(l.spec1_v);
        const KsgLookup ksg = [&](const std::string& purpose, long kpg, long ksg_no) {
            return intake::controls::FSEEKKSG(purpose, kpg, ksg_no, month_day_, 1);
        };
        RowKey k;
        k.label = FDOCNAME(x, o, ksg);
        k.age = FTYPED(x, v_.profil, in_bed_);
        // In the other groupings the percent stays 0, so lines with different percents fall into
        // one row.
        if (v_.profil == 0) {
            // The percent on the line itself wins. When it is 0, a polyclinic line has it worked
            // out from its markers, and a hospital line of purpose "Д" without a case group or
            // high-tech id gets 100; other hospital lines keep 0.
            k.pct = l.pr;
            if (k.pct == 0 && !hospital) {
                PercentLine pl{l.place, std::string(l.purpose), std::string(l.kval), std::string(l.doc_param),
                               l.disp_oplat, l.disp_typ, l.ksg_sluch, year_};
                k.pct = poly_percent(pl);
            } else if (k.pct == 0 && l.purpose == std::string_view("Д"_cp) && l.ksg_sluch == 0 && l.hmp_id == 0) {
                k.pct = 100;
            }
        }
        return k;
    }

    // Identified persons (2009-2011): a line of care of an earlier month of the period, which that month's
    // statement already counted, is taken back out.
    bool counted_earlier(const Line& l, int m) const {
        const ReportContext& c = run_.ctx;
        // Month 1 is turned away first, as `m - 1` would be no month. For the first month of a
        // later period the range below is empty, because its end lies before its start.
        if (!c.lident || v_.vidoth != 3 || v_.vidfin <= 1 || m == 1 || l.lech.empty()) return false;
        return Date::ymd(year_, c.nbeg, 1) <= l.lech && l.lech <= Date::ymd(year_, m - 1, 1);
    }

    // The polyclinic group. Kinds 11 and 12 have rules of their own and leave at once; for the
    // rest the figures are worked out unsigned, checked for whether they count at all, and only
    // then signed and placed.
    void poly(dbf::Area* a, const VedPlaces& f, const Line& l, int i, int m, int sign) {
        if (v_.vid == 11 || v_.vid == 12) {
            disp(a, f, l, i, m, sign);
            return;
        }
        FigureRules r{v_.vidtar, v_.vidstac, a_.extra};
        const PolyLine pl = poly_half(a, f, l, i, year_);
        const PolyFigures base = poly_figures(pl, r);
        if (!base.counts) return;
        at_month(m);
        place_poly(a, f, l, i, pl, signed_figures(base, sign), sign);
        // The same figures with the opposite sign go through the same path, so each cell that was
        // increased is brought back. The row itself remains, with zeros.
        if (counted_earlier(l, m)) place_poly(a, f, l, i, pl, signed_figures(base, -sign), -sign);
    }

    // Chooses the rows for one set of signed figures. `fig` is a copy, as one branch changes it;
    // figures taken from `pl` or from the table itself are multiplied by `s` at the point of use.
    void place_poly(dbf::Area* a, const VedPlaces& f, const Line& l, int i, const PolyLine& pl, PolyFigures fig,
                    int sign) {
        const Num s(sign);
        const DialysisLine dl{l.place, l.purpose, l.ksg_sluch, l.hmp_id, false, l.doc_param};
        const std::optional<int> dial = dialysis_kind(dl, in_bed_, v_.vidstac);
        // A dialysis line is labelled with the flag in any case, another line only when dialysis
        // is part of the bed payment.
        const RowKey& key = key_of(l, dial ? true : in_bed_, false);
        const SectionLine sl = section_line(l);
        // The supplement counts only for lines with the second tariff date, and only with
        // `vidstac` 0 or 3.
        const Num dop = (v_.vidstac == 0 || v_.vidstac == 3) && l.date_tar_d ? pl.sum_dop * s : Num();
        // A dialysis line labelled with the flag goes in twice: flagged, then plainly as text.
        auto dialysis_rows = [&](Section& sec, bool wide, bool twice) {
            add_dialysis(sec, key, fig, dop, wide);
            if (!twice) return;
            // A copy, because the cached key must not change. Part 3 keeps this row apart from the
            // flagged one and makes `add_dialysis` mark it as text.
            RowKey plain = key_of(l, false, false);
            plain.part = 3;
            add_dialysis(sec, plain, fig, dop, wide);
        };
        Svod4Rows& R = rows_;
        const bool dial_doctor = has(l.doc_param, "DIAL");
        // A line paid by a case group stays an ordinary day-hospital line even when its doctor has
        // the dialysis tag.
        const bool day_dial = l.place == 6 && l.ksg_sluch == 0 && dial_doctor;
        switch (v_.vid) {
            case 1: {
                if (v_.vidtar == 2) {
                    if (l.place > 2) return;
                    add_modernisation(R.modern, l.doctor, key.label, key.age.value_or(""), v_.viewspec, fig.count,
                                      pl.summa_ff * s, pl.summa_tf * s);
                    return;
                }
                bool reached = true;
                // Has to come before the general test for places 1 and 2: a dialysis line at place
                // 1 would otherwise land in the АПП table. At place 2 the tag makes no difference.
                if (l.place == 1 && dial_doctor) {
                    dialysis_rows(R.dial_app, false, dial.has_value());
                } else if (l.place == 1 || l.place == 2) {
                    add_app(R.app, key, sl, fig);
                } else if (day_dial) {
                    // Compares with the value 1, while the АПП branch above is content with any
                    // value: here a dialysis line of another kind gets the flagged row only.
                    dialysis_rows(R.dial_ds, false, dial == 1);
                } else if (l.place == 6) {
                    const Num bed = pl.bed_day * s;
                    add_pol_stac(R.pol_stac, key, sl, fig, bed, v_.vidstac);
                    // With grouping 5 the line counts a second time, in the row of its profile
                    // group, with the very same figures.
                    ksg_group_row(key, l, [&](const RowKey& k) { add_pol_stac(R.pol_stac, k, sl, fig, bed, v_.vidstac); });
                } else if (l.place == 7) {
                    add_stom(R.stom, key, sl, fig, shell::row_num(a, f.uet[i]) * s);
                } else {
                    reached = false;
                }
                // Adds each placed line once, however many rows it went to. Appeals are left out,
                // as their sums also stay outside the total columns of the tables.
                if (reached && l.obr_vis != 1) R.nsum1 += fig.sum_b, R.nsum2 += fig.sum_k;
                return;
            }
            case 15: {
                if (l.place != 6) return;
                // The high-tech kinds print only the high-tech day-hospital table: every day-hospital line of
                // the polyclinic goes there, by its cases and bed-days (a dialysis service's bed-days are its
                // services, not days).
                if (v_.vidstac == 2 || v_.vidstac == 7 || v_.vidstac == 8) {
                    BedLine bl;
                    bl.place = l.place, bl.purpose = l.purpose, bl.detail = l.detail, bl.over_base = l.over_base;
                    bl.fin_src = l.fin_src, bl.hmp_id = l.hmp_id, bl.extra1 = fig.extra1;
                    // The settlement is looked up only when the report is broken down by it;
                    // otherwise the rows are told there is none.
                    const auto at = v_.vidrazr == 2 ? std::optional(settlement(std::string(l.codcity))) : std::nullopt;
                    const HmpFigures h{fig.count, l.detail == 3 ? Num() : pl.bed_day * s, fig.sum_b, fig.sum_k, Num()};
                    FILLMASHMP(R.stac, R.stac.hmp_ds, bl, h, at, a_.extra,
                               [&](HmpRow& r) { PFILLHMP(r, run_.ctx.year + two(static_cast<int>(shell::row_int(a, f.month))), l.lech); });
                    return;
                }
                if (day_dial) {
                    // Dialysis lines have a table of their own and do not appear in the general
                    // one.
                    dialysis_rows(R.ds_dial, true, dial == 1);
                    return;
                }
                Num days = pl.bed_day * s;
                // A service line is shown either as dialysis services or as days, not as both:
                // with `vidstac` 3 its days stay and the service count is cleared, otherwise the
                // reverse.
                if (l.detail == 3 && v_.vidstac != 3) days = Num();
                if (l.detail == 3 && v_.vidstac == 3) fig.dialysis_count = Num();
                add_ds_all_poly(R.ds_all, key, sl, fig, days);
                ksg_group_row(key, l, [&](const RowKey& k) { add_ds_all_poly(R.ds_all, k, sl, fig, days); });
                return;
            }
            case 17:
            case 18: add_volsum(R.volsum, key, sl, fig, v_.vid == 18 ? shell::row_num(a, f.uet[i]) * s : Num()); return;
            case 13: {
                // Volumes are counted in visits, so appeals add nothing.
                if (l.obr_vis == 1) return;
                const bool heal = l.purpose == std::string_view("Л"_cp), prev = l.purpose == std::string_view("П"_cp);
                // The rows are numbered as `PFILLVED13` lays them out. A preventive line at place
                // 1 with a dispensarisation type counts only with detail 1, as a case is not a
                // visit: type 9 with detail 1 goes to row 3, with detail 0 nowhere.
                if (l.place == 1 && heal) vol13(1, 2, fig.count);
                else if (l.place == 2 && heal) vol13(2, 2, fig.count);
                else if (l.place == 1 && prev && (l.disp_typ == 0 || l.detail == 1)) vol13(3, 2, fig.count);
                else if (l.place == 2 && prev) vol13(4, 2, fig.count);
                else if (l.place == 7) vol13(5, 2, fig.count);
                else if (l.place == 6 && l.purpose == std::string_view("Д"_cp)) vol13(7, 4, fig.count);
                else if (l.place == 6 && l.purpose == std::string_view("Н"_cp)) vol13(8, 4, fig.count);
                return;
            }
            default: return;
        }
    }

    // A dispensarisation or examination line (figures signed) into the fixed and detail rows.
    void disp(dbf::Area* a, const VedPlaces& f, const Line& l, int i, int m, int sign) {
        const Num s(sign);
        // Signs each figure as it is read, so nothing after this point has to think of the sign.
        auto n = [&](const shell::RowField (&pos)[2]) { return shell::row_num(a, pos[i]) * s; };
        DispLine d;
        d.disp_typ = l.disp_typ, d.disp_level = l.disp_level, d.disp_oplat = l.disp_oplat, d.detail = l.detail;
        d.student = text::alltrim(shell::row_text(a, f.pens)) == "S";
        d.visit = n(f.visit), d.sum_k = n(f.sum_k), d.sumv2 = n(f.sumv2), d.sum_sngl = n(f.sum_sngl);
        // Label, age label and percent serve the detail rows only; without those rows the lookups
        // are spared and the fields stay at their defaults.
        if (a_.specialists) {
            at_month(m);
            const LabelLine x = label_line(l);
            const KsgLookup ksg = [&](const std::string& purpose, long kpg, long ksg_no) {
                return intake::controls::FSEEKKSG(purpose, kpg, ksg_no, month_day_, 1);
            };
            d.label = FDOCNAME(x, LabelOptions{}, ksg);
            d.age = FTYPED(x, 0, false).value_or("");
            d.pct = l.pr;
            // The percent is worked out only for places 1 and 2; elsewhere a line without one
            // keeps 0.
            if (d.pct == 0 && l.place <= 2) {
                PercentLine pl{l.place, std::string(l.purpose), std::string(l.kval), std::string(l.doc_param),
                               l.disp_oplat, l.disp_typ, l.ksg_sluch, year_};
                d.pct = poly_percent(pl);
            }
        }
        // A type or stage without a fixed row of its own is said once on the console.
        if (!ITOGIDISP(DispOptions{v_.vid, v_.vidtar, a_.specialists, a_.research}, d, rows_.disp.fixed, rows_.disp.detail) &&
            unplaced_.insert({l.disp_typ, l.disp_level}).second && term::installed())
            term::con().qout(std::string("Нет строки таблицы: DISP_TYP "_cp) + std::to_string(l.disp_typ) + ", DISP_LEVEL " +
                             std::to_string(l.disp_level));
    }

    // Grouping 5: a line whose label carries a group number also counts in the row of its profile group.
    template <class Add>
    void ksg_group_row(const RowKey& key, const Line& l, Add add) {
        // The group number sits in characters 4 to 9 of the label and the profile group in the
        // first three. When 4 to 9 are blank the line already stands in the profile group's row,
        // and a second addition would double it. The length test keeps the cut within the label.
        if (v_.profil != 5 || key.label.size() < 10 || text::alltrim(key.label.substr(4, 6)).empty()) return;
        const long kpg = std::atol(text::alltrim(key.label.substr(0, 3)).c_str());
        // Age label, percent and part are taken over; only the label changes, to the one found for
        // group number 0.
        RowKey k = key;
        k.label = intake::controls::FSEEKKSG(std::string(l.purpose), kpg, 0, month_day_, 1);
        add(k);
    }

    // The hospital group as far as the day hospitals of kind 15 and the kind-13 volume table read it.
    void hospital(dbf::Area* a, const VedPlaces& f, const Line& l, int i, int m, int sign, intake::CountVol vol) {
        // How the stay filter reads: 0 and 12 take everything, 10 and 13 any line with a stay, 11
        // only lines without one, and another number just that stay.
        if (!(v_.vidlong_r == 0 || v_.vidlong_r == 12 || l.long_r == v_.vidlong_r ||
              ((v_.vidlong_r == 10 || v_.vidlong_r == 13) && l.long_r > 0) || (v_.vidlong_r == 11 && l.long_r == 0)))
            return;
        // From 2014 on these two doctor codes are not counted in any hospital row.
        if (year_ >= 2014 && (l.doctor == 1242 || l.doctor == 1503)) return;
        const Num s(sign);
        auto n = [&](const shell::RowField (&pos)[2]) { return shell::row_num(a, pos[i]); };
        HospLine h;
        h.detail = l.detail, h.over_base = l.over_base, h.mes = shell::row_num(a, f.mes_id) != Num();
        // Looks at both halves on purpose: care days in either one mark the line, whichever half
        // is being counted.
        h.care_days = shell::row_num(a, f.bed_care[0]) != Num() || shell::row_num(a, f.bed_care[1]) != Num();
        h.has_date_tar_d = l.date_tar_d, h.working = i == 0;
        h.visit = n(f.visit), h.bed_day = n(f.bed_day), h.bed_stat = n(f.bed_stat), h.visit_stat = n(f.visit_stat);
        h.bed_care = n(f.bed_care), h.summa_care = shell::row_num(a, f.summa_care), h.sum_care_k = shell::row_num(a, f.sum_care_k);
        h.summa = n(f.summa), h.sum_k = n(f.sum_k), h.summa_tf = n(f.summa_tf), h.sum_sngl = n(f.sum_sngl);
        h.sum_b = n(f.sum_b), h.sum_dop = n(f.sum_dop), h.tar1_s = n(f.tar1_s), h.tar2_s = n(f.tar2_s);
        HospFigures fig = hosp_figures(h, HospRules{v_.vidtar, v_.vidstac, a_.extra, vol.include, vol.stay24});
        if (!fig.counts) return;
        // The figures were worked out unsigned and get their sign once, here. Only the values read
        // from the table further down still need `s`.
        fig = signed_hosp(fig, sign);
        Num count = fig.count, days = fig.days, dial_count = fig.dialysis_count, stat_days = fig.stat_days;
        Num sum_b = fig.sum_b, sum_k = fig.sum_k, dial_sum = fig.dialysis_sum;
        const bool day_stay = l.purpose == std::string_view("Д"_cp);
        if (v_.vid == 2) {
            stac(a, f, l, i, m, sign, fig);
            // The figures already have their sign, so -1 turns them round, while `-sign` goes
            // along for the values `stac` reads itself. The last argument tells the rules that
            // this is a subtraction.
            if (counted_earlier(l, m)) stac(a, f, l, i, m, -sign, signed_hosp(fig, -1), true);
            return;
        }
        if (v_.vid == 13) {
            // Row 10 takes cases, except at places 4 and 14, where it takes days; the other
            // purposes go to row 11 by days.
            if (l.purpose == std::string_view("К"_cp)) vol13(10, 3, l.place == 4 || l.place == 14 ? days : count);
            else vol13(11, 4, days);
            return;
        }
        // The all-day-hospitals table takes only purpose "Д" from the hospital group.
        if (v_.vid != 15 || !day_stay) return;
        // The high-tech kinds gather the day-hospital lines into the high-tech rows.
        if (v_.vidstac == 2 || v_.vidstac == 7 || v_.vidstac == 8) {
            stac(a, f, l, i, m, sign, fig);
            return;
        }
        at_month(m);
        const DialysisLine dl{l.place, l.purpose, l.ksg_sluch, l.hmp_id, true, l.doc_param};
        const std::optional<int> dial = dialysis_kind(dl, in_bed_, v_.vidstac);
        const RowKey& key = key_of(l, dial ? true : in_bed_, true);
        Svod4Rows& R = rows_;
        // Dialysis lines go to their own table, and the return at the end of this block keeps them
        // out of the general one.
        if (l.ksg_sluch == 0 && l.hmp_id == 0 && has(l.doc_param, "DIAL")) {
            const Num dop = (v_.vidstac == 0 || v_.vidstac == 3) && l.date_tar_d ? n(f.sum_dop) * s : Num();
            auto put = [&](const RowKey& k) {
                SectionRow& r = R.ds_dial.row(k);
                // Columns 7-9 are the hospital's own and 10-12 the total, which the polyclinic's
                // lines also add to after their own 4-6. The first of the three holds days here.
                for (int at : {7, 10})
                    R.ds_dial.add(r, at, days), R.ds_dial.add(r, at + 1, dial_count), R.ds_dial.add(r, at + 2, dial_sum + dop);
                if (k.part == 3) r.as_text = true;
            };
            put(key);
            if (dial == 1) {
                RowKey plain = key_of(l, false, true);
                plain.part = 3;
                put(plain);
            }
            return;
        }
        // With `vidstac` 3 the services count as days, so they may not appear in the dialysis
        // column as well.
        if (v_.vidstac == 3) dial_count = Num();
        auto put = [&](const RowKey& k) {
            SectionRow& r = R.ds_all.row(k);
            // Columns 12-15 are the hospital's share and 16-19 the total shared with the
            // polyclinic's lines. `days` stands where those lines put their count and `stat_days`
            // where they put their days.
            for (int at : {12, 16})
                R.ds_all.add(r, at, days), R.ds_all.add(r, at + 1, stat_days), R.ds_all.add(r, at + 2, sum_b),
                    R.ds_all.add(r, at + 3, sum_k);
            R.ds_all.add(r, 21, dial_count), R.ds_all.add(r, 22, dial_sum);
            if ((l.over_base == 4 && l.detail != 3) || l.over_base == 10 || l.over_base == 12)
                R.ds_all.add(r, 28, days), R.ds_all.add(r, 29, stat_days), R.ds_all.add(r, 30, sum_k);
        };
        put(key);
        ksg_group_row(key, l, put);
    }

    // A line of kind 2 (figures signed): the high-tech care rows for the high-tech kinds, the standards-of-care
    // rows for the modernisation programme, else the rows of the bed payment. `taking_back` the subtraction
    // of an identified person's earlier care.
    void stac(dbf::Area* a, const VedPlaces& f, const Line& l, int i, int m, int sign, const HospFigures& fig,
              bool taking_back = false) {
        const Num s(sign);
        auto n = [&](const shell::RowField (&pos)[2]) { return shell::row_num(a, pos[i]); };
        // Set here as well, since lines of kind 2 arrive without it and the labels below are
        // looked up for the month.
        at_month(m);
        BedLine sl;
        sl.place = l.place, sl.purpose = l.purpose, sl.detail = l.detail, sl.over_base = l.over_base;
        sl.fin_src = l.fin_src, sl.prizn_zs = l.prizn_zs, sl.hmp_id = l.hmp_id, sl.ksg_sluch = l.ksg_sluch;
        sl.dial_doctor = has(l.doc_param, "DIAL");
        // Left at zero unless extra financing was asked for, so the sums need no test of their own
        // later on.
        if (a_.extra) sl.extra1 = n(f.tar1_s) * s, sl.extra2 = n(f.tar2_s) * s;
        if ((v_.vidstac == 0 || v_.vidstac == 3) && l.date_tar_d) sl.sum_dop = n(f.sum_dop) * s;
        const std::optional<Settlement> at = v_.vidrazr == 2 ? std::optional(settlement(std::string(l.codcity))) : std::nullopt;
        StacRows& R = rows_.stac;
        if (v_.vidtar == 2) {
            // Neither the standards-of-care rows nor the high-tech rows take anything back: both
            // branches leave before adding.
            if (taking_back) return;
            RowKey k;
            // Without `viewspec` the label stays empty, so the lines of all doctors with the same
            // standard meet in one row. The percent and part of the key are then put to other use,
            // as the standard's number and its model.
            if (v_.viewspec) k = key_of(l, in_bed_, true);
            k.pct = static_cast<int>(shell::row_int(a, f.mes_id));
            k.part = a_.models ? static_cast<int>(shell::row_int(a, f.model_id)) : 0;
            add_mes(R, sl, fig, k, shell::SEEKMES(k.pct, k.part), n(f.summa_ff) * s, n(f.summa_tf) * s, v_.tarmes, at);
            return;
        }
        if (v_.vidstac == 2 || v_.vidstac == 7 || v_.vidstac == 8) {
            if (taking_back) return;
            add_hmp(R, sl, fig, at, a_.extra, [&](HmpRow& r) { PFILLHMP(r, run_.ctx.year + two(m), l.lech); });
            return;
        }
        const DialysisLine dl{l.place, l.purpose, l.ksg_sluch, l.hmp_id, true, l.doc_param};
        const std::optional<int> dial = dialysis_kind(dl, in_bed_, v_.vidstac);
        StacTargets t;
        t.key = key_of(l, dial ? true : in_bed_, true);
        t.settlement = at;
        // The plain copy is wanted only for lines a dialysis doctor gave outside a case group and
        // high-tech care, the same condition that opens the dialysis table of kind 15.
        if (dial == 1 && l.ksg_sluch == 0 && l.hmp_id == 0 && sl.dial_doctor) {
            t.plain = key_of(l, false, true);
            t.plain->part = 3;
        }
        // Sets the profile-group key only when grouping 5 applies and the label has a group
        // number; otherwise `t.kpg` stays unset.
        ksg_group_row(t.key, l, [&](const RowKey& k) { t.kpg = k; });
        add_stac(R, sl, fig, t, StacRules{v_.vidstac, a_.extra, taking_back});
    }

    // The settlement of residence of a line, looked up once per code.
    const Settlement& settlement(const std::string& codcity) {
        // An entry in a map keeps its place, so the reference stays good while other settlements
        // are added.
        auto [it, fresh] = settlements_.try_emplace(codcity);
        if (fresh) {
            const Value c = shell::SEEKCITY1(codcity);
            it->second = settlement_of(c.at(1).text(), static_cast<long>(c.at(2).num().to_int()));
        }
        return it->second;
    }

    // The name of a doctor by code (the dialysis doctor of a service line), looked up once.
    const std::string& doctor_name(int code) {
        auto [it, fresh] = doctor_names_.try_emplace(code);
        if (fresh) {
            // A code that is not found leaves an empty name in the cache and costs no second
            // search.
            if (dbf::Area* doc = ws().area("DOC")) {
                dbf::KeepPlace keep(doc);
                if (dbf::seek_in(doc, 1, Value(str(Num(code), 4)))) it->second = text::alltrim(fld::text(doc, "NAME"));
            }
        }
        return it->second;
    }

    // `row` counts from 1. The fixed rows must already be there: on an empty table the first test
    // drops every figure. Columns 0 and 1 are not for numbers and are refused.
    void vol13(int row, int column, Num x) {
        if (row < 1 || static_cast<std::size_t>(row) > rows_.vol13.size()) return;
        SectionRow& r = rows_.vol13[static_cast<std::size_t>(row - 1)];
        if (column >= 2 && static_cast<std::size_t>(column) < r.cells.size()) r.cells[static_cast<std::size_t>(column)] += x;
    }

    // The first day of month `m`, which the profile-group labels are looked up for.
    void at_month(int m) {
        // Saves making the date for every line. `month_` starts at 0, which is no month, so the
        // first call always sets it.
        if (m == month_) return;
        month_ = m;
        month_day_ = Date::ymd(year_, m, 1);
    }

    const ReportRun& run_;
    const ReportValues& v_;
    const Svod4Answers& a_;
    int vidfmba_, vidcateg_, vidatt_, year_;
    bool in_bed_;
    Date month_day_;
    int month_ = 0;
    // Only the profile-group labels (groupings 4 and 5) are looked up by the month.
    bool keyed_month_ = v_.profil == 4 || v_.profil == 5;
    std::optional<VedPlaces> places_;
    std::vector<std::string> stays_ = stay_labels();
    std::map<int, std::string> doctor_names_;
    std::map<std::string, Settlement> settlements_;
    dbf::Area* places_for_ = nullptr;
    Svod4Rows rows_;
    std::unordered_map<int, DocRow> specialities_;
    // The row keys made so far, by what they are made of.
    struct KeyInputs {
        // The markers, the month's first day, the two flags, then the purpose and the qualification each
        // packed with its length (-1 when longer than three bytes: both are then kept in `longer`).
        std::array<std::int32_t, 22> n{};
        std::string longer;
        bool operator==(const KeyInputs&) const = default;
        // Puts the length in the lowest byte and the text above it: "Ф", byte 0x94 in code page
        // 866, gives 0x9401, and an empty text gives 0. The length keeps a short text from
        // equalling a longer one. Three bytes ending in one of 0x80 or above also come out
        // negative, and `longer` is then filled as well, which does no harm.
        static std::int32_t packed(std::string_view s) {
            if (s.size() > 3) return -1;
            std::uint32_t v = static_cast<std::uint32_t>(s.size());
            for (std::size_t i = 0; i < s.size(); ++i)
                v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * (i + 1));
            return static_cast<std::int32_t>(v);
        }
    };
    struct KeyInputsHash {
        std::size_t operator()(const KeyInputs& k) const {
            std::uint64_t h = k.longer.empty() ? 0 : std::hash<std::string>()(k.longer);
            // Takes the numbers in pairs, so the array must keep an even size: with an odd one `i
            // + 1` would read past its end. Going through unsigned stops a negative lower half
            // from spilling into the upper one.
            for (std::size_t i = 0; i < k.n.size(); i += 2) {
                const std::uint64_t w =
                    static_cast<std::uint32_t>(k.n[i]) | std::uint64_t{static_cast<std::uint32_t>(k.n[i + 1])} << 32;
                h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
                h ^= h >> 29;
            }
            return static_cast<std::size_t>(h);
        }
    };
    // That is 4096 keys. The limit is tested before a line is read, so the handful of keys one
    // line adds may go a little beyond it.
    static constexpr std::size_t kKeysKept = 1 << 12;
    std::unordered_map<KeyInputs, RowKey, KeyInputsHash> keys_;
    std::set<std::pair<int, int>> unplaced_;  // dispensarisation types and stages said to have no row
};

// Kinds without a heading, such as 17 and 18, give null, and the document then has none.
const char* heading(int vid) {
    switch (vid) {
        case 1: return "П О Л И К Л И Н И К А";
        case 2: return "С Т А Ц И О Н А Р";
        case 3: return "П А Р А К Л И Н И К А";
        case 11: return "Диспансеризация";
        case 12: return "Медицинские осмотры";
        case 13: return "Объемы МП";
        case 15: return "Дневные стационары всех типов";
        default: return nullptr;
    }
}

void show(const std::string& title, const std::string& file, TotalsDoc& d) {
    // Opens the viewer only when documents are to be built; in other runs the lines can still be
    // collected through `run.text`.
    if (documents_built()) shell::VIEWDOC(title, file, {}, shell::BSETPRN, 4, shell::MGREPORT::text(d.lines));
}

}  // namespace

std::map<int, KindPrinter>& kind_printers() {
    // Made on first use, so it can be filled from any initialisation order, and it lasts as long
    // as the program.
    static std::map<int, KindPrinter> printers;
    return printers;
}

std::vector<NamedDoc>& extra_documents() {
    // A hand-over place: a printer may leave named documents here, and `SVOD4` then offers a menu
    // of them instead of the single document. It is emptied before the printer runs and again at
    // the end.
    static std::vector<NamedDoc> docs;
    return docs;
}

Svod4Rows svod4_rows(const ReportRun& run, const Svod4Answers& a, int vidfmba, int vidcateg, int vidatt) {
    Scan scan(run, a, vidfmba, vidcateg, vidatt);
    // The fixed rows must exist before the first line is read, as the scan adds to them and does
    // not create them.
    if (run.v.vid == 13) PFILLVED13(scan.rows().vol13);
    if (run.v.vid == 11) PFILLVED11(scan.rows().disp.fixed);
    if (run.v.vid == 12) PFILLVED12(scan.rows().disp.fixed);
    // The institutions are listed completely before any of them is read, so reading does not
    // interfere with walking the list.
    std::vector<Leaf> leaves;
    walk_list(run.v.typ, run.lpu_row, [&] {
        dbf::Area* l = ws().area("LPU");
        const long npp = fld::n(l, "NPP");
        // Kind 3 looks for institutions in the paraclinic table. The others go by the statement
        // table, and kind 13, which reads both, says so with `par`.
        if (run.v.vid == 3) {
            GODOWN4(npp, leaves, "PAR");
        } else {
            LeafData ld;
            ld.alias = "VED";
            if (run.v.vid == 13) ld.par = true;
            GODOWN3(npp, leaves, ld);
        }
    });
    // Optional because either table may be absent. They are declared before the object below and
    // so destroyed after it: the relations are back by the time the places are restored.
    std::optional<dbf::KeepPlace> keep_ved, keep_par;
    if (dbf::Area* ved = ws().area("VED")) keep_ved.emplace(ved);
    if (dbf::Area* par = ws().area("PAR")) keep_par.emplace(par);
    // The lines' specialities are looked up once per code, not by the relations at every line; the
    // relations are set again once, when the walk of every leaf is over.
    const Unrelated unrelated("VED");
    for (const Leaf& leaf : leaves) {
        if (term::installed()) term::con().qout(leaf.name.substr(0, 48));
        scan.leaf(leaf.npp);
    }
    // The hospital rows keep what they added to the two totals.
    if (run.v.vid == 2) scan.rows().nsum1 += scan.rows().stac.nsum1, scan.rows().nsum2 += scan.rows().stac.nsum2;
    // Moved out, as the scan ends with this function; nothing may use its rows after this.
    return std::move(scan.rows());
}

// Reads the paraclinic lines of one institution and month from the current position on, so the
// caller has to find the first one. Kind 13 puts visits in the volume rows; other kinds add to the
// two totals, and kind 3 also to the groups. The given totals come back increased, or unchanged
// when there is no table.
std::pair<Num, Num> SVOD4PAR(const ReportRun& run, long lpu, int month, std::vector<SectionRow>& rows,
                             const ParRun& p, Num nsum1, Num nsum2, std::vector<ParGroup>* groups) {
    std::map<std::string, std::string> names;  // research code -> the purpose's name
    dbf::Area* par = ws().area("PAR");
    if (!par) return {nsum1, nsum2};
    dbf::Area* doc = ws().area("DOC");
    auto pos = [par](const char* n) { return par->field_pos(n); };
    const int f_lpu = pos("NPPLPU"), f_month = pos("MONTH"), f_purpose = pos("PURPOSE"), f_lech = pos("DATE_LECH");
    const int f_over_base = pos("OVER_BASE"), f_over_mz = pos("OVER_MZ"), f_pr_nov = pos("PR_NOV"), f_typed = pos("TYPED");
    const int f_category = pos("CATEGORY"), f_stac = pos("STACIONAR");
    const int f_param = doc ? doc->field_pos("PARAM_EX") : 0;
    const int f_rsrch = pos("RSRCH_ID"), f_cond = pos("COND_ID"), f_doc_name = doc ? doc->field_pos("NAME") : 0;
    const int f_doc_typed = doc ? doc->field_pos("TYPED") : 0;
    const std::string year = run.ctx.year;
    for (; !par->eof() && to_int(par->field_num(f_lpu)) == lpu && to_int(par->field_num(f_month)) == month; par->skip()) {
        auto n = [par](int at) { return to_int(par->field_num(at)); };
        if (!vidoth_admits(p.vidoth, !par->field_date(f_lech).empty())) continue;
        const int over_base = n(f_over_base), over_mz = n(f_over_mz), pr_nov = n(f_pr_nov);
        // 0 takes all lines, 1 those without an `over_base`, 3 those with one; another value takes
        // none.
        if (!(p.vidstac == 0 || (p.vidstac == 1 && over_base == 0) || (p.vidstac == 3 && over_base != 0))) continue;
        // 2 takes everything except mark 3. Otherwise the mark must equal the choice, and choice 1
        // also takes lines with `pr_nov` 2 unless `repeated` is set.
        const bool volumes = p.vidmz == 2 ? over_mz != 3 : over_mz == p.vidmz || (p.vidmz == 1 && pr_nov == 2 && !p.repeated);
        if (!volumes) continue;
        const std::optional<int> sign = repeated_sign(pr_nov, over_mz, p.vidmz, p.repeated, month, run.ctx.nbeg, run.ctx.nend);
        if (!sign) continue;
        if (!network_admits(p.feld, n(f_typed)) || !tariff_admits(p.vidfmba, p.vidcateg, n(f_category))) continue;
        // `DOC` is read where it stands, without a search, so it has to be following `PAR`. When
        // it stands at its end the line has no doctor and the tags are empty.
        const std::string param = doc && !doc->eof() ? std::string(doc->field_text(f_param)) : std::string();
        const std::string research = research_code(std::string(par->field_text(f_purpose)), param);
        for (const RowGroup& rg : row_groups(run.ctx, par)) {
            const std::string s = rg.group == 1 ? "1" : "";
            const std::string key = text::alltrim(par->field_text(par->field_pos(paired_column("SMOFIN", s))));
            if (!insurer_admits(p.vid, p.insurer, p.vidfin, key)) continue;
            const Num sign_n(*sign);
            const Num visits = par->field_num(par->field_pos(paired_column("VISIT", s))) * sign_n;
            // A half without visits is passed over entirely, its sums included, so it adds nothing
            // to the totals either.
            if (visits == Num()) continue;
            if (p.vid == 13) {
                // A purpose without a column, or a place of care outside 0-3, counts nowhere.
                const auto cell = par13_cell(year, research, n(f_stac));
                if (!cell) continue;
                // Every visit goes to the row of its place of care and to row 13, the sum of all.
                // Research "26" in 2020 with `STACIONAR` 0 adds to rows 6 and 13 in column 5.
                for (int row : {cell->row, 13}) {
                    if (static_cast<std::size_t>(row) > rows.size()) continue;
                    rows[static_cast<std::size_t>(row - 1)].cells[static_cast<std::size_t>(cell->column)] += visits;
                }
            } else {
                auto half = [&](const char* pattern) { return par->field_num(par->field_pos(paired_column(pattern, s))) * sign_n; };
                const Num sum_b = half("SUMMA"), sum_k = half("SUM#_K");
                // Comes before the test for kind 3, so the totals grow even when no groups were
                // asked for.
                nsum1 += sum_b, nsum2 += sum_k;
                if (groups && p.vid == 3) {
                    ParLabelLine pl;
                    pl.from2020 = year >= "2020";
                    pl.purpose = text::alltrim(par->field_text(f_purpose));
                    pl.par_typed = n(f_typed);
                    if (doc && !doc->eof()) {
                        pl.doc_name = text::alltrim(doc->field_text(f_doc_name));
                        pl.doc_typed = to_int(doc->field_num(f_doc_typed));
                    }
                    // The separate research lookup serves the years before 2020 only; later labels
                    // do without it.
                    if (!pl.from2020) pl.research = shell::SEEKRSRCH(par->field_text(f_rsrch), n(f_cond));
                    ParLine line;
                    line.code = research, line.purpose = pl.purpose, line.stacionar = n(f_stac);
                    // Each code's name is looked up once per call, since many lines share a code.
                    auto known = names.find(research);
                    if (known == names.end()) known = names.emplace(research, par_purpose_name(research)).first;
                    line.name = known->second;
                    line.label = par_label(pl, p.profil), line.age = par_age(pl, p.profil);
                    line.over_base = over_base, line.visits = visits, line.uet = half("UET_ALL");
                    line.days = half("BED_DAY"), line.sum_b = sum_b, line.sum_k = sum_k;
                    add_par_line(*groups, line);
                }
            }
        }
    }
    return {nsum1, nsum2};
}

void SVOD4(const ReportRun& run) {
    // A working copy: some choices are reset below, and the caller's run must not change.
    ReportValues v = run.v;
    const ReportContext& c = run.ctx;
    const std::string& y = c.year;
    const std::string last = y + two(c.nend);
    Svod4Answers a;
    // The questions of the kind.
    if (y >= "2014" && (v.vid == 1 || v.vid == 2 || v.vid == 15) && v.vidstac != 2 && v.vidstac != 3 &&
        v.vidstac != 7 && v.vidstac != 8)
        a.show_b = ask("Запрос|Показывать суммы без коэффициентов индексации в стационарах всех типов?", 2);
    bool dial_answer = false;
    if (asks_dialysis_in_bed(last, v.vid, v.profil)) dial_answer = ask("Запрос|Включать в оплату койки услуги диализа?", 1);
    // The answer is only one input; the function also settles the cases in which the question is
    // not asked, and then gets a no.
    a.dialysis = dialysis_in_bed(last, v.vid, v.profil, dial_answer);
    dbf::Area* lpu = ws().area("LPU");
    // Without an `LPU` row this is 0, but the call below tests the table too, so a missing one
    // does not pass for the whole territory.
    const long npprev = lpu ? fld::n(lpu, "NPPPREV") : 0;
    if (extra_condition(run, lpu && npprev == 0)) {
        std::string q = y == "2015" ? "Запрос|Включать в отчет доп.лек.обеспечение за счет средств НСЗ ФФОМС ?"
                                    : std::string("Запрос|Включать данные о доп.финансировании из средств МБТ субъекта") +
                                          (y == "2024" && c.nend == 12 ? "/ФФОМС" : "") + " ?";
        a.extra = ask(q.c_str(), 2);
    }
    if (asks_repeated(y, v.vid, v.vidmz, c.nbeg, c.nend)) {
        const std::string q = std::string("Запрос|") + (v.vidmz == 2 ? "Исключить" : "Учитывать") +
                              " повторно поданные объемы МП,|снятые ранее с оплаты по причине превышения МЗ?";
        // The answer is turned round: yes means that the resubmitted volumes are handled as asked,
        // and `repeated` is then false. When the question does not apply, the default of the
        // answers stays.
        a.repeated = !ask(q.c_str(), 2);
        a.note = repeated_note(v.vidmz, a.repeated);
    }
    // For a single institution under another one, except number 27, both tariff choices are
    // dropped. This comes before the title, so the title and the filter agree.
    if (v.typ == 0 && lpu && npprev != 0 && npprev != 27) v.vidfmba = 0, v.vidcateg = 0;
    // The out-of-region table stands under `VED` until the run ends, whatever way it ends.
    std::optional<ExtAsVed> ext;
    if (v.vidext == 1) {
        ext.emplace();
        // If the out-of-region table cannot be put in place the report ends here, before anything
        // is printed.
        if (!*ext) return;
        ws().select("LPU");
    }
    // The insurer is asked for only after a no to "all insurers". A 0 from the choice means none
    // was picked and ends the run.
    if (v.vidfin == 1 && !ask("Запрос|Посмотрим финансирование ч/з ВСЕ СМО?", 1)) {
        a.insurer = GETSMO(0);
        if (a.insurer == 0) return;
    }
    if (v.vid == 2 && v.vidtar == 2 && !v.viewspec) a.models = ask("Запрос|Модели по МЭС раскрывать ?", 1);
    if (v.vid == 11 || v.vid == 12) {
        // `late` changes only the wording of the two questions, not what is counted.
        const bool late = (v.vid == 11 && last > "201905") || (v.vid == 12 && y >= "2020");
        a.specialists = ask((std::string("Запрос|Осмотры специалистами") +
                             (late ? ", учитываемые в отчетах по АПМП," : "") + " показывать ?").c_str(), 2);
        // Examinations come first: without them the research question is skipped and its answer
        // keeps its default.
        if (a.specialists && ((v.vid == 11 && last >= "201505") || (v.vid == 12 && y >= "2018")))
            a.research = ask((std::string("Запрос|Исследования") +
                              (late ? " и осмотры, не учитываемые в отчетах по АПМП," : "") + " показывать?").c_str(), 2);
    }
    int vidatt = v.vidatt;
    // The attachment choice has a meaning only for kind 1 with `vidpf` 4 from 2013 on. Elsewhere
    // it is set to 1, so neither the title nor the filter acts on a value left over from another
    // report.
    if (!(y >= "2013" && v.vid == 1 && v.vidpf == 4)) vidatt = 1;

    // The title.
    TotalsDoc doc;
    TitleCond tc;
    tc.vidoth = v.vidoth, tc.vidfin = v.vidfin, tc.smo = a.insurer, tc.vidpop = v.vidpop, tc.vidmz = v.vidmz;
    tc.vidmo = run.vidmo, tc.vidpf = v.vidpf, tc.vidatt = vidatt, tc.vidstac = v.vidstac;
    PTITLE(doc.lines, v.kvart, v.typ, c.nbeg, c.nend, y, tc);
    Title1 t1;
    t1.vid = v.vid, t1.vidstac = v.vidstac, t1.period_end = last, t1.feld = v.feld, t1.vidfmba = v.vidfmba;
    t1.vidcateg = v.vidcateg, t1.vidlong_r = v.vidlong_r, t1.smo = a.insurer, t1.profil = v.profil;
    t1.research = a.research, t1.extra = a.extra, t1.dialysis = a.dialysis, t1.note = a.note;
    t1.long_r = stay_labels();
    PTITLE1(doc.lines, t1);

    // The scan and the printers must see the adjusted values, so they are given this copy and not
    // the original run.
    ReportRun inner = run;
    inner.v = v;
    Svod4Rows rows = svod4_rows(inner, a, v.vidfmba, v.vidcateg, vidatt);

    // The document.
    if (v.vidtar != 1) doc.lines.push_back(PTITLETAR(v.vidtar, v.tarmes));
    // The heading is optional; the table below it can stand without one.
    if (const char* h = heading(v.vid)) {
        doc.lines.emplace_back("  ");
        std::string s = text::to_cp866(h);
        if (v.vid == 2 && v.vidext == 1)
            s += std::string(" (иногородни"_cp) + "e" + (v.vidreg == 1 ? std::string(",б/з др.регионов и безадресных"_cp) : std::string()) + ")";
        doc.lines.push_back(s);
    }
    extra_documents().clear();
    auto printer = kind_printers().find(v.vid);
    // A kind with no registered printer ends with a message, and nothing reaches the viewer or
    // `run.text`. A printer that returns false is treated the same way below.
    if (printer == kind_printers().end()) {
        ui::PMSG("Сообщение|Печать итогов этого вида помощи будет сделана позже"_cp);
        return;
    }
    Svod4Print pr{inner, a, rows, PrintOptions{y, v.profil, a.show_b, hospital_name_caption(v.profil)}, doc};
    if (!printer->second(pr)) {
        ui::PMSG("Сообщение|Печать итогов этого вида помощи будет сделана позже"_cp);
        return;
    }
    // The width is raised only by an added table, so 0 tells that no table was made, even though
    // the title lines are already there.
    if (doc.width == 0) {
        doc.lines.emplace_back("  ");
        doc.lines.emplace_back("Нет данных за выбранный период"_cp);
    }
    doc.width = std::max<std::size_t>(doc.width, 80);
    auto pad_first = [](TotalsDoc& d) {
        // Only the first line is widened to the document's width, at least 80; a line that is
        // already longer is not cut.
        if (!d.lines.empty() && d.lines[0].size() < d.width) d.lines[0].resize(d.width, ' ');
    };
    pad_first(doc);
    // Done before the viewer opens, so a caller that wants the text gets it whether or not
    // anything is shown.
    if (run.text) run.text->insert(run.text->end(), doc.lines.begin(), doc.lines.end());
    const std::string tmp = shell::folders().tmp;
    std::vector<NamedDoc>& more = extra_documents();
    if (!more.empty()) {
        for (auto& m : more) {
            m.doc.width = std::max<std::size_t>(m.doc.width, 80);
            pad_first(m.doc);
        }
        std::vector<std::string> items;
        for (const auto& m : more) items.push_back(m.item);
        summary::document_menu(items, [&](std::size_t i) {
            // The files are numbered from 1 by menu position: the first item goes to `SVOD1.TXT`.
            show(more[i].item, tmp + "SVOD" + std::to_string(i + 1) + ".TXT", more[i].doc);
        });
    } else {
        show(std::string("Итоги за период"_cp), tmp + "SVOD.TXT", doc);
    }
    shell::PDELFILEOUT(tmp + "SVOD.TXT");
    extra_documents().clear();
}

void install() {
    // Mode 4 may not be registered, and then only the printers are set.
    if (ReportMode* m = report_mode(4)) m->build = SVOD4;
    auto& p = kind_printers();
    // The tables follow one another in a fixed order, and an empty section is left out. With
    // `vidtar` 2 the modernisation table takes the place of all of them and has no footer.
    p[1] = [](Svod4Print& x) {
        Svod4Rows& r = x.rows;
        if (x.run.v.vidtar == 2) {
            if (!r.modern.empty()) POLPM(x.doc, r.modern);
            return true;
        }
        if (!r.app.empty()) POLAPMP(x.doc, r.app, x.options);
        if (!r.pol_stac.empty()) POLSTAC(x.doc, r.pol_stac, x.options);
        if (!r.stom.empty()) POLSTOM(x.doc, r.stom, x.options);
        if (!r.dial_app.empty()) POLDIAL(x.doc, r.dial_app, x.options, 1);
        if (!r.dial_ds.empty()) POLDIAL(x.doc, r.dial_ds, x.options, 2);
        // The closing totals are written only under a table; otherwise they would stand beneath
        // the note that there is no data.
        if (x.doc.width != 0) {
            const auto foot = poly_footer(r.nsum1, r.nsum2);
            x.doc.lines.insert(x.doc.lines.end(), foot.begin(), foot.end());
        }
        return true;
    };
    p[2] = print_hospital;
    p[15] = [](Svod4Print& x) {
        // The high-tech kinds print the day-hospital rows in the hospital's high-tech table.
        if (x.run.v.vidstac == 2 || x.run.v.vidstac == 7 || x.run.v.vidstac == 8) return print_day_hospitals_hmp(x);
        // Called even when only dialysis rows exist, since `DS_ALL` prints the dialysis table as
        // well.
        if (!x.rows.ds_all.empty() || !x.rows.ds_dial.empty()) DS_ALL(x.doc, x.rows.ds_all, x.options, x.rows.ds_dial);
        return true;
    };
    // One printer for both kinds; the kind is passed on so that the table can tell them apart.
    p[17] = p[18] = [](Svod4Print& x) {
        if (!x.rows.volsum.empty()) VOLSUM(x.doc, x.run.v.vid, x.rows.volsum, x.options);
        return true;
    };
    p[3] = [](Svod4Print& x) {
        // The paraclinic report can come as several tables, added one below the other; the width
        // ends up as that of the widest.
        for (const auto& rep : PCLINIC(x.rows.par)) add_table(x.doc, rep);
        if (x.doc.width != 0) {
            const auto foot = par_footer(x.rows.nsum1, x.rows.nsum2);
            x.doc.lines.insert(x.doc.lines.end(), foot.begin(), foot.end());
        }
        return true;
    };
    p[11] = p[12] = [](Svod4Print& x) {
        // The table has rows when a fixed row has cases or, with the examinations shown, a detail row exists;
        // without any the document says there is no data.
        const DispRows& d = x.rows.disp;
        const bool any = std::any_of(d.fixed.begin(), d.fixed.end(), [](const DispRow& r) { return r.cases != Num(); }) ||
                         (x.answers.specialists && !d.detail.empty());
        if (any) add_table(x.doc, PRINTDISP(d.fixed, d.detail, x.run.v.vid, x.answers.specialists));
        return true;
    };
    p[13] = [](Svod4Print& x) {
        // No table means that nothing is added, the width stays 0, and `SVOD4` writes its no-data
        // line.
        if (auto rep = VOLUMES(x.rows.vol13, x.options.year)) add_table(x.doc, *rep);
        return true;
    };
}

}  // namespace tarvel::reports::totals
