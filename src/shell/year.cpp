#include "shell/year.hpp"

#include <algorithm>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/dictionary.hpp"
#include "shell/folders.hpp"
#include "shell/quiet.hpp"
#include "shell/startup.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell {

namespace {

using dbf::ws;

Vars& vars() { return Vars::global(); }

std::string s(long long n, int width) { return str(Num(n), width); }

// Validity of a place or purpose row in the year: YEAR(DATEBEG) <= Y and (no DATEEND or Y <= YEAR(DATEEND)).
bool valid_in(dbf::Area* a, int year) {
    Date beg = a->field("DATEBEG").date(), end = a->field("DATEEND").date();
    return beg.year() <= year && (end.empty() || year <= end.year());
}

void build_year_lists(const std::string& year) {
    const int y = static_cast<int>(Num::val(year).to_int());
    Array places, groups[4], parpurposes;
    dbf::Area* plac = ws().area("PLAC");
    dbf::Area* purp = ws().area("PURP");
    // The purposes of a place valid in the year, in the order of PURP's first order.
    auto purposes_of = [&](int place) {
        std::vector<std::string> out;
        if (!purp || purp->order_count() < 1) return out;
        purp->set_order(1);
        for (purp->seek(Value(s(place, 2))); !purp->eof() && purp->field("PLACE").num() == Num(place); purp->skip())
            if (valid_in(purp, y)) out.push_back(purp->field("PURPOSE").text());
        return out;
    };
    if (plac) {
        if (plac->order_count() >= 1) plac->set_order(1);
        for (plac->top(); !plac->eof(); plac->skip()) {
            if (!valid_in(plac, y)) continue;
            const int place = static_cast<int>(plac->field("PLACE").num().to_int());
            const int kind = static_cast<int>(plac->field("FUNICUM").num().to_int());
            if (place != 8 && place != 11 && place != 12)
                places.push_back(Value::array({plac->field("COMMENT"), Value(place), Value(true), Value()}));
            std::string codes;
            for (const auto& p : purposes_of(place)) {
                if (place == 10 && !codes.empty()) codes += ",";
                codes += p;
            }
            const int group = kind == 4 ? 1 : kind == 5 ? 2 : kind == 6 ? 3 : 0;
            groups[group].push_back(Value::array({Value(place), Value(codes)}));
        }
        plac->top();
    }
    if (purp && purp->order_count() >= 1) {
        purp->set_order(1);
        for (purp->seek(Value(s(10, 2))); !purp->eof() && purp->field("PLACE").num() == Num(10); purp->skip()) {
            if (!valid_in(purp, y)) continue;
            const std::string code = purp->field("PURPOSE").text();
            std::string name = text::alltrim(purp->field("COMMENT").text());
            if (code == "29") name += " (ПЭТ/ОФЭКТ)"_cp;
            if (code == "31") name = "Тестирование на наличие респираторных инфекций, включая вирус гриппа"_cp;
            parpurposes.push_back(Value::array({Value(name), Value(Num::val(code)), Value(true), Value()}));
        }
    }
    if (purp) purp->top();
    if (year >= "2020")
        parpurposes.push_back(Value::array({Value("Определение РНК COVID-19"_cp), Value(90), Value(true), Value()}));
    std::stable_sort(parpurposes.begin(), parpurposes.end(), [](const Value& a, const Value& b) {
        return text::compare_exact(text::upper(a.at(1).text()), text::upper(b.at(1).text())) < 0;
    });
    Array groups_value;
    for (auto& g : groups) groups_value.push_back(Value::array(std::move(g)));
    vars().set("APLACE", Value::array(std::move(places)));
    vars().set("APLACE1", Value::array(std::move(groups_value)));
    vars().set("APARPURPOSE", Value::array(std::move(parpurposes)));
}

// Whether the orders of the year table open in `a` (the file `file` without extension) are whole: each names
// the table's last rows (see open_year) and none is left from a rebuild not finished (orders_due). Orders
// found lacking are all due to be built anew from then on, as one unit, so that a row this program appends
// meanwhile (which goes into every order) cannot make the ones not yet built look whole. The order found
// lacking, or else the first one due, is told as a damaged index file, whose box may build it anew and look
// again.
bool orders_whole(dbf::Area* a, const std::string& file, std::string* refusal) {
    std::vector<int> catalogue;
    for (int n = 1; n <= a->order_count(); ++n) catalogue.push_back(n);
    for (;;) {
        std::string ntx, line, description;
        std::uint32_t recno = 0;
        if (!a->orders_name_last_rows(&ntx, &recno)) {
            // Found first: every order is due. While a rebuild is under way (some are due still), the ones
            // already built are not due again, but one of them found lacking is.
            const bool first = orders_due(file, catalogue).empty();
            std::vector<int> due;
            for (int n = 1; n <= a->order_count(); ++n)
                if (first || a->order_file(n) == ntx) due.push_back(n);
            // Not on disk: the opening stops here as for any order found lacking, and the next opening
            // finds the same and makes the list again.
            (void)mark_orders_due(file, due);
            const std::string row = "Нет записи "_cp + std::to_string(recno) + " таблицы "_cp;
            line = row + a->file() + " в индексе "_cp + ntx;
            description = row + "в индексе"_cp;
        } else {
            const std::vector<int> due = orders_due(file, catalogue);
            if (due.empty()) return true;
            ntx = file + std::to_string(due.front()) + ".ntx";
            line = "Не достроен индекс "_cp + ntx + " таблицы "_cp + a->file();
            description = "Не достроен индекс"_cp;
        }
        if (refusal) {
            *refusal = line;
            return false;
        }
        sys::RtError e;
        e.gen = sys::EG_CORRUPTION;
        e.subsystem = dbf::kSubsystem;
        e.subcode = 1000 + sys::EG_CORRUPTION;
        e.description = description;
        e.filename = ntx;
        e.operation = "USE";
        e.can_retry = true;
        if (sys::raise(e) != sys::Action::Retry) return false;
    }
}

}  // namespace

