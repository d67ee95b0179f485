// The insurers' sums of an МО: the end of a row's form (kept and stamped only when changed, deleted without
// amounts or as a duplicate of another row's key), the closing of an insurer's month around a row held
// elsewhere, the columns by year, and the reconciliation with the exchange tool (a stub script in its place).
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>

#include "other_process.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "shell/fact.hpp"
#include "shell/finans.hpp"
#include "shell/folders.hpp"
#include "shell/gener.hpp"
#include "shell/sumsmo.hpp"
#include "shell/viewer.hpp"
#include "shell_fixture.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::shell::testing {
namespace {

using test::OtherProcess;

class SumsmoTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        install();
        file_ = home_ + "DAT/SUMSMO";
        ui::set_message_route([this](std::string_view text, std::string_view, int start, int) -> std::optional<int> {
            told_.push_back(text::to_utf8(text));
            for (const auto& [prefix, answer] : answers_)
                if (told_.back().starts_with(prefix)) return answer;
            return start;
        });
        set_view_capture([this](const ViewedDoc& d) {
            viewed_.push_back(d.doc);
            std::vector<std::string> lines;
            FAADDTEXT(lines, d.report);
            std::string all;
            for (const auto& l : lines) all += text::to_utf8(l) + "\n";
            view_text_ += all;
        });
    }
    void TearDown() override {
        ui::set_message_route({});
        set_view_capture({});
        for (const char* v : {"TARVEL_ORA2DBF", "TARVEL_FACT_DIR", "TARVEL_FACT_OUT", "STUB_DIR", "STUB_EXIT", "STUB_SLEEP"})
            ::unsetenv(v);
        ShellTest::TearDown();
    }
    // A row of 2024 (May unless told), stamped by operator 7; the row stays current.
    static std::uint32_t add(int lpu, int smofin, int pop, int smo, const char* mee, int flow = 0, int stac = 9,
                             int typ = 0, int month = 5) {
        dbf::Area* a = dbf::ws().area("SUMSMO");
        EXPECT_TRUE(a->append());
        for (auto [f, v] : std::initializer_list<std::pair<const char*, int>>{
                 {"YEAR", 2024}, {"MONTH", month}, {"NPPLPU", lpu}, {"STAC", stac}, {"TYP_STAC", typ}, {"POP", pop},
                 {"SMOFIN", smofin}, {"SMO", smo}, {"FIN_FLOW", flow}, {"NPPOPER", 7}})
            EXPECT_TRUE(a->put(f, Value(v)));
        EXPECT_TRUE(a->put("MEE", Value(Num::val(mee), 2)));
        EXPECT_TRUE(a->commit());
        a->unlock();
        return a->recno();
    }
    // The rows as "lpu smofin/pop/smo MEE S_FACT by operator [closed]" (deleted rows marked).
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        dbf::Workspace w;
        w.hide_deleted(false);
        dbf::Area* a = w.use(file_, "R");
        for (a->top(); !a->eof(); a->skip())
            out.push_back(std::string(a->deleted() ? "*" : "") + a->field("NPPLPU").num().to_text(0) + " " +
                          a->field("SMOFIN").num().to_text(0) + "/" + a->field("POP").num().to_text(0) + "/" +
                          a->field("SMO").num().to_text(0) + " " + a->field("MEE").num().to_text(2) + " " +
                          a->field("S_FACT").num().to_text(2) + " by " + a->field("NPPOPER").num().to_text(0) +
                          (a->field("PR_FINISH").num() == Num(1) ? " closed" : ""));
        return out;
    }
    std::string file_;
    std::vector<std::string> told_;
    std::vector<std::pair<std::string, int>> answers_;
    std::vector<int> viewed_;
    std::string view_text_;
};

