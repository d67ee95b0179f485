// The ambulance and paraclinic statements.
#include <algorithm>
#include <map>
#include <optional>

#include "intake/pricing/statement_lines.hpp"
#include "intake/reception/periods.hpp"
#include "intake/settlement/kit.hpp"
#include "intake/settlement/settlement.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "shell/finans.hpp"
#include "shell/util.hpp"

namespace tarvel::intake {

using namespace settlement;
using shell::MGCOLUMN;
using shell::MGGROUP;

namespace {

// A filled DATE_LECH marks a line as belonging to an earlier reporting period. Such lines go into
// the ordinary totals and again into the "ранее" columns, so those columns are a part of the total
// and must not be added to it.
bool earlier(const Line& l) { return !l.d(f::DATE_LECH).empty(); }

// The calls table of a group of ambulance lines, ordinary or evacuation layout.
struct Calls {
    // Chosen once by the constructor, because it fixes both the number of cells per row and what
    // each column means. `add` and `print` must branch on it in the same way.
    bool evacuation = false;
    Rows rows;
    // The cell counts, 5 and 10, equal the number of columns `print` declares for each layout, the
    // name column included. A new column needs a change in the constructor, in `add` and in
    // `print`.
    explicit Calls(bool evac) : evacuation(evac), rows(evac ? 5 : 10) {}

    void add(const Line& l) {
        const Num calls = l.n(f::VISIT);
        // Leaves before `rows.of`, which would create the row: an insurer whose lines all have
        // zero calls does not appear in the table.
        if (calls.is_zero()) return;
        std::vector<Num>& c = rows.of(l);
        // Columns are numbered from 1, as in the printed table and in `grp`, while cells count
        // from 0. Column 1 is the name, so its cell is not filled here.
        auto at = [&](int column) -> Num& { return c[static_cast<std::size_t>(column - 1)]; };
        const long profile = l.i(f::SP_SPEC);
        at(2) += calls;
        if (evacuation) {
            // Profile 7 goes to column 3 and any other profile to column 4, so column 2 is the sum
            // of those two. Column 5 repeats the calls of earlier periods.
            at(profile == 7 ? 3 : 4) += calls;
            if (earlier(l)) at(5) += calls;
            return;
        }
        static const std::string feldsher = cp("Ф");
        // The qualification is tested before the profile, so a "Ф" line counts in column 4 even
        // when its profile is 1 or 2.
        if (rtrim_view(l.t(f::KVAL)) == feldsher) {
            at(4) += calls;
        } else if (profile == 1 || profile == 10 || profile == 3) {
            at(3) += calls;
        } else {
            // Columns 3, 4 and 5 split the total in column 2, and columns 6 to 9 detail column 5.
            // Three calls of profile 2 without "Ф", from an earlier period, add 3 to columns 2, 5,
            // 6 and 10. A profile without a column of its own, such as 4, stays in column 5 alone.
            at(5) += calls;
            if (profile == 2) at(6) += calls;
            if (profile == 6) at(7) += calls;
            if (profile == 5) at(8) += calls;
            if (profile == 9) at(9) += calls;
        }
        if (earlier(l)) at(10) += calls;
    }

