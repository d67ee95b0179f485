#include "reports/dialog/openers.hpp"

#include <cstdlib>

#include "intake/acceptance/journal.hpp"
#include "intake/acceptance/month_lock.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/faults.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/finans.hpp"
#include "shell/operators.hpp"
#include "shell/folders.hpp"
#include "shell/quiet.hpp"
#include "shell/util.hpp"
#include "shell/year.hpp"
#include "ui/frame.hpp"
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

// Where the running report's hold stands.
struct HoldState {
    enum class Is {
        Held,       // the report reads what it holds
        GivenBack,  // while it waits for the operator
        Lost,       // not taken again after a wait: what it reads is not to be shown
        Done,       // its documents are built
    };
    Is is = Is::Done;
    std::string year;
    intake::ReadScope scope;
    bool changed = false;         // an acceptance of what it reads was made while the hold was given back
    std::uint32_t log_count = 0;  // the reception log's rows when the hold was given back
    ui::OperatorWaitHooks outer_hooks;
};
HoldState& hold() {
    static HoldState h;
    return h;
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

// Takes the hold of the report's scope, waiting for the acceptances of it (a box naming the one waited for;
// Esc ends the wait). False after telling why the report makes no document.
bool take_hold(const std::string& year, const intake::ReadScope& scope) {
    bool box = false;
    std::string shown;
    const intake::YearState st = year_reading().take(
        year, scope, sys::seconds("report_wait", intake::kReportWaitSeconds), [&](const intake::YearState& s) {
            const std::string text = "Сообщение|"_cp +
                                     (s.kind == intake::YearState::Kind::Busy ? "Идет загрузка данных "_cp
                                                                              : "Завершается загрузка данных "_cp) +
                                     whose(s, year) + "|жду..."_cp;
            if (text != shown) {
                if (box) ui::XPWCLOSE();
                ui::PSOOB(text);
                box = true;
                shown = text;
            }
            // The operator may stop waiting.
            return !(term::installed() && term::con().inkey() == term::K_ESC);
        });
    if (box) ui::XPWCLOSE();
    using Kind = intake::YearState::Kind;
    if (st.kind == Kind::Free) return true;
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
            return false;
        }
    }
    ui::PMSG("Сообщение|"_cp + why + "|Отчет не сформирован"_cp);
    return false;
}

// The reception log's rows now (0 when it cannot be read: every row then counts as new).
std::uint32_t log_rows() {
    dbf::Workspace w;
    shell::QuietErrors quiet;
    dbf::Area* h = w.use(shell::folders().dat + "HDR", "H", dbf::kReadOnly);
    return h ? h->reccount() : 0;
}

// Whether the reception log has a row, from row `from` + 1 on, of an acceptance of a month the report reads.
// (An acceptance is made only with its log row: a log that cannot be read tells of none.)
bool accepted_since(std::uint32_t from, const std::string& year, const intake::ReadScope& scope) {
    dbf::Workspace w;
    shell::QuietErrors quiet;
    dbf::Area* h = w.use(shell::folders().dat + "HDR", "H", dbf::kReadOnly);
    if (!h) return false;
    const long y = std::atol(year.c_str());
    for (std::uint32_t n = from + 1; n <= h->reccount(); ++n) {
        if (!h->go(n)) return true;
        // (The log does not tell an executors' file from an own one: any МО's acceptance of the month counts.)
        if (fld::n(h, "YEAR") == y && scope.covers(static_cast<int>(fld::n(h, "MONTH")), 0, true)) return true;
    }
    return false;
}

// While the report waits for the operator its hold is given back, and taken again after.
void give_back() {
    HoldState& h = hold();
    if (h.is != HoldState::Is::Held) return;
    h.log_count = log_rows();
    year_reading().release();
    h.is = HoldState::Is::GivenBack;
}
void take_back() {
    HoldState& h = hold();
    if (h.is != HoldState::Is::GivenBack) return;
    if (!take_hold(h.year, h.scope)) {
        h.is = HoldState::Is::Lost;
        return;
    }
    h.is = HoldState::Is::Held;
    if (accepted_since(h.log_count, h.year, h.scope)) h.changed = true;
}

}  // namespace

SteadyYear::SteadyYear(intake::ReadScope scope) : outer_(current_hold()) {
    if (outer_) {
        ok_ = static_cast<bool>(*outer_);
        return;
    }
    current_hold() = this;
    HoldState& h = hold();
    h.year = file_year();
    h.scope = std::move(scope);
    h.changed = false;
    h.is = HoldState::Is::Done;
    ok_ = take_hold(h.year, h.scope);
    if (!ok_) return;
    h.is = HoldState::Is::Held;
    h.outer_hooks = ui::set_operator_wait_hooks({give_back, take_back});
}

SteadyYear::~SteadyYear() {
    if (current_hold() != this) return;
    year_reading().release();
    if (ok_) ui::set_operator_wait_hooks(std::move(hold().outer_hooks));
    hold().is = HoldState::Is::Done;
    current_hold() = outer_;
}

bool SteadyYear::rebuild() const {
    if (outer_) return outer_->rebuild();
    return ok_ && hold().changed && hold().is != HoldState::Is::Lost;
}

bool SteadyYear::lost() const {
    if (outer_) return outer_->lost();
    return ok_ && hold().is == HoldState::Is::Lost;
}

bool documents_built() {
    year_reading().release();
    if (!current_hold()) return true;
    HoldState& h = hold();
    if (h.is == HoldState::Is::Lost) return false;
    h.is = HoldState::Is::Done;
    return !h.changed;
}

ReportReads::ReportReads(intake::ReadScope scope) : year_(std::move(scope)) {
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