TEST_F(SumsmoTest, FormEndKeepsStampsDeletesEmptyRowsAndDuplicates) {
    std::string insurer;
    started("2024", [&] {
        insurer = text::to_utf8(SEEKSMO(3));
        dbf::Area* a = dbf::ws().area("SUMSMO");
        add(5, 3, 2, 3, "10.00");                   // 1: the row another one repeats
        const auto same = add(5, 4, 2, 4, "20.00");  // 2: left unchanged
        ASSERT_TRUE(a->go(same) && a->lock());
        EXPECT_EQ(sums_finish("SUMSMO", FILLALLVAR("SUMSMO"), false), SumsEnd::Kept);
        a->unlock();
        // An amount changed: stamped.
        const auto changed = add(5, 4, 1, 4, "30.00");
        ASSERT_TRUE(a->go(changed) && a->lock());
        auto snap = FILLALLVAR("SUMSMO");
        ASSERT_TRUE(a->put("MEE", Value(Num::val("31.00"), 2)));
        EXPECT_EQ(sums_finish("SUMSMO", snap, false), SumsEnd::Kept);
        a->unlock();
        // F2 then Esc: the new row has no amount.
        ASSERT_TRUE(sums_append("SUMSMO", 2024, 5, 5, 9, 0));
        ASSERT_TRUE(a->lock());
        EXPECT_EQ(sums_finish("SUMSMO", FILLALLVAR("SUMSMO"), true), SumsEnd::Empty);
        a->unlock();
        // Another row entered onto row 1's key and flow.
        const auto twin = add(5, 3, 2, 3, "5.00");
        ASSERT_TRUE(a->go(twin) && a->lock());
        snap = FILLALLVAR("SUMSMO");
        EXPECT_EQ(sums_finish("SUMSMO", snap, false), SumsEnd::Duplicate);
        a->unlock();
        // The same key with another flow is no duplicate.
        const auto other_flow = add(5, 3, 2, 3, "6.00", 2, 9, 2);
        const auto first_flow = add(5, 3, 2, 3, "7.00", 1, 9, 2);
        ASSERT_TRUE(a->go(first_flow) && a->lock());
        EXPECT_EQ(sums_finish("SUMSMO", FILLALLVAR("SUMSMO"), true), SumsEnd::Kept);
        a->unlock();
        (void)other_flow;
    });
    EXPECT_EQ(rows(), (std::vector<std::string>{"5 3/2/3 10.00 0.00 by 7", "5 4/2/4 20.00 0.00 by 7",
                                                "5 4/1/4 31.00 0.00 by 1", "*5 3/2/3 0.00 0.00 by 1",
                                                "*5 3/2/3 5.00 0.00 by 1", "5 3/2/3 6.00 0.00 by 7",
                                                "5 3/2/3 7.00 0.00 by 7"}));
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0], "Сообщение|Будьте внимательны!|Отредактированная запись по финанс.СМО '" +
                            insurer +
                            "',|население 'раб.+нераб.', СМП 'фин.СМО', МП за искл. МП сверх БП ОМС"
                            "|является дублем и будет удалена !|Для корректировки суммы найдите нужную запись.");
}

// A row another workstation holds with its form open is no twin: the row saved beside it stays; the held
// row's own end then meets it (left empty: deleted as empty; given amounts: deleted as the duplicate, told).
// One row of the key lives on, with the sum that was saved first.
TEST_F(SumsmoTest, RowStillInAnotherFormIsNoTwin) {
    struct Case {
        int lpu;
        const char* others_mee;
        SumsEnd others_end;
    } cases[] = {{5, "0.00", SumsEnd::Empty}, {6, "50.00", SumsEnd::Duplicate}};
    std::string insurer;
    started("2024", [&] {
        insurer = text::to_utf8(SEEKSMO(3));
        dbf::Area* a = dbf::ws().area("SUMSMO");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.others_mee);
            // The other workstation's F2: its row, appended, then held while its form is open.
            ASSERT_TRUE(sums_append("SUMSMO", 2024, 5, c.lpu, 9, 0));
            const std::uint32_t others = a->recno();
            const std::string f = file_;
            OtherProcess other([f, others](dbf::Workspace& w) {
                dbf::Area* o = w.use(f, "P");
                return o && o->go(others) && o->lock();
            });
            ASSERT_TRUE(other.ready());
            // This workstation's F2, 100 typed, F10: kept, nothing told.
            ASSERT_TRUE(sums_append("SUMSMO", 2024, 5, c.lpu, 9, 0));
            ASSERT_TRUE(a->lock());
            auto snap = FILLALLVAR("SUMSMO");
            ASSERT_TRUE(a->put("MEE", Value(Num::val("100.00"), 2)));
            EXPECT_EQ(sums_finish("SUMSMO", snap, true), SumsEnd::Kept);
            EXPECT_FALSE(a->locked()) << "a row kept is let go";
            EXPECT_TRUE(told_.empty());
            // The other form ends with its amounts: its row's end meets this row.
            EXPECT_TRUE(other.release());
            ASSERT_TRUE(a->go(others) && a->lock());
            snap = FILLALLVAR("SUMSMO");
            ASSERT_TRUE(a->put("MEE", Value(Num::val(c.others_mee), 2)));
            EXPECT_EQ(sums_finish("SUMSMO", snap, true), c.others_end);
            a->unlock();
        }
    });
    EXPECT_EQ(rows(), (std::vector<std::string>{"*5 3/2/3 0.00 0.00 by 1", "5 3/2/3 100.00 0.00 by 1",
                                                "*6 3/2/3 50.00 0.00 by 1", "6 3/2/3 100.00 0.00 by 1"}));
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0], "Сообщение|Будьте внимательны!|Добавленная запись по финанс.СМО '" + insurer +
                            "',|население 'раб.+нераб.', СМП 'фин.СМО', МП за искл. МП сверх БП ОМС"
                            "|является дублем и будет удалена !|Для корректировки суммы найдите нужную запись.");
}