    // Builds the headings for the layout chosen at construction and passes the grouped rows to
    // `table`. With no rows collected nothing is added to `doc`, so callers print without checking
    // first.
    void print(std::vector<std::string>& doc, const std::string& title) const {
        const std::string name = cp("Наименование СМО / СМП");
        std::vector<MGCOLUMN> cols;
        std::vector<MGGROUP> up, low;
        if (evacuation) {
            cols = {col(name, 30, 0, ""), col(cp("Всего"), 8), col(cp("Реанимац|бригада"), 8),
                    col(cp("Специал.|бригада"), 8), col(cp("В т.ч.|кол.выз.|ранее|отч.пер."), 8, 0, "ZTH")};
            up = {grp(cp("Количество вызовов выездных бригад при проведении мед. эвакуации (консультации)"), 2, 4)};
        } else {
            cols = {col(name, 30, 0, ""),         col(cp("Всего"), 8),
                    col(cp("Врачеб. |бригада"), 8), col(cp("Фельдш. |бригада"), 8),
                    col(cp("Специал.|бригада"), 8), col(cp("Кардиол.|бригада"), 8),
                    col(cp("Реанимац|бригада"), 8), col(cp("Невролог|бригада"), 8),
                    col(cp("Педиатр.|бригада"), 8, 0, "ZTH"), col(cp("В т.ч.|кол.выз.|ранее|отч.пер."), 8, 0, "ZTH")};
            up = {grp(cp("Количество вызовов бригад скорой помощи"), 2, 9)};
            // The second heading level spans columns 6 to 9, the breakdown of column 5 made in
            // `add`. The evacuation layout has no such breakdown and leaves `low` empty.
            low = {grp(cp("В том числе"), 6, 9)};
        }
        table(doc, title, up, low, cols, rows.grouped(cols));
    }
};

// Section III (I+II) of a per-capita statement: per insurer its money and the part of earlier months.
struct Section3 {
    struct Row {
        std::string name;
        Num money, earlier;
    };
    std::map<int, Row> rows;
    bool any() const { return !rows.empty(); }
    // Adds to the insurer's row, creating it on first use; the name is looked up again only while
    // it is still empty. `before` is the part of `money` from earlier periods, not a further
    // amount.
    void add(int smo, Num money, Num before) {
        Row& row = rows[smo];
        if (row.name.empty()) row.name = shell::SEEKSMO(smo, true);
        row.money += money;
        row.earlier += before;
    }
    void print(std::vector<std::string>& doc) const {
        std::vector<std::pair<std::string, const Row*>> keyed;
        // The prefix puts insurer code 0 ahead of all named insurers, which follow by name. The
        // pointers refer to rows inside the map, which does not change while they are in use.
        for (const auto& [smo, row] : rows)
            keyed.emplace_back((smo == 0 ? "0" : "1") + row.name, &row);
        std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::vector<std::vector<Value>> out;
        for (auto& [k, row] : keyed) out.push_back({Value(row->name), Value(row->money), Value(row->earlier)});
        const std::vector<MGCOLUMN> cols = {col(cp("Наименование СМО"), 30, 0, ""),
                                            col(cp("Объем|финансовых|средств"), 14, 2),
                                            col(cp("В т.ч.сумма|за МП,оказанн.|ранее отч.пер."), 14, 2, "ZTH")};
        table(doc, cp("|Раздел III (I+II)"), {}, {}, cols, std::move(out));
    }
};

// The per-capita section I rows of a period: insurer name, population, tariffs and money; sorted by name.
struct PerCapitaRow {
    int smo = 0;
    std::string name;
    std::vector<Num> values;  // the numeric cells after the name
    Num total;
};

}  // namespace

// Builds the ambulance statement in two passes over LDAT: the first finds the kind of the tariff
// lines, the second fills all the line tables at once. Part 2 takes all lines; another value takes
// the lines whose OVER_MZ equals it. Part 1 also leaves out everything financed per capita.
bool IMPSP(Reception& r, std::vector<std::string>& doc, int part) {
    // Calls financed per capita (no tariff date) come first, then the tariff lines, each in record order.
    // The kind of the tariff lines: the speciality of the first one of the part.
    long first_tariff = -1;
    // Stops at the first tariff line of the part. The count includes lines of other parts, so a
    // zero means that no LDAT line could be read, not that this part has none.
    const std::size_t count = each_line([&](const Line& l) {
        if (!in_part(l, part) || l.d(f::DATE_TAR).empty()) return true;
        first_tariff = l.i(f::NPPDOCTOR);
        return false;
    });
    if (count == 0) return false;
    const bool any_tariff = first_tariff >= 0;
    // The speciality of the first tariff line decides for all of them. Without the {TLT=1} tag
    // they are laid out as evacuation; with no tariff line at all both flags are false and section
    // II is left out.
    const bool thrombolysis = any_tariff && has(tags_of(r, first_tariff), "{TLT=1}");
    const bool evacuation = any_tariff && !thrombolysis;
    // Comparing text works because the year is four digits. `population` makes the same test to
    // choose its count field, so the decimals of the population column and the field read must
    // change together.
    const bool from2023 = r.CYEARMONTH.substr(0, 4) >= "2023";
    const std::string calls_title = cp("|В том числе по объемам оказанной скорой медицинской помощи");

    Section3 s3;
    Calls collected(false);  // thrombolysis: the calls of both groups after section III
    const bool per_capita = !FSEEKTARPF(1, r.lpu, r.first_day).is_zero();

    // Section I comes first and needs no line; the lines then fill every other table in one walk.
    if (part != 1 && per_capita) {
        const Num tar = FSEEKTARPF(1, r.lpu, r.first_day), extra = FSEEKTARPF(10, r.lpu, r.first_day);
        std::vector<std::pair<std::string, std::vector<Value>>> rows;
        for (const auto& p : population(r, 1)) {
            // The two amounts are rounded separately and then added, so the total agrees with the
            // printed cells. For 101.2 people at 10.37 and 2.07 they are 1049.44 and 209.48, total
            // 1258.92; rounding once at the end would give 1258.93.
            const Num sum = shell::_FROUND(p.count * tar, 2), sum_extra = shell::_FROUND(p.count * extra, 2);
            const std::string name = shell::SEEKSMO(p.smo, true);
            rows.push_back({name,
                            {Value(name), Value(p.count), Value(tar), Value(sum), Value(extra), Value(sum_extra),
                             Value(sum + sum_extra)}});
            if (thrombolysis) s3.add(p.smo, sum + sum_extra, Num(0));
        }
        std::stable_sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::vector<std::vector<Value>> cellrows;
        for (auto& [k, row] : rows) cellrows.push_back(std::move(row));
        const std::vector<MGCOLUMN> cols = {
            col(cp("Наименование СМО"), 30, 0, ""),
            col(cp("Численность|обслуживаемого|населения"), 14, from2023 ? 1 : 0),
            col(cp("Подушевой|норматив|финансирования"), 14, 2, "Z"),
            col(cp("Сумма|подушевого|финансирования"), 14, 2),
            col(cp("Доп.тариф|за счет|МБТ ФФОМС|(индикативы)"), 14, 2, "ZTH"),
            col(cp("Сумма|за счет|МБТ ФФОМС|(индикативы)"), 14, 2, "ZTH"),
            col(cp("Итого"), 14, 2, "ZTH")};
        table(doc, cp("|Раздел I") + cp("|По подушевому финансированию"), {}, {}, cols, std::move(cellrows));
    }

    // Per-capita calls always use the ordinary layout. The tariff calls use it too under
    // thrombolysis, which is why both groups can be summed in `collected`.
    Calls capita_calls(false), tariff_calls(evacuation);
    Rows tariff_rows(5);
    each_line([&](const Line& l) {
        if (!in_part(l, part)) return true;
        if (l.d(f::DATE_TAR).empty()) {
            if (part == 1) return true;
            capita_calls.add(l);
            if (thrombolysis) collected.add(l);
            return true;
        }
        // A tariff line with zero calls adds no row and no money to section II or III, whatever
        // its SUM_K.
        if (!l.n(f::VISIT).is_zero()) {
            tariff_rows.add(l, 2, l.n(f::VISIT));
            tariff_rows.add(l, 3, l.n(f::SUM_K));
            if (earlier(l)) {
                tariff_rows.add(l, 4, l.n(f::VISIT));
                tariff_rows.add(l, 5, l.n(f::SUM_K));
            }
            if (s3.any())
                s3.add(static_cast<int>(Num::val(rtrim_view(l.t(f::SMOFIN)).substr(0, 2)).to_int()), l.n(f::SUM_K),
                       earlier(l) ? l.n(f::SUM_K) : Num(0));
        }
        tariff_calls.add(l);
        if (thrombolysis) collected.add(l);
        return true;
    });

    if (part != 1) capita_calls.print(doc, calls_title);
    if (any_tariff) {
        const std::string title =
            cp("|Раздел II") + (evacuation ? cp("|По тарифам за вызов выездной бригады при проведении мед. эвакуации (консультации)")
                                          : cp("|По тарифам за вызов бригады скорой медицинской помощи"));
        const std::vector<MGCOLUMN> cols = {col(cp("Наименование СМО / СМП"), 30, 0, ""), col(cp("Кол-во|вызовов"), 8),
                                            col(cp("Сумма"), 14, 2), col(cp("Кол-во|вызовов"), 8, 0, "ZTH"),
                                            col(cp("Сумма"), 14, 2, "ZTH")};
        // The cells follow the calls filled in above: 2 and 3 hold all calls and money, 4 and 5
        // the part of earlier periods, hence the group over columns 4 to 5.
        table(doc, title, {grp(cp("В том числе ранее отч.пер."), 4, 5)}, {}, cols, tariff_rows.grouped(cols));
        tariff_calls.print(doc, evacuation
                                    ? cp("|В том числе по объемам, оказанным выездными бригадами при проведении мед. эвакуации (консультации)")
                                    : calls_title);
    }

    if (thrombolysis && per_capita && s3.any()) {
        s3.print(doc);
        collected.print(doc, calls_title);
    }
    return true;
}
// Builds one table per over-base value and purpose, then a register of money by purpose, in a
// single walk over LDAT. Returns false only if no line was visited; lines of other parts count as
// visited.
bool IMPPCLINIC(Reception& r, std::vector<std::string>& doc, int part) {
    auto caption = [](const std::string& purpose) {
        dbf::Area* p = dbf::Workspace::global().area("PURP");
        if (!p) return std::string();
        dbf::KeepPlace keep(p);
        // The key is "10" followed by the purpose padded to two characters: purpose "22" is sought
        // as "1022". A missing table or code gives an empty caption, and the table is still
        // printed.
        if (!dbf::seek_in(p, 1, Value(str(Num(10), 2) + text::padr(purpose, 2)))) return std::string();
        return text::alltrim(fld::text(p, "COMMENT"));
    };
    auto caop = [&](const Line& l) { return has(tags_of(r, l.i(f::NPPDOCTOR)), "{CAOP=1}"); };
    const std::string name = cp("Наименование СМО / СМП");
    const std::vector<MGCOLUMN> cols = {
        col(name, 33, 0, ""),           col(cp("Кол-во|обследований"), 6, 0, "ZTH"), col(cp("б/инд"), 7, 2, "ZTH"),
        col(cp("с/инд"), 7, 2, "ZTH"),   col(cp("в части|доп.|затрат"), 7, 2, "ZTH"), col(cp("Кол-во|обследований"), 6, 0, "ZTH"),
        col(cp("б/инд"), 7, 2, "ZTH"),   col(cp("с/инд"), 7, 2, "ZTH"),               col(cp("Кол-во|обслед."), 7, 0, "ZTH"),
        col(cp("Сумма"), 7, 2, "ZTH")};
    const std::vector<MGGROUP> up = {grp(cp("Сумма"), 3, 5), grp(cp("В т.ч. за МП,|оказанную ранее|отч.периода"), 6, 8),
                                     grp(cp("В т.ч. за МП,|оказанную в ЦАОП"), 9, 10)};
    const std::vector<MGGROUP> low = {grp(cp("Сумма"), 7, 8)};

    // A table per run of lines of one over-base value and purpose, in that order: the statement lines'
    // first order leads with them, so each table is laid out as its run ends; without that order the runs
    // are summed apart and laid out in key order at the end.
    struct Run {
        long over = 0;
        std::string purpose;
        Rows rows{10};
    };
    auto print = [&](const Run& run) {
        const std::string title = cp("|Расчетная ведомость по паракл.услугам '") + caption(run.purpose) + "'" +
                                  (run.over != 0 ? cp(" сверх БП ОМС") : std::string());
        table(doc, title, up, low, cols, run.rows.grouped(cols));
    };
    // Zero means LDAT has no order with this key. The same number then selects the way of summing
    // below and is passed to `each_line`, so the two cannot disagree.
    const int order = ldat_order(ldat_key_expression(ldat_keys(3).front()));
    std::optional<Run> run;            // walking the order: the current run
    shell::KeyedGroups<Run> runs;      // walking record order: every run
    shell::RowKey key;

    Rows reg_rows(15);
    const std::size_t count = each_line(
        [&](const Line& l) {
            if (!in_part(l, part)) return true;
            const long over = l.i(f::OVER_BASE);
            const std::string_view purpose = l.t(f::PURPOSE);
            Run* at = nullptr;
            if (order) {
                // A change of either value closes the current run. This relies on equal pairs
                // standing together in the order; lines of other parts were skipped above and do
                // not split a run.
                if (!run || run->over != over || run->purpose != purpose) {
                    if (run) print(*run);
                    // The run keeps its own copy of the purpose, because `each_line` refills the
                    // same line object for the next record.
                    run.emplace(Run{over, std::string(purpose)});
                }
                at = &*run;
            } else {
                // In record order the pairs may be mixed, so each one is found again by its key
                // and nothing is printed until the walk ends.
                key.clear().integer(over).text(purpose);
                at = &runs.at(key, [&] { return Run{over, std::string(purpose)}; });
            }
            const Num sum = l.n(f::SUM_K);
            const bool in_caop = caop(l);
            // Lines with a zero SUM_K stay out of the purpose tables. A run made up only of such
            // lines has no rows and so prints nothing.
            if (!sum.is_zero()) {
                Rows& rows = at->rows;
                rows.add(l, 2, l.n(f::VISIT));
                rows.add(l, 3, l.n(f::SUMMA));
                rows.add(l, 4, sum);
                if (earlier(l)) {
                    rows.add(l, 6, l.n(f::VISIT));
                    rows.add(l, 7, l.n(f::SUMMA));
                    rows.add(l, 8, sum);
                }
                if (in_caop) {
                    rows.add(l, 9, l.n(f::VISIT));
                    rows.add(l, 10, sum);
                }
            }
            // The register of money per purpose.
            const int number = static_cast<int>(Num::val(text::alltrim(purpose)).to_int());
            // Purposes 22 to 31 map to columns 2 to 11, so purpose 25 goes to column 5. Other
            // purposes have no column and show only in the total, column 12, and in the "of which"
            // columns 13 to 15.
            if (number >= 22 && number <= 31) reg_rows.add(l, number - 20, sum);
            reg_rows.add(l, 12, sum);
            if (earlier(l)) reg_rows.add(l, 13, sum);
            if (over != 0) reg_rows.add(l, 14, sum);
            if (in_caop) reg_rows.add(l, 15, sum);
            return true;
        },
        order);
    if (count == 0) return false;
    // The last run has no following line to close it, so it is printed here. `run` is filled only
    // when walking the order and `runs` only without it, so just one of these two steps prints.
    if (run) print(*run);
    for (auto* g : runs.sorted()) print(g->second);

    // The register of money per purpose.
    std::vector<MGCOLUMN> reg = {col(cp("Наименование догов.СМО,СМП"), 33, 0, "")};
    // The headings must match the columns filled in the walk: the name, ten purposes and four
    // totals make the 15 cells of `reg_rows`.
    for (int p = 22; p <= 31; ++p) reg.push_back(col(caption(std::to_string(p)), 14, 2, "ZTH"));
    for (const char* c : {"Всего", "В т.ч.сумма|по МП,оказанн.|ранее отч.пер.", "В т.ч.сумма|по МП|сверх БП ОМС",
                          "В т.ч.сумма|по МП|в ЦАОП"})
        reg.push_back(col(text::to_cp866(c), 14, 2, "ZTH"));
    table(doc, cp("|Реестр счетов по оплате мед.услуг в параклинике"), {grp(cp("Сумма"), 2, 11)}, {}, reg,
          reg_rows.grouped(reg));
    return true;
}

}  // namespace tarvel::intake
