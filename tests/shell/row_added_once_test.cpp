// A row that two workstations' saves both add at once is added once: the later save changes the row that the
// first one added, as a save of a row that was there does (see saves_at_once.hpp).
#include <algorithm>
#include <chrono>

#include "platform/dbf/fields.hpp"
#include "saves_at_once.hpp"
#include "shell/koeff.hpp"
#include "shell/operators.hpp"
#include "shell/plans.hpp"
#include "shell/prnfile.hpp"
#include "shell/sumsmo.hpp"
#include "shell/viewlicenz.hpp"
#include "waits.hpp"

namespace tarvel::shell::testing {
namespace {

// The value a workstation types: the later one (2) wins.
Num typed(int workstation, const char* first, const char* later) { return Num::val(workstation == 1 ? first : later); }

// An operator told that a month is held by another workstation saves again once that save has ended, as the
// message asks: the two saves meet at the row the first one adds, which its save holds until it ends.
template <class Save>
void saved_until_written(Save save) {
    test::wait_until([&] { return save().held.empty(); }, test::kWaitBudget, std::chrono::milliseconds(100));
}

// A run's row of the insurer sums as its form found it (each workstation is a run of its own).
std::vector<Value>& sums_form_snapshot() {
    static std::vector<Value> snap;
    return snap;
}

TEST_F(SavesAtOnce, ARowBothSavesAddIsAddedOnce) {
    auto plan_of = [](int year) {
        return [year](dbf::Area* a) { return num_of(a, "YEAR") == year && num_of(a, "NPPLPU") == 1; };
    };
    auto factor = [](dbf::Area* a) { return num_of(a, "COD_TER") == 1 && num_of(a, "YEAR") == 2026; };
    auto cell = [](dbf::Area* a) {
        return num_of(a, "YEAR") == 2026 && num_of(a, "MONTH") == 11 && num_of(a, "NPPLPU") == 1;
    };
    auto tariff = [](dbf::Area* a) { return num_of(a, "NPPLPU") == 1 && num_of(a, "NPPDOCTOR") == 5002; };
    auto form = [](dbf::Area* a) { return num_of(a, "NPP") == 99; };
    auto sums = [](dbf::Area* a) {
        return num_of(a, "YEAR") == 2026 && num_of(a, "MONTH") == 11 && num_of(a, "NPPLPU") == 1 &&
               num_of(a, "STAC") == 0;
    };
    const std::string plain = (root_ / "PLAIN").string();
    const TwoSaves cases[] = {
        {"November of an МО's month plans (no row for it yet)", "PLANM", [=] { delete_live_rows("PLANM", plan_of(2011)); },
         {},
         [](int w) {
             MonthGrid g = load_month_grid("PLANM", 1, 2011);
             const auto vispol = static_cast<std::size_t>(std::find(g.fields.begin(), g.fields.end(), "VISPOL") - g.fields.begin());
             g.value[10][vispol] = typed(w, "1111", "2222");
             saved_until_written([&] { return save_month_grid(g); });
         },
         [=] {
             return live_rows("PLANM", plan_of(2011), [](dbf::Area* a) {
                 return std::to_string(num_of(a, "MONTH")) + ":" + std::to_string(num_of(a, "VISPOL"));
             });
         },
         "r.year == 2011 and r.npplpu == 1", "'%d:%d' % (r.month, r.vispol)", {"11:2222"}},
        {"the yearly plan", "PLANY", [=] { delete_live_rows("PLANY", plan_of(2009)); }, {},
         [](int w) {
             save_year_plan(1, 2009, load_year_plan(1, 2009), {typed(w, "1111", "2222"), Num(), Num(), Num()});
         },
         [=] {
             return live_rows("PLANY", plan_of(2009), [](dbf::Area* a) { return std::to_string(num_of(a, "VISPOL")); });
         },
         "r.year == 2009 and r.npplpu == 1", "'%d' % r.vispol", {"2222"}},
        {"November of the territorial factors", "KOEFF", [=] { delete_live_rows("KOEFF", factor); }, {},
         [](int w) {
             KoeffGrid g = load_koeff(1, 2026);
             g.value[10].polyclinic = typed(w, "1.1", "1.2");
             saved_until_written([&] { return save_koeff(g); });
         },
         [=] {
             return live_rows("KOEFF", factor, [](dbf::Area* a) {
                 return std::to_string(num_of(a, "MONTH")) + ":" + a->field("KOEFF").num().to_text(3);
             });
         },
         "r.cod_ter == 1 and r.year == 2026", "'%d:%.3f' % (r.month, r.koeff)", {"11:1.200"}},
        {"a cell of an МО's tariff factors in November", "KFT", [=] { delete_live_rows("KFT", cell); }, {},
         [](int w) {
             KftGrid g = load_kft(1, 2026);
             g.value[10][0] = typed(w, "1.1", "1.2");
             saved_until_written([&] { return PSAVEKFT(g); });
         },
         [=] { return live_rows("KFT", cell, [](dbf::Area* a) { return a->field("KOEFF").num().to_text(3); }); },
         "r.year == 2026 and r.month == 11 and r.npplpu == 1", "'%.3f' % r.koeff", {"1.200"}},
        {"a tariff allowed from November", "LIC", [=] { delete_live_rows("LIC", tariff); }, {},
         [](int) {
             std::vector<LicTariff> rows = lic_load(1, 2, 2026, 11);
             for (LicTariff& t : rows)
                 if (t.npp == 5002) t.flag[0] = true;
             lic_save(1, rows, 2026, 11);
         },
         [=] {
             return live_rows("LIC", tariff, [](dbf::Area* a) {
                 const Date end = a->field("DTEND").date();
                 return a->field("DTBEGIN").date().dtos() + "-" + (end.empty() ? "" : end.dtos());
             });
         },
         "r.npplpu == 1 and r.nppdoctor == 5002", "d(r.dtbegin) + '-' + d(r.dtend)", {"20261101-"}},
        {"the print format of a document", "FRM", [=] { delete_live_rows("FRM", form); }, {},
         [plain](int w) {
             const std::string file = plain + std::to_string(w) + ".TXT";
             write_file(file, "text\r\n");
             SETPRN(99, file, {}, false, 120);
         },
         [=] { return live_rows("FRM", form, [](dbf::Area* a) { return std::to_string(num_of(a, "LEN_LINE")); }); },
         "r.npp == 99", "'%d' % r.len_line", {"120"}},
        // Both rows are added (F2), given the one key and amounts while each is held in its form; then each
        // form ends with the look for a twin: the later row gives way to the earlier, as its duplicate or refused
        // while the earlier is held, and the earlier stays. Which of the two rows was added first is the runs'
        // race, so the row is checked, not its amount.
        {"an insurer's sums given one key on two workstations", "SUMSMO", [=] { delete_live_rows("SUMSMO", sums); },
         [](int w) {
             dbf::Area* a = dbf::ws().area("SUMSMO");
             if (!sums_append("SUMSMO", 2026, 11, 1, 0, 0) || !a->lock()) return;
             sums_form_snapshot() = FILLALLVAR("SUMSMO");
             (void)(a->put("MEE", Value(typed(w, "100", "200"), 2)) && a->commit());
         },
         [](int) {
             sums_finish("SUMSMO", sums_form_snapshot(), true);
             dbf::ws().area("SUMSMO")->unlock();
         },
         [=] { return live_rows("SUMSMO", sums, [](dbf::Area*) { return std::string("one row"); }); },
         "r.year == 2026 and r.month == 11 and r.npplpu == 1 and r.stac == 0", "'one row'", {"one row"}},
        // Two workstations add an operator at once: each gets a code of its own.
        {"an operator", "OPR", [] { delete_live_rows("OPR", [](dbf::Area* a) { return num_of(a, "NPP") > 1; }); }, {},
         [](int) { add_operator_row(); },
         [] {
             return live_rows("OPR", [](dbf::Area* a) { return num_of(a, "NPP") > 1; },
                              [](dbf::Area* a) { return std::to_string(num_of(a, "NPP")); });
         },
         "r.npp > 1", "'%d' % r.npp", {"2", "3"}},
    };
    for (const TwoSaves& c : cases) {
        saved_at_once(c);
    }
}

}  // namespace
}  // namespace tarvel::shell::testing