// Operator 1's F2 leaves its row as it is while the form is open, and he is killed there (his lock goes with
// him): that row is no live row of 0.00, and operator 2's edit of the row holding the amounts keeps it. A live
// row of 0.00 of the key (a cell emptied, or an add killed in an older run) goes at that edit, never the row
// with the amounts; the empty row's own edit is the duplicate.
TEST_F(SumsmoTest, AnEmptyTwinNeverTakesTheRowWithAmounts) {
    started("2024", [&] {
        dbf::Area* a = dbf::ws().area("SUMSMO");
        const auto five = add(5, 3, 2, 3, "100.00");
        ASSERT_TRUE(sums_append("SUMSMO", 2024, 5, 5, 9, 0));
        ASSERT_TRUE(a->lock());
        a->unlock();
        const auto six = add(6, 3, 2, 3, "100.00");
        add(6, 3, 2, 3, "0.00");
        add(7, 3, 2, 3, "100.00");
        const auto seven_empty = add(7, 3, 2, 3, "0.00");
        for (auto row : {five, six}) {
            ASSERT_TRUE(a->go(row) && a->lock());
            const auto snap = FILLALLVAR("SUMSMO");
            ASSERT_TRUE(a->put("MEE", Value(Num::val("150.00"), 2)));
            EXPECT_EQ(sums_finish("SUMSMO", snap, false), SumsEnd::Kept);
            EXPECT_FALSE(a->locked());
        }
        // The empty row's cell typed 0 again (a cell's end keeps a row without amounts): the duplicate.
        ASSERT_TRUE(a->go(seven_empty) && a->lock());
        EXPECT_EQ(sums_finish("SUMSMO", FILLALLVAR("SUMSMO"), false, false), SumsEnd::Duplicate);
        a->unlock();
    });
    EXPECT_EQ(rows(), (std::vector<std::string>{"5 3/2/3 150.00 0.00 by 1", "*5 3/2/3 0.00 0.00 by 1",
                                                "6 3/2/3 150.00 0.00 by 1", "*6 3/2/3 0.00 0.00 by 1",
                                                "7 3/2/3 100.00 0.00 by 7", "*7 3/2/3 0.00 0.00 by 1"}));
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("является дублем"), std::string::npos);
}

// The issue's order 1 key of a row of МО 5 in 2024, all care, base programme, population 2.
std::string sums_key(int month, int smofin, int smo) {
    return "2024   5" + str(Num(month), 2) + "902" + str(Num(smofin), 2) + str(Num(smo), 2);
}

// The month the sums browse opens on (the month before this one).
int browse_month() {
    const int now = Date::today().month();
    return now == 1 ? 12 : now - 1;
}

