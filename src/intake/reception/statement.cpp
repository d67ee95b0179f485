/*
 * Sorts working-copy records into accepted and rejected totals, then turns the totals into up to
 * four text files. PCALOK and PCALBRAK handle the current record of SRC and meet in count_record,
 * which raises counters kept in Reception; care_month supplies the month that decides whether a
 * record is looked at as a resubmission. write_statements reads the same counters, so the counting
 * pass must be over before it runs: they choose which parts are written as well as filling their
 * lines. Steps of the reception may add lines of their own to a part before it goes to disk.
 */
#include "intake/reception/statement.hpp"

#include <algorithm>
#include <cerrno>

#include "intake/reception/filenames.hpp"
#include "intake/reception/report.hpp"
#include "intake/reception/row_fields.hpp"
#include "intake/reception/stages.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "shell/finans.hpp"
#include "shell/prnfile.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::intake {

namespace {

// The month is clamped to 1..12 before it becomes an index: 0 gives the first name and 13 the
// last, so the array is not overrun.
std::string month_name(int m) {
    static const char* const names[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                          "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    return text::to_cp866(names[std::clamp(m, 1, 12) - 1]);
}

// The opening bracket is added here and the closing one must come with the tail: 3 and " зап.,
// снятых по МЭК)" give " (в т.ч. 3 зап., снятых по МЭК)". A zero count gives an empty string, so
// the note vanishes. The tail arrives as UTF-8 and is converted here.
std::string notes(long a, const char* tail_utf8) {
    return a ? " (в т.ч. "_cp + std::to_string(a) + text::to_cp866(tail_utf8) : std::string();
}

// The counter notes of an accepted or rejected count.
std::string counter_notes(const std::array<long, 3>& del, const std::array<long, 4>& fix) {
    std::string s;
    // del[2] counts a share of the records in del[0], so it is told inside the same brackets,
    // which are closed after it.
    if (del[0]) {
        s += " (в т.ч. "_cp + std::to_string(del[0]) + " по МП сверх объемов МЗ"_cp;
        if (del[2]) s += ", из них "_cp + std::to_string(del[2]) + " повторно"_cp;
        s += ")";
    }
    s += notes(del[1], " зап., снятых по МЭК)");
    s += notes(fix[0], " по досылке МП, оказанной ранее отч.периода)");
    s += notes(fix[1], " по корректировке МП, оказанной ранее отч.периода)");
    s += notes(fix[2], " повторно поданных записей, снятых ранее с оплаты по причине превышения МЗ)");
    s += notes(fix[3], " повторно поданных записей, оплаченных ранее и снятых с оплаты на повторном МЭК)");
    return s;
}

// The fields of the statement record that its counting and its care month read.
constexpr const char* kCountNames[] = {"DATE_VIPIS", "DELETED", "OBR_VIS"};
using CountFields = RowFields<kCountNames>;
// One static object serves both the counting and care_month. It is attached to the area named SRC
// again at each call, so a caller does not depend on an attachment made earlier.
CountFields& count_fields() {
    static CountFields f;
    f.on(dbf::Workspace::global().area("SRC"));
    return f;
}

// Counts a record of the sums pass into the accepted or rejected counters.
void count_record(Reception& r, bool accepted) {
    CountFields& F = count_fields();
    auto& del = accepted ? r.ADELETED : r.ABRAKDELETED;
    auto& fix = accepted ? r.AFIX_NAT : r.ABRAKFIX_NAT;
    (accepted ? r.NOK : r.NBRAK) += 1;
    // DELETED holds one value, so a record raises at most one of del[0] and del[1]. Part 0 of the
    // statement subtracts both and relies on this.
    long deleted = F.n("DELETED");
    if (deleted == 3) ++del[0];
    if (deleted == 5) ++del[1];
    const std::string month = care_month(r);
    // Months are "YYYYMM" strings, so text order is time order: "202412" < "202501". A record
    // without a date, or of the reception's own month or later, gets no kind of resubmission.
    if (!month.empty() && month < r.CYEARMONTH && steps_of(r).resubmission_kind) {
        // The clamp keeps the step's answer inside the four slots of fix: -1 would count as 0 and
        // 7 as 3.
        int kind = std::clamp(steps_of(r).resubmission_kind(r, month), 0, 3);
        ++fix[kind];
        if (kind == 2 && deleted == 3) ++del[2];
    }
    // The fields are asked for anew, which attaches them to SRC again after the steps above have
    // run.
    if (accepted && count_fields().n("OBR_VIS") == 1) ++r.NOBR;
}

}  // namespace

std::string care_month(Reception& r) {
    if (steps_of(r).record_month) return steps_of(r).record_month(r);
    const Date d = count_fields().date("DATE_VIPIS");
    if (d.empty()) return std::string();
    // The month asked last, kept with its first and last day: the dates of a statement mostly fall in one.
    static Date first, last;
    // The cache depends on nothing but the date, so it may outlive a record and even a reception.
    // An empty month marks it as unset and forces the bounds to be worked out.
    static std::string month;
    if (month.empty() || d < first || d > last) {
        month = d.dtos().substr(0, 6);
        const int y = d.year(), m = d.month();
        first = Date::ymd(y, m, 1);
        // The last day is found as the day before the first of the next month, which needs no
        // table of month lengths and no leap-year rule: 15.12.2024 gives next = 01.01.2025 and
        // last = 31.12.2024.
        const Date next = m == 12 ? Date::ymd(y + 1, 1, 1) : Date::ymd(y, m + 1, 1);
        last = next.empty() ? Date() : next - 1;
        // Without usable bounds the cache is emptied, so the next call computes them again; this
        // date still gets its own month.
        if (first.empty() || last.empty() || d < first || d > last) {  // a date at the calendar's ends
            month.clear();
            return d.dtos().substr(0, 6);
        }
    }
    return month;
}

void PCALOK(Reception& r) { count_record(r, true); }
void PCALBRAK(Reception& r) { count_record(r, false); }

// The label must already be in CP866, where one byte is one character; in UTF-8 a Cyrillic letter
// takes two bytes and the columns would no longer line up.
std::string counter_line(std::string_view label, long n) {
    return text::padl(label, 20) + str(Num(n), 7);
}

// Each part is built, written and closed before the next begins, so a failure returns at once and
// leaves the files of earlier parts in place. `result` starts as true and stays so when the
// reception has no statement_tables step.
bool write_statements(Reception& r, long count, bool& result) {
    const CareKind& k = *r.kind;
    result = true;
    for (int part : {2, 1, 0, 4}) {
        // The accepted counters alone decide which parts join part 2: with ADELETED[0] = 0 and
        // ADELETED[1] = 2, part 1 is skipped while 0 and 4 are written; with both zero, part 2
        // stands alone.
        if (part == 1 && !r.ADELETED[0]) continue;
        if (part == 0 && !r.ADELETED[0] && !r.ADELETED[1]) continue;
        if (part == 4 && !r.ADELETED[1]) continue;
        const std::string file = filenames::statement_part(r, part);
        std::vector<std::string> L;
        std::string h1 = "Расчетная ведомость "_cp + k.text;
        if (r.LFILE_KORR) h1 += " (корректирующий файл)"_cp;
        if (part == 1) h1 += " (по мед.помощи, оказанной сверх объемов МЗ)"_cp;
        if (part == 0) h1 += " (по мед.помощи, оказанной в рамках объемов МЗ и не снятой по МЭК)"_cp;
        if (part == 4) h1 += " (по мед.помощи, снятой с оплаты по МЭК (кроме превышения объемов МЗ))"_cp;
        L.push_back(h1);
        // CYEARMONTH must hold six digits here: "202503" gives month 3 and year "2025", while a
        // string without month digits makes std::stoi or substr throw.
        std::string h2 = r.lpu_name + "(" + shell::SEEKTER(r.lpu).text() + "), " +
                         month_name(std::stoi(r.CYEARMONTH.substr(4, 2))) + " " + r.CYEARMONTH.substr(0, 4) +
                         " год "_cp;
        L.push_back(h2);
        std::string rule;
        for (std::size_t i = 0; i < h2.size(); ++i) rule += "\xC4";  // "─"
        L.push_back(rule);

        const std::string TOTAL("Всего записей подано"_cp), OK("      из них принято"_cp),
                          BRAK("         отбраковано"_cp);
        if (part == 2) {
            L.push_back(counter_line(TOTAL, count));
            L.push_back(counter_line(OK, r.NOK) + counter_notes(r.ADELETED, r.AFIX_NAT));
            if (r.NOBR) L.push_back(counter_line("    в т.ч. обращений"_cp, r.NOBR));
            L.push_back(counter_line(BRAK, r.NBRAK) + counter_notes(r.ABRAKDELETED, r.ABRAKFIX_NAT));
            // These labels are UTF-8 and are converted as they are printed; lines with a zero
            // count are left out. The last count is what remains after the other two: 100 records
            // with 90 accepted and 7 rejected leave 3.
            const std::pair<const char*, long> more[] = {
                {"ошибки по дисп,м/осм", r.err_disp},  {"дубли по срокам леч.", r.dubl_stac},
                {"дубли по дисп.,м/осм", r.dubl_disp}, {"      дубли по GUID1", r.dubl_guid1},
                {"не соответствуют ЛПУ", r.foreign},   {"     ранее удаленные", count - r.NOK - r.NBRAK},
            };
            for (auto& [label, n] : more)
                if (n) L.push_back(counter_line(text::to_cp866(label), n));
            if (steps_of(r).period_lines) steps_of(r).period_lines(r, L);
            if (!r.refused_tariffs.empty() && r.NBRAK) {
                L.push_back("");
                L.emplace_back(
                    "ВНИМАНИЕ! Есть тарифы (спец./профили коек), которые не разрешены для оплаты МП в соответствии с ТС и(или) лицензией по справочнику LICENZ.DBF:"_cp);
                // A copy is sorted, so the order in the reception stays as it was collected. Kind
                // comes first, then purpose, then the text without regard to case.
                auto list = r.refused_tariffs;
                std::sort(list.begin(), list.end(), [](const RefusedTariff& a, const RefusedTariff& b) {
                    if (a.kind != b.kind) return a.kind < b.kind;
                    if (a.purpose != b.purpose) return a.purpose < b.purpose;
                    return text::upper(a.text) < text::upper(b.text);
                });
                for (auto& t : list) L.push_back("- " + t.text);
            }
            auto see = [&](int p) {
                // The automatic run names the protocol alone, in capitals; the operator is told its path as the
                // file lies on disk.
                std::string name = r.protocols[p].file;
                if (r.automatic()) name = text::upper(name.substr(sys::folder_of(name).size()));
                else name = sys::program_path(sys::find_on_disk(name));
                L.push_back("          см."_cp + name);
            };
            if (r.protocols[0].written) {
                L.push_back("");
                L.push_back(std::string("ВНИМАНИЕ! Есть данные, которые забракованы по объективным причинам"_cp));
                see(0);
            }
            // All three warnings point to protocol 0, so its name may appear several times in one
            // statement.
            const std::pair<long, const char*> passes[] = {
                {r.dubl_stac, "ВНИМАНИЕ! Есть дубли и(или) пересечение по срокам лечения"},
                {r.err_disp + r.dubl_disp,
                 "ВНИМАНИЕ! Есть ошибки и(или) дубли по случаям диспансеризации и(или) мед.осмотрам"},
                {r.dubl_guid1, "ВНИМАНИЕ! Есть дубли по GUID1"},
            };
            for (auto& [n, t] : passes)
                if (n) {
                    L.push_back("");
                    L.push_back(text::to_cp866(t));
                    see(0);
                }
            if (r.protocols[1].written) {
                L.push_back("");
                L.emplace_back(
                    "ВНИМАНИЕ! Есть данные, требующие дополнит.проверки периода лечения и(или) даты рождения,"_cp);
                see(1);
            }
            if (r.protocols[2].written) {
                L.push_back("");
                L.push_back("ВНИМАНИЕ! У "_cp + std::to_string(r.NKOLEDIT) +
                            " записей была корректировка полей"_cp);
                see(2);
            }
        } else if (part == 1) {
            L.push_back(counter_line(TOTAL, r.ADELETED[0] + r.ABRAKDELETED[0]));
            L.push_back(counter_line(OK, r.ADELETED[0]) +
                        notes(r.ADELETED[2], " по МП, снятой с оплаты повторно)"));
            L.push_back(counter_line(BRAK, r.ABRAKDELETED[0]) +
                        notes(r.ABRAKDELETED[2], " по МП, снятой с оплаты повторно)"));
        } else if (part == 4) {
            L.push_back(counter_line(TOTAL, r.ADELETED[1] + r.ABRAKDELETED[1]));
            L.push_back(counter_line(OK, r.ADELETED[1]));
            L.push_back(counter_line(BRAK, r.ABRAKDELETED[1]));
        } else {
            // What is left once both flagged groups are taken out. With count 100, NOK 90, NBRAK
            // 10, ADELETED[0] = 5, ADELETED[1] = 2, ABRAKDELETED[0] = 1 and ABRAKDELETED[1] = 0,
            // the lines show 92, 83 and 9.
            L.push_back(counter_line(
                TOTAL, count - r.ADELETED[0] - r.ABRAKDELETED[0] - r.ADELETED[1] - r.ABRAKDELETED[1]));
            L.push_back(counter_line(OK, r.NOK - r.ADELETED[0] - r.ADELETED[1]));
            L.push_back(counter_line(BRAK, r.NBRAK - r.ABRAKDELETED[0] - r.ABRAKDELETED[1]));
        }
        if ((r.NVID == 1 || r.NVID == 2) && steps_of(r).coefficient_lines) steps_of(r).coefficient_lines(r, L);
        if (steps_of(r).statement_tables) {
            // The step adds its tables to every part written, but the caller's result is taken
            // from part 2 alone.
            bool res = steps_of(r).statement_tables(r, part, L);
            if (part == 2) result = res;
        }
        // The outcome is tested once, at close(), whether the create failed or the lines were
        // written. _ATREPL_ is applied to the file's lines only; L itself stays unchanged for
        // show_statement.
        sys::TextFile text;
        if (text.create(file))
            for (auto& l : L) text.line(shell::_ATREPL_(l, false));
        if (!text.close()) {
            std::string t = "Код ошибки"_cp + os_code_text(text.error(), 2) + " при записи в файл "_cp + file;
            if (r.automatic()) console_line("  " + t);
            else ui::PMSG("Сообщение|"_cp + t);
            return false;
        }
        // Shown after the close has succeeded, so a file that failed to be written is not
        // presented to anyone.
        if (steps_of(r).show_statement)
            steps_of(r).show_statement("Протокол приема данных "_cp + file, file, L);
    }
    return true;
}

}  // namespace tarvel::intake
