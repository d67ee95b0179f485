#include "reports/dialog/openers.hpp"

#include "intake/acceptance/journal.hpp"
#include "intake/acceptance/month_lock.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/faults.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/finans.hpp"
#include "shell/operators.hpp"
#include "shell/folders.hpp"
#include "shell/quiet.hpp"
#include "shell/util.hpp"
#include "shell/year.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::reports {

namespace {

using dbf::ws;

std::string file_year() {
    for (const char* name : {"CFILEYEAR", "CSETYEAR"}) {
        Value v = Vars::global().get(name);
        if (v.is_text() && !v.text().empty()) return v.text();
    }
    return {};
}

// Opens `base` (folder + name without extension) under `alias` with its four orders; nullptr after the
// message when it is held exclusively elsewhere. A missing file is the table engine's own error.
dbf::Area* open_statements(const std::string& base, const std::string& alias, dbf::OpenMode mode) {
    ws().select(0);
    dbf::Area* a = nullptr;
    if (sys::exists_file(base + ".dbf")) {
        shell::QuietErrors quiet([](const sys::RtError& e) { return e.gen == sys::EG_OPEN; });
        a = ws().use(base, alias, mode);
    } else {
        a = ws().use(base, alias, mode);
    }
    if (!a) {
        ui::PMSG("Сообщение|Невозможен коллективный доступ к файлу|"_cp + base);
        return nullptr;
    }
    for (int n = 1; n <= 4; ++n) a->order_add(base + std::to_string(n));
    if (a->order_count() >= 1) a->set_order(1);
    return a;
}

}  // namespace

bool POPENEXT(const std::string& alias) {
    const int was = ws().selected();
    const std::string year = file_year();
    if (alias == "VED" && ws().area("VED")) ws().close("VED");
    dbf::Area* a = open_statements(shell::folders().dat + "ext" + year, alias, dbf::kReadOnly);
    if (a && alias == "VED") shell::relate_year_table(a, "VED", year);
    if (ws().area(was)) ws().select(was);
    return a != nullptr;
}

bool POPENVED() {
    const std::string year = file_year();
    if (ws().area("VED")) ws().close("VED");
    dbf::Area* a = open_statements(shell::folders().dat + "ved" + year, "VED", dbf::kShared);
    if (!a) return false;
    shell::relate_year_table(a, "VED", year);
    ws().select("VED");
    return true;
}

ExtAsVed::ExtAsVed() {
    ok_ = POPENEXT();
    if (!ok_) POPENVED();
}

ExtAsVed::~ExtAsVed() {
    if (ok_) POPENVED();
}

KeptRows::KeptRows(std::string alias) : alias_(std::move(alias)) {
    if (dbf::Area* a = ws().area(alias_)) {
        a->table().reuse_blocks(true);
        table_ = &a->table();
    }
}

KeptRows::~KeptRows() {
    if (dbf::Area* a = ws().area(alias_); a && table_ == &a->table()) a->table().reuse_blocks(false);
}

namespace {

// The hold of the report being built (holds nest: a report run from within another one's scope).
SteadyYear*& current_hold() {
    static SteadyYear* h = nullptr;
    return h;
}
intake::YearReading& year_reading() {
    static intake::YearReading r;
    return r;
}

// "МО 1 (name) за Ноябрь 2026 г. в VED2026.DBF".
std::string whose(const intake::YearState& st, const std::string& year) {
    std::string name;
    if (ws().area("LPU")) name = shell::SEEKLPU(st.lpu);
    std::string out = "МО "_cp + std::to_string(st.lpu);
    if (!name.empty() && name != str(Num(st.lpu), 4)) out += " (" + name + ")";
    if (st.month >= 1 && st.month <= 12) out += " за "_cp + shell::month_name(st.month) + " " + year + " г."_cp;
    return out + " в "_cp + st.table;
}

}  // namespace

SteadyYear::SteadyYear() : outer_(current_hold()) {
    if (outer_) {
        ok_ = static_cast<bool>(*outer_);
        return;
    }
    current_hold() = this;
    const std::string year = file_year();
    bool box = false;
    std::string shown;
    const intake::YearState st = year_reading().take(
        year, sys::seconds("report_wait", intake::kReportWaitSeconds), [&](const intake::YearState& s) {
            const std::string text = "Сообщение|"_cp +
                                     (s.kind == intake::YearState::Kind::Busy ? "Идет загрузка данных "_cp
                                                                              : "Завершается загрузка данных "_cp) +
                                     whose(s, year) + "|жду..."_cp;
            if (text == shown) return;
            if (box) ui::XPWCLOSE();
            ui::PSOOB(text);
            box = true;
            shown = text;
        });
    if (box) ui::XPWCLOSE();
    using Kind = intake::YearState::Kind;
    ok_ = st.kind == Kind::Free;
    if (ok_) return;
    std::string why;
    if (st.kind == Kind::Busy) why = "Идет загрузка данных "_cp + whose(st, year);
    else if (st.kind == Kind::Unfinished)
        why = "Не завершена загрузка данных "_cp + whose(st, year) + ": журнал "_cp + st.journal +
              (st.why.empty() ? std::string() : " (" + st.why + ")");
    else why = intake::damaged_text(st.journal, st.why);
    // A journal this program could not settle: an operator with the right to edit the reception log may set
    // it aside from here (the month is left as it stands), and is told what was done.
    if (st.kind == Kind::Damaged || (st.kind == Kind::Unfinished && !st.why.empty())) {
        if (shell::FEDIT("HDR") &&
            ui::PMSG("Сообщение|"_cp + why + "|Отложить журнал?"_cp, "~Да|~Нет"_cp, 2, 2) == 1) {
            const std::string aside = intake::set_aside_by_operator(st.journal);
            ui::PMSG("Сообщение|"_cp +
                     (aside.empty() ? "Журнал "_cp + st.journal + " не отложен"_cp
                                    : "Журнал "_cp + st.journal + " отложен под именем "_cp + aside +
                                          "; данные МО за месяц оставлены как есть"_cp) +
                     "|Отчет не сформирован"_cp);
            return;
        }
    }
    ui::PMSG("Сообщение|"_cp + why + "|Отчет не сформирован"_cp);
}

SteadyYear::~SteadyYear() {
    if (current_hold() != this) return;
    year_reading().release();
    current_hold() = outer_;
}

void documents_built() { year_reading().release(); }

ReportReads::ReportReads() {
    ws().hold_reads(true);
    for (const char* alias : {"VED", "PAR"})
        if (dbf::Area* a = ws().area(alias)) a->hold_reads(false);
}

ReportReads::~ReportReads() { ws().hold_reads(false); }

Unrelated::Unrelated(std::string alias) : alias_(alias), kept_(std::move(alias)) {
    if (dbf::Area* a = ws().area(alias_)) {
        a->clear_relations();
        cleared_ = true;
    }
}

Unrelated::~Unrelated() {
    if (!cleared_) return;
    if (dbf::Area* a = ws().area(alias_)) shell::relate_year_table(a, alias_, file_year());
}

}  // namespace tarvel::reports