// The browse shows a row that another operator deletes (F3) meanwhile; this operator's change of it, in the
// form (F4) or in its cell, writes nothing into the deleted row: he is told, and the browse shows the table as
// it stands.
class DeletedRowTest : public SumsmoTest {
protected:
    // The browse of item 16 on a row of insurer 3 (100) in the month it opens on; `keys` act on it, F12 among
    // them the moment the other workstation deletes the row (F3). Afterwards: what was told, and the row.
    void change_deleted_row(std::initializer_list<int> keys) {
        const int month = browse_month();
        const std::string f = file_;
        ui::SETKEY(term::K_F12, Value::block([&](std::span<Value>) {
            OtherProcess other([f, month](dbf::Workspace& w) { return delete_row_of(w, f, sums_key(month, 3, 3)); });
            EXPECT_TRUE(other.ready());
            EXPECT_TRUE(other.release());
            return Value();
        }));
        hl_->feed({term::K_ENTER, term::K_ENTER});  // the part of care, the month: the browse on the row
        hl_->feed(keys);
        hl_->feed(term::K_ESC);
        started("2024", [&] {
            add(5, 3, 2, 3, "100.00", 0, 9, 0, month);
            VIEWSUMSMO(16, 5, std::string("МО 5"_cp));
        });
        ui::SETKEY(term::K_F12, Value());
        EXPECT_EQ(told_, std::vector<std::string>{"Сообщение|Запись удалена другим пользователем !"});
        EXPECT_EQ(rows(), std::vector<std::string>{"*5 3/2/3 100.00 0.00 by 7"});
    }
};

// The browse shows a row that another operator deletes (F3) meanwhile; this operator's change of it, in the
// form (F4) or in its cell, writes nothing into the deleted row: he is told, and the browse shows the table as
// it stands.
TEST_F(DeletedRowTest, FormOfARowDeletedElsewhereIsNotOpened) { change_deleted_row({term::K_F12, term::K_F4, term::K_ESC}); }

TEST_F(DeletedRowTest, CellOfARowDeletedElsewhereIsNotWritten) {
    change_deleted_row({term::K_RIGHT, term::K_RIGHT, term::K_RIGHT, term::K_F12, '1', '5', '0', term::K_ENTER});
}

// Operator 1 changes a row in its cell (holding it); operator 2 adds the same key by F2 and saves it: the add is
// refused with the held row's message and its row goes, so one live row of the key stands throughout.
TEST_F(SumsmoTest, AnAddMeetingARowHeldElsewhereIsRefused) {
    started("2024", [&] {
        dbf::Area* a = dbf::ws().area("SUMSMO");
        const auto held = add(5, 3, 2, 3, "100.00");
        const std::string f = file_;
        OtherProcess other([f, held](dbf::Workspace& w) {
            dbf::Area* o = w.use(f, "P");
            return o && o->go(held) && o->lock();
        }, [held](dbf::Workspace& w) {
            // Operator 1's cell ends with 50.
            dbf::Area* o = w.area("P");
            return o && o->go(held) && o->lock() && o->put("MEE", Value(Num::val("50.00"), 2)) && o->commit();
        });
        ASSERT_TRUE(other.ready());
        ASSERT_TRUE(sums_append("SUMSMO", 2024, 5, 5, 9, 0));
        ASSERT_TRUE(a->lock());
        const auto snap = FILLALLVAR("SUMSMO");
        ASSERT_TRUE(a->put("MEE", Value(Num::val("200.00"), 2)) && a->commit());
        EXPECT_EQ(sums_finish("SUMSMO", snap, true), SumsEnd::Refused);
        a->unlock();
        EXPECT_TRUE(other.release());
    });
    EXPECT_EQ(rows(), (std::vector<std::string>{"5 3/2/3 50.00 0.00 by 7", "*5 3/2/3 0.00 0.00 by 1"}));
    EXPECT_EQ(told_, std::vector<std::string>{"Сообщение|Кто-то редактирует эту запись ..."});
}

