// The ambulance and paraclinic statements.
#include <algorithm>
#include <map>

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

bool earlier(const Line& l) { return !l.d("DATE_LECH").empty(); }

// The calls table of a group of ambulance lines, ordinary or evacuation layout.
struct Calls {
    bool evacuation = false;
    Rows rows;
    explicit Calls(bool evac) : evacuation(evac), rows(evac ? 5 : 10) {}

    void add(const Line& l) {
        const Num calls = l.n("VISIT");
        if (calls.is_zero()) return;
        std::vector<Num>& c = rows.of(l);
        auto at = [&](int column) -> Num& { return c[static_cast<std::size_t>(column - 1)]; };
        const long profile = l.i("SP_SPEC");
        at(2) += calls;
        if (evacuation) {
            at(profile == 7 ? 3 : 4) += calls;
            if (earlier(l)) at(5) += calls;
            return;
        }
        if (text::rtrim(l.t("KVAL")) == cp("Ф")) {
            at(4) += calls;
        } else if (profile == 1 || profile == 10 || profile == 3) {
            at(3) += calls;
        } else {
            at(5) += calls;
            if (profile == 2) at(6) += calls;
            if (profile == 6) at(7) += calls;
            if (profile == 5) at(8) += calls;
            if (profile == 9) at(9) += calls;
        }
        if (earlier(l)) at(10) += calls;
    }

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
    void add(int smo, Num money, Num before) {
        Row& row = rows[smo];
        if (row.name.empty()) row.name = shell::SEEKSMO(smo, true);
        row.money += money;
        row.earlier += before;
    }
    void print(std::vector<std::string>& doc) const {
        std::vector<std::pair<std::string, const Row*>> keyed;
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

bool IMPSP(Reception& r, std::vector<std::string>& doc, int part) {
    std::vector<Line> all = read_lines();
    if (all.empty()) return false;
    // Calls financed per capita (no tariff date) first.
    std::stable_sort(all.begin(), all.end(),
                     [](const Line& a, const Line& b) { return a.d("DATE_TAR").empty() > b.d("DATE_TAR").empty(); });
    std::vector<const Line*> capita, tariff;
    for (const auto& l : all) {
        if (!in_part(l, part)) continue;
        (l.d("DATE_TAR").empty() ? capita : tariff).push_back(&l);
    }
    // The kind of the tariff lines: the speciality of the first one.
    const bool thrombolysis = !tariff.empty() && has(tags_of(r, tariff.front()->i("NPPDOCTOR")), "{TLT=1}");
    const bool evacuation = !tariff.empty() && !thrombolysis;
    const bool from2023 = r.CYEARMONTH.substr(0, 4) >= "2023";
    const std::string calls_title = cp("|В том числе по объемам оказанной скорой медицинской помощи");

    Section3 s3;
    Calls collected(false);  // thrombolysis: the calls of both groups after section III
    const bool per_capita = !FSEEKTARPF(1, r.lpu, r.first_day).is_zero();

    if (part != 1) {
        // Section I.
        if (per_capita) {
            const Num tar = FSEEKTARPF(1, r.lpu, r.first_day), extra = FSEEKTARPF(10, r.lpu, r.first_day);
            std::vector<std::pair<std::string, std::vector<Value>>> rows;
            for (const auto& p : population(r, 1)) {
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
        Calls calls(false);
        for (const Line* l : capita) {
            calls.add(*l);
            if (thrombolysis) collected.add(*l);
        }
        calls.print(doc, calls_title);
    }

    if (!tariff.empty()) {
        const std::string title =
            cp("|Раздел II") + (evacuation ? cp("|По тарифам за вызов выездной бригады при проведении мед. эвакуации (консультации)")
                                          : cp("|По тарифам за вызов бригады скорой медицинской помощи"));
        Rows rows(5);
        for (const Line* l : tariff) {
            if (l->n("VISIT").is_zero()) continue;
            rows.add(*l, 2, l->n("VISIT"));
            rows.add(*l, 3, l->n("SUM_K"));
            if (earlier(*l)) {
                rows.add(*l, 4, l->n("VISIT"));
                rows.add(*l, 5, l->n("SUM_K"));
            }
            if (s3.any())
                s3.add(static_cast<int>(Num::val(text::rtrim(l->t("SMOFIN")).substr(0, 2)).to_int()), l->n("SUM_K"),
                       earlier(*l) ? l->n("SUM_K") : Num(0));
        }
        const std::vector<MGCOLUMN> cols = {col(cp("Наименование СМО / СМП"), 30, 0, ""), col(cp("Кол-во|вызовов"), 8),
                                            col(cp("Сумма"), 14, 2), col(cp("Кол-во|вызовов"), 8, 0, "ZTH"),
                                            col(cp("Сумма"), 14, 2, "ZTH")};
        table(doc, title, {grp(cp("В том числе ранее отч.пер."), 4, 5)}, {}, cols, rows.grouped(cols));
        Calls calls(evacuation);
        for (const Line* l : tariff) {
            calls.add(*l);
            if (thrombolysis) collected.add(*l);
        }
        calls.print(doc, evacuation
                             ? cp("|В том числе по объемам, оказанным выездными бригадами при проведении мед. эвакуации (консультации)")
                             : calls_title);
    }

    if (thrombolysis && per_capita && s3.any()) {
        s3.print(doc);
        collected.print(doc, calls_title);
    }
    return true;
}

bool IMPPCLINIC(Reception& r, std::vector<std::string>& doc, int part) {
    std::vector<Line> all = read_lines();
    if (all.empty()) return false;
    // The first order of the lines: over-base value, then purpose (then the rest of the line's key).
    std::stable_sort(all.begin(), all.end(), [](const Line& a, const Line& b) {
        if (a.i("OVER_BASE") != b.i("OVER_BASE")) return a.i("OVER_BASE") < b.i("OVER_BASE");
        return a.t("PURPOSE") < b.t("PURPOSE");
    });
    auto caption = [](const std::string& purpose) {
        dbf::Area* p = dbf::Workspace::global().area("PURP");
        if (!p) return std::string();
        dbf::KeepPlace keep(p);
        if (!dbf::seek_in(p, 1, Value(str(Num(10), 2) + text::padr(purpose, 2)))) return std::string();
        return text::alltrim(fld::text(p, "COMMENT"));
    };
    auto caop = [&](const Line& l) { return has(tags_of(r, l.i("NPPDOCTOR")), "{CAOP=1}"); };
    const std::string name = cp("Наименование СМО / СМП");
    const std::vector<MGCOLUMN> cols = {
        col(name, 33, 0, ""),           col(cp("Кол-во|обследований"), 6, 0, "ZTH"), col(cp("б/инд"), 7, 2, "ZTH"),
        col(cp("с/инд"), 7, 2, "ZTH"),   col(cp("в части|доп.|затрат"), 7, 2, "ZTH"), col(cp("Кол-во|обследований"), 6, 0, "ZTH"),
        col(cp("б/инд"), 7, 2, "ZTH"),   col(cp("с/инд"), 7, 2, "ZTH"),               col(cp("Кол-во|обслед."), 7, 0, "ZTH"),
        col(cp("Сумма"), 7, 2, "ZTH")};
    const std::vector<MGGROUP> up = {grp(cp("Сумма"), 3, 5), grp(cp("В т.ч. за МП,|оказанную ранее|отч.периода"), 6, 8),
                                     grp(cp("В т.ч. за МП,|оказанную в ЦАОП"), 9, 10)};
    const std::vector<MGGROUP> low = {grp(cp("Сумма"), 7, 8)};

    std::vector<const Line*> lines;
    for (const auto& l : all)
        if (in_part(l, part)) lines.push_back(&l);
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t end = i;
        const std::string purpose = lines[i]->t("PURPOSE");
        const long over = lines[i]->i("OVER_BASE");
        Rows rows(10);
        while (end < lines.size() && lines[end]->t("PURPOSE") == purpose && lines[end]->i("OVER_BASE") == over) {
            const Line& l = *lines[end++];
            if (l.n("SUM_K").is_zero()) continue;
            rows.add(l, 2, l.n("VISIT"));
            rows.add(l, 3, l.n("SUMMA"));
            rows.add(l, 4, l.n("SUM_K"));
            if (earlier(l)) {
                rows.add(l, 6, l.n("VISIT"));
                rows.add(l, 7, l.n("SUMMA"));
                rows.add(l, 8, l.n("SUM_K"));
            }
            if (caop(l)) {
                rows.add(l, 9, l.n("VISIT"));
                rows.add(l, 10, l.n("SUM_K"));
            }
        }
        const std::string title = cp("|Расчетная ведомость по паракл.услугам '") + caption(purpose) + "'" +
                                  (over != 0 ? cp(" сверх БП ОМС") : std::string());
        table(doc, title, up, low, cols, rows.grouped(cols));
        i = end;
    }

    // The register of money per purpose.
    std::vector<MGCOLUMN> reg = {col(cp("Наименование догов.СМО,СМП"), 33, 0, "")};
    for (int p = 22; p <= 31; ++p) reg.push_back(col(caption(std::to_string(p)), 14, 2, "ZTH"));
    for (const char* c : {"Всего", "В т.ч.сумма|по МП,оказанн.|ранее отч.пер.", "В т.ч.сумма|по МП|сверх БП ОМС",
                          "В т.ч.сумма|по МП|в ЦАОП"})
        reg.push_back(col(text::to_cp866(c), 14, 2, "ZTH"));
    Rows rows(15);
    for (const Line* l : lines) {
        const Num sum = l->n("SUM_K");
        const int purpose = static_cast<int>(Num::val(text::alltrim(l->t("PURPOSE"))).to_int());
        if (purpose >= 22 && purpose <= 31) rows.add(*l, purpose - 20, sum);
        rows.add(*l, 12, sum);
        if (earlier(*l)) rows.add(*l, 13, sum);
        if (l->i("OVER_BASE") != 0) rows.add(*l, 14, sum);
        if (caop(*l)) rows.add(*l, 15, sum);
    }
    table(doc, cp("|Реестр счетов по оплате мед.услуг в параклинике"), {grp(cp("Сумма"), 2, 11)}, {}, reg,
          rows.grouped(reg));
    return true;
}

}  // namespace tarvel::intake