void relate_year_table(dbf::Area* a, const std::string& name, const std::string& year) {
    a->clear_relations();
    auto relate = [&](const char* child, const char* key) {
        if (ws().area(child)) a->set_relation(child, key);
    };
    const bool y2020 = year >= "2020";
    if (name == "VED") {
        relate("DOC", "STR(NPPDOCTOR)");
        relate("PURP", "STR(PLACE)+PURPOSE");
        relate("TAR", y2020 ? "STR(NPPDOCTOR)+\"0000\"+STR(PLACE)+PURPOSE+STR(OBR_VIS)+STR(CNT_VIS,2)+DTOS(DATE_TAR)"
                            : "STR(NPPDOCTOR)+STR(MUT_FD)+STR(LONG_R)+STR(TYPE_R)+STR(CATEGORY)+STR(PLACE)+PURPOSE+"
                              "\"0 0\"+DTOS(DATE_TAR)");
    } else if (name == "PAR") {
        if (y2020) {
            relate("DOC", "STR(NPPDOCTOR)");
            relate("TAR", "STR(NPPDOCTOR)+\"000010\"+PURPOSE+\"0 0\"+DTOS(DATE_TAR)");
        } else {
            relate("RSRCH", "RSRCH_ID");
            relate("PTAR", "RSRCH_ID+STR(COND_ID)+STR(TYPED)+STR(CATEGORY)+PURPOSE+STR(MUT_FD)+DTOS(DATE_TAR)");
        }
    }
}

bool open_year(const std::string& year, std::string* refusal) {
    TV_FRAME();
    auto& v = vars();
    const int was = ws().selected();
    v.set("CSETYEAR", Value(year));
    v.set("LEXTMAIN", false);
    build_year_lists(year);

    const std::string dat = folders().dat;
    const bool rebuild = word_in(v.get("CREINDEX"), "Rr");
    std::vector<std::string> names = {"VED", "PAR"};
    if (year < "2021") names.push_back("EXT");
    // The year's tables are made by one start at a time; the others wait and open what it made.
    CreationLock reading(CreationLock::Read);
    // A rebuild asked for beside working operators tells the tables it skipped together.
    SkippedTables skipped;
    bool rebuilt = false;
    for (const auto& name : names) {
        const std::string base = text::lower(name) + year;
        const std::string file = dat + base;
        auto missing = [&] { return !sys::exists_file(file + ".dbf") || !sys::exists_file(file + "1.ntx"); };
        if (rebuild || missing()) {
            CreationLock writing(CreationLock::Write);
            if (writing && (rebuild || missing())) {
                MAKEOFBP(std::nullopt, name, file, {});
                rebuilt = true;
            }
        }
        if (ws().area(name)) ws().close(name);
        ws().select(0);
        dbf::Area* a = nullptr;
        {
            QuietErrors quiet([](const sys::RtError& e) { return e.gen == sys::EG_OPEN; });
            a = ws().use(file, name, dbf::kShared);
        }
        if (!a) {
            ui::PMSG("Сообщение|Невозможен коллективный доступ к файлу|"_cp + file);
            ui::set_exit_status(1);
            ui::PQUIT();
        }
        for (int n = 1; n <= 4; ++n) a->order_add(file + std::to_string(n));
        if (!orders_whole(a, file, refusal)) {
            ws().select(was);
            return false;
        }
        if (a->order_count() >= 1) a->set_order(1);
        if (name == "VED" || name == "PAR") {
            relate_year_table(a, name, year);
        } else {
            ws().close(name);
        }
    }
    if (rebuilt) skipped.tell(true);
    // The rebuild was done for the first year opened.
    if (v.exists("CREINDEX")) v.set("CREINDEX", Value());
    ws().select(was);
    return true;
}

std::vector<GroupPlace> group_places(int group) {
    std::vector<GroupPlace> out;
    const Value all = vars().get("APLACE1");
    if (!all.is_array() || group < 1 || static_cast<std::size_t>(group) > all.len()) return out;
    const Value grp = all.at(static_cast<std::size_t>(group));
    for (std::size_t i = 1; grp.is_array() && i <= grp.len(); ++i) {
        const Value p = grp.at(i);
        GroupPlace gp{static_cast<int>(p.at(1).num().to_int()), p.at(2).text(), {}};
        const bool listed = gp.codes.find(',') != std::string::npos;
        for (std::size_t k = 0; k < gp.codes.size();) {
            const std::size_t end = listed ? std::min(gp.codes.find(',', k), gp.codes.size()) : k + 2;
            std::string code = text::alltrim(gp.codes.substr(k, end - k));
            if (!code.empty()) gp.purposes.push_back(std::move(code));
            k = listed ? end + 1 : end;
        }
        out.push_back(std::move(gp));
    }
    return out;
}

}  // namespace tarvel::shell