// A cell's change ends with the form's twin check: a row of the same key that another workstation added while
// the cell was being typed makes the edited row the duplicate (the Part's message), so one live row stands.
TEST_F(SumsmoTest, ACellEditEndsWithTheTwinCheck) {
    const int month = browse_month();
    std::string insurer;
    hl_->feed({term::K_ENTER, term::K_ENTER, term::K_RIGHT, term::K_RIGHT, term::K_RIGHT, '5', '0'});
    int stage = 0;
    const std::string f = file_;
    hl_->on_idle([&] {
        if (stage == 0) {
            // Inside the cell's edit: the other workstation adds a row of the key with 200.
            OtherProcess other([f, month](dbf::Workspace& w) {
                dbf::Area* o = w.use(f, "P");
                if (!o || !o->order_add(f + "1") || !o->append()) return false;
                for (auto [n, v] : std::initializer_list<std::pair<const char*, int>>{
                         {"YEAR", 2024}, {"MONTH", month}, {"NPPLPU", 5}, {"STAC", 9}, {"TYP_STAC", 0}, {"POP", 2},
                         {"SMOFIN", 3}, {"SMO", 3}, {"NPPOPER", 8}})
                    if (!o->put(n, Value(v))) return false;
                return o->put("MEE", Value(Num::val("200.00"), 2)) && o->commit();
            });
            EXPECT_TRUE(other.ready());
            EXPECT_TRUE(other.release());
            hl_->feed({term::K_ENTER, term::K_ESC});
        }
        return stage++ < 1;
    });
    started("2024", [&] {
        insurer = text::to_utf8(SEEKSMO(3));
        add(5, 3, 2, 3, "100.00", 0, 9, 0, month);
        VIEWSUMSMO(16, 5, std::string("МО 5"_cp));
    });
    hl_->on_idle({});
    EXPECT_EQ(rows(), (std::vector<std::string>{"*5 3/2/3 50.00 0.00 by 1", "5 3/2/3 200.00 0.00 by 8"}));
    EXPECT_EQ(told_, std::vector<std::string>{
                         "Сообщение|Будьте внимательны!|Отредактированная запись по финанс.СМО '" + insurer +
                         "',|население 'раб.+нераб.', СМП 'фин.СМО', МП за искл. МП сверх БП ОМС"
                         "|является дублем и будет удалена !|Для корректировки суммы найдите нужную запись."});
}

TEST_F(SumsmoTest, ClosingAMonthSkipsAndCountsRowsHeldElsewhere) {
    started("2024", [&] {
        add(5, 3, 2, 3, "1.00");
        add(6, 3, 2, 3, "2.00");
        add(7, 3, 2, 3, "3.00");
        add(8, 3, 1, 3, "4.00");  // another population
        add(9, 4, 2, 4, "5.00");  // another insurer
        const std::string f = file_;
        OtherProcess other([f](dbf::Workspace& w) {
            dbf::Area* a = w.use(f, "P");
            return a && a->go(2) && a->lock();
        });
        ASSERT_TRUE(other.ready());
        const SumsClosed c = sums_close_input(2024, 3, 5, 9, 0, 2);
        EXPECT_EQ(c.closed, 2);
        EXPECT_EQ(c.held, 1);
    });
    EXPECT_EQ(rows(), (std::vector<std::string>{"5 3/2/3 1.00 0.00 by 7 closed", "6 3/2/3 2.00 0.00 by 7",
                                                "7 3/2/3 3.00 0.00 by 7 closed", "8 3/1/3 4.00 0.00 by 7",
                                                "9 4/2/4 5.00 0.00 by 7"}));
}

TEST(SumsColumns, FollowTheYearAndTheKindOfCare) {
    struct Case {
        int year, stac, typ;
        std::vector<std::string> fields;
    } cases[] = {
        {2008, 0, 0, {"AVANS", "DOLGPREV", "MEE", "NOPURP", "FSS", "FONDODER", "NOLICEN"}},
        {2008, 1, 0, {"AVANS", "DOLGPREV", "MEE", "NOPURP", "FSS", "DOPFIN"}},
        {2009, 1, 0, {"AVANS", "DOLGPREV", "DOLGPREVFD", "MEE", "NOPURP", "FSS", "NOLICEN"}},
        {2012, 0, 0, {"AVANS", "MEE", "NOPURP", "FSS", "NOLICEN"}},
        {2013, 0, 0, {"DOLGPREVFD", "MEE", "NOPURP", "FSS"}},
        {2016, 2, 0, {"DOLGPREPAR", "MEE"}},
        {2016, 9, 0, {"DOLGPREVFD", "MEE", "DELDOLGFD"}},
        {2024, 9, 2, {"", "MEE"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& col : sums_columns(c.year, c.stac, c.typ)) got.push_back(col.field);
        EXPECT_EQ(got, c.fields) << c.year << " " << c.stac << " " << c.typ;
    }
    EXPECT_EQ(text::to_utf8(sums_columns(2018, 9, 0)[1].caption), "Снятие по|пр.№230");
    EXPECT_EQ(text::to_utf8(sums_columns(2019, 9, 0)[1].label), "Снятие по пр.№36");
    // Before 2014 the misuse and social insurance sums are entered only for care within the base programme.
    EXPECT_FALSE(sums_columns(2012, 1, 2)[2].editable);
    EXPECT_EQ(sumsm_columns(2011, 0).size(), 4u);
    EXPECT_EQ(sumsm_columns(2012, 0).size(), 6u);
    EXPECT_EQ(sumsm_columns(2012, 1).size(), 8u);
}

TEST(SumsNames, KindsOfCareInProtocols) {
    const std::pair<std::pair<int, int>, const char*> cases[] = {
        {{0, 0}, "пол-ка"}, {{1, 1}, "стац, ВМП"}, {{9, 2}, "МП сверх БП ОМС"}, {{2, 2}, "пар-ка, МП сверх БП ОМС"},
        {{9, 0}, "МП за искл. МП сверх БП ОМС"}, {{5, 0}, "5"}, {{3, 7}, "ск.пом., 7"}};
    for (const auto& [k, want] : cases) EXPECT_EQ(text::to_utf8(FNAMEMP(k.first, k.second)), want);
}

// The exchange tool replaced by a script that records its words and folder, copies a prepared result into
// its folder and ends with a chosen status.
class ExchangeTest : public SumsmoTest {
protected:
    void SetUp() override {
        SumsmoTest::SetUp();
        stub_ = (root_ / "stub").string() + "/";
        exch_ = (root_ / "exch").string() + "/";
        fs::create_directories(stub_);
        fs::create_directories(exch_);
        write_file(stub_ + "ora2dbf",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$STUB_DIR/argv\"\npwd > \"$STUB_DIR/cwd\"\n"
                   "[ -n \"$STUB_SLEEP\" ] && exec sleep \"$STUB_SLEEP\"\n"
                   "[ -f \"$STUB_DIR/result.dbf\" ] && cp \"$STUB_DIR/result.dbf\" ORA2DBF.DBF\n"
                   "echo tool ran\nexit ${STUB_EXIT:-0}\n");
        ::chmod((stub_ + "ora2dbf").c_str(), 0755);
        ::setenv("TARVEL_ORA2DBF", (stub_ + "ora2dbf").c_str(), 1);
        ::setenv("TARVEL_FACT_DIR", exch_.c_str(), 1);
        ::setenv("TARVEL_FACT_OUT", (root_ / "out").c_str(), 1);
        ::setenv("STUB_DIR", stub_.c_str(), 1);
    }
    void ini(const char* name) { write_file(exch_ + name, "secret=1\n"); }
    // The prepared result: rows of {year, month, insurer, МО, kind, part, withheld}.
    void result(const std::vector<std::tuple<int, int, int, int, int, int, const char*>>& rows) {
        std::vector<dbf::FieldInfo> st{{"YEAR", 'N', 4, 0},    {"MONTH", 'N', 2, 0},    {"COD_SMO", 'N', 2, 0},
                                       {"COD_LPU", 'N', 4, 0}, {"STAC", 'N', 1, 0},     {"TYP_STAC", 'N', 1, 0},
                                       {"S_FACT", 'N', 12, 2}};
        ASSERT_TRUE(dbf::create_table(stub_ + "result", st));
        dbf::Workspace w;
        dbf::Area* a = w.use(stub_ + "result", "R", dbf::kExclusive);
        ASSERT_NE(a, nullptr);
        for (const auto& [y, m, s, l, st1, t, f] : rows) {
            ASSERT_TRUE(a->append());
            ASSERT_TRUE(a->put("YEAR", Value(y)) && a->put("MONTH", Value(m)) && a->put("COD_SMO", Value(s)) &&
                        a->put("COD_LPU", Value(l)) && a->put("STAC", Value(st1)) && a->put("TYP_STAC", Value(t)) &&
                        a->put("S_FACT", Value(Num::val(f), 2)));
            ASSERT_TRUE(a->commit());
        }
    }
    std::string argv() const {
        std::ifstream in(stub_ + "argv");
        std::string s((std::istreambuf_iterator<char>(in)), {});
        return s;
    }
    std::string stub_, exch_, tmp_;
};

TEST_F(ExchangeTest, RowReconciledFromTheToolsRow) {
    const std::string no_result = "Сообщение|Не удалось получить файл с фактическим удержанием ORA2DBF.DBF !";
    started("2024", [&] {
        dbf::Area* a = dbf::ws().area("SUMSMO");
        const auto row = add(5, 3, 2, 3, "80.00");
        // No settings file: nothing runs.
        ASSERT_TRUE(a->go(row));
        EXPECT_FALSE(PCMPFACT());
        EXPECT_FALSE(fs::exists(stub_ + "argv"));
        ini("fact4ved.ini");
        // No result.
        EXPECT_FALSE(PCMPFACT());
        EXPECT_EQ(argv(), "fact4ved.ini\nyear=2024&month= 5&cod_smo= 3&cod_lpu=   5&stac=9&typ_stac=0\n");
        // A result whose first row is another insurer's.
        result({{2024, 5, 4, 5, 9, 0, "70.00"}});
        EXPECT_FALSE(PCMPFACT());
        // The tool's own row: 80 withheld, as entered.
        result({{2024, 5, 3, 5, 9, 0, "80.00"}});
        EXPECT_TRUE(PCMPFACT());
        EXPECT_EQ(fld::num(a, "S_FACT"), Num(80));
        // A failing run that leaves a result behind writes nothing, and the result does not stay.
        result({{2024, 5, 3, 5, 9, 0, "60.00"}});
        ::setenv("STUB_EXIT", "3", 1);
        EXPECT_FALSE(PCMPFACT());
        EXPECT_EQ(fld::num(a, "S_FACT"), Num(80));
        EXPECT_FALSE(fs::exists(exch_ + "ORA2DBF.DBF"));
        // A result an earlier run left is not taken for this run's.
        ::unsetenv("STUB_EXIT");
        fs::rename(stub_ + "result.dbf", exch_ + "ORA2DBF.DBF");
        EXPECT_FALSE(PCMPFACT());
        EXPECT_EQ(fld::num(a, "S_FACT"), Num(80));
        tmp_ = folders().tmp;
    });
    EXPECT_EQ(told_, (std::vector<std::string>{no_result, no_result, no_result, no_result}));
    EXPECT_EQ(viewed_, std::vector<int>{17});
    EXPECT_NE(view_text_.find("услуг, 80.00"), std::string::npos) << view_text_;
    EXPECT_EQ(view_text_.find("не соответствует"), std::string::npos) << view_text_;
    // The tool ran in the exchange folder; its output is logged in the temporary folder.
    std::ifstream cwd(stub_ + "cwd");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(cwd)), {}), fs::path(exch_).parent_path().string() + "\n");
    EXPECT_TRUE(fs::exists(tmp_ + "ORA2DBF.LOG"));
}

// Esc while the tool runs stops it at once: nothing is written and the failure is told.
TEST_F(ExchangeTest, EscStopsTheTool) {
    started("2024", [&] {
        ini("fact4ved.ini");
        dbf::Area* a = dbf::ws().area("SUMSMO");
        const auto row = add(5, 3, 2, 3, "80.00");
        result({{2024, 5, 3, 5, 9, 0, "80.00"}});
        ::setenv("STUB_SLEEP", "30", 1);
        hl_->feed(term::K_ESC);
        ASSERT_TRUE(a->go(row));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(PCMPFACT());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(fld::num(a, "S_FACT"), Num(0));
    });
    EXPECT_EQ(told_, std::vector<std::string>{"Сообщение|Не удалось получить файл с фактическим удержанием ORA2DBF.DBF !"});
}

TEST_F(ExchangeTest, MonthProtocolListsDisagreementsAndIsSent) {
    answers_ = {{"Запрос|Отправить протокол", 2}};
    started("2024", [&] {
        ini("fact4smo.ini");
        dbf::Area* a = dbf::ws().area("SUMSMO");
        const auto row = add(5, 3, 2, 3, "80.00");
        add(6, 3, 2, 3, "50.00");  // missing from the result
        add(7, 3, 2, 3, "10.00");  // agrees
        result({{2024, 5, 3, 5, 9, 0, "80.00"}, {2024, 5, 3, 7, 9, 0, "10.00"}, {2024, 5, 4, 8, 9, 0, "5.00"}});
        ASSERT_TRUE(a->go(row));
        PFACT4SMO();
    });
    EXPECT_EQ(argv(), "fact4smo.ini\nyear=2024&month= 5&cod_smo= 3\n");
    EXPECT_EQ(viewed_, std::vector<int>{18});
    EXPECT_NE(view_text_.find("Данные из ORACLE"), std::string::npos) << view_text_;
    EXPECT_NE(view_text_.find("Комментарий"), std::string::npos);
    EXPECT_NE(view_text_.find("50.00"), std::string::npos);
    const fs::path out = root_ / "out";
    EXPECT_TRUE(fs::exists(out / "E032405.TXT"));
    EXPECT_TRUE(fs::exists(out / "M032405.TXT"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"5 3/2/3 80.00 80.00 by 7", "6 3/2/3 50.00 0.00 by 7",
                                                "7 3/2/3 10.00 10.00 by 7"}));
}

// In the browse of item 16: a withdrawal typed into its cell is stored under the row's stamp and reconciled
// at once, the column's total over the МО's month follows in the footer; the same amount typed again over
// another row's cell changes and stamps nothing and runs no reconciliation; F3 stamps and deletes that row.
TEST_F(ExchangeTest, CellEditStoresStampsReconcilesAndTotals) {
    const int now = Date::today().month(), month = now == 1 ? 12 : now - 1;  // where the month menu starts
    ini("fact4ved.ini");
    result({{2024, month, 3, 5, 9, 0, "35.00"}});
    // The first kind of care, the month, MEE (the fourth column) of the first row, the second row's cell.
    hl_->feed({term::K_ENTER, term::K_ENTER, term::K_RIGHT, term::K_RIGHT, term::K_RIGHT});
    hl_->feed_text("35");
    hl_->feed({term::K_ENTER, term::K_DOWN});
    hl_->feed_text("20");
    // F5's question (declined) shows the browse as it stands beneath it; then F3 deletes the second row and
    // Esc leaves. (The keys typed while the tool runs wait for the browse; an Esc among them would stop it.)
    hl_->feed({term::K_ENTER, term::K_F5});
    std::string browse;
    ui::set_message_route([&](std::string_view text, std::string_view, int, int) -> std::optional<int> {
        told_.push_back(text::to_utf8(text));
        for (int r = 0; r < term::con().rows(); ++r) browse += text::to_utf8(term::con().line(r)) + "\n";
        hl_->feed({term::K_F3, term::K_ESC});
        return 2;
    });
    started("2024", [&] {
        add(5, 3, 2, 3, "10.00", 0, 9, 0, month);
        add(5, 4, 2, 4, "20.00", 0, 9, 0, month);
        add(5, 3, 2, 3, "100.00", 0, 9, 0, month == 12 ? 1 : month + 1);  // another month
        add(6, 3, 2, 3, "1000.00", 0, 9, 0, month);                       // another МО
        add(5, 3, 2, 3, "400.00", 0, 9, 2, month);                        // another part of care
        VIEWSUMSMO(16, 5, std::string("МО 5"_cp));
    });
    EXPECT_EQ(rows(), (std::vector<std::string>{"5 3/2/3 35.00 35.00 by 1", "*5 4/2/4 20.00 0.00 by 1",
                                                "5 3/2/3 100.00 0.00 by 7", "6 3/2/3 1000.00 0.00 by 7",
                                                "5 3/2/3 400.00 0.00 by 7"}));
    EXPECT_EQ(viewed_, std::vector<int>{17});
    EXPECT_NE(view_text_.find("услуг, 35.00"), std::string::npos) << view_text_;
    // The browse after the edits: the first column's contract kind and MEE's total in its footer.
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_TRUE(told_[0].starts_with("Запрос|Подтверждаете, что ввод справок по")) << told_[0];
    bool footer = false;
    std::istringstream in(browse);
    for (std::string line; std::getline(in, line);)
        footer = footer || (line.find("СМП:фин.СМО") != std::string::npos && line.find(" 55.00") != std::string::npos);
    EXPECT_TRUE(footer) << browse;
}

}  // namespace
}  // namespace tarvel::shell::testing
