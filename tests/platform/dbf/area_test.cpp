// Work areas: navigation over hidden rows, orders, seeks, filters, relations, locks between workstations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "fixture.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"

using namespace tarvel;
using namespace tarvel::dbf;
using tarvel::dbf::test::Errors;
using tarvel::dbf::test::slurp;
using tarvel::dbf::test::spit;
using tarvel::dbf::test::TempDir;

namespace {

struct Person {
    std::string_view name;
    int age;
    Date born;
};

// Rows 1..6; row 3 is deleted.
const Person kPeople[] = {
    {"Петров"_cp, 30, Date::ymd(1994, 1, 1)},  {"Иванов"_cp, 40, Date::ymd(1984, 5, 5)},
    {"Сидоров"_cp, 30, Date::ymd(1994, 2, 2)}, {"Абрамов"_cp, 25, Date::ymd(1999, 3, 3)},
    {"Иванов"_cp, 20, Date::ymd(2004, 4, 4)},  {"Яковлев"_cp, 50, Date::ymd(1974, 6, 6)},
};

Area* make_people(Workspace& ws, const TempDir& dir, OpenMode mode = kExclusive) {
    EXPECT_TRUE(create_table(dir / "people", {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"BORN", 'D', 8, 0}}));
    Area* a = ws.use(dir / "people", "", mode);
    EXPECT_NE(a, nullptr);
    for (const auto& p : kPeople) {
        EXPECT_TRUE(a->append());
        EXPECT_TRUE(a->put("NAME", Value(p.name)));
        EXPECT_TRUE(a->put("AGE", Value(p.age)));
        EXPECT_TRUE(a->put("BORN", Value(p.born)));
    }
    a->go(3);
    EXPECT_TRUE(a->lock());
    EXPECT_TRUE(a->del());
    a->unlock();
    return a;
}

// Record numbers met from the top (or from the bottom backwards).
std::vector<std::uint32_t> walk(Area& a, bool backwards = false) {
    std::vector<std::uint32_t> out;
    if (backwards) {
        for (a.bottom(); !a.eof() && !a.bof(); a.skip(-1)) out.push_back(a.recno());
    } else {
        for (bool ok = a.top(); ok; ok = a.skip()) out.push_back(a.recno());
    }
    return out;
}

using Recs = std::vector<std::uint32_t>;

}  // namespace

TEST(Area, NavigationHidesDeletedRowsUnlessShown) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    Area* a = make_people(ws, dir);

    EXPECT_EQ(walk(*a), (Recs{1, 2, 4, 5, 6}));
    EXPECT_EQ(a->count(), 5);
    EXPECT_EQ(a->reccount(), 6u);

    // Forward past the end: the blank row after the last one.
    a->bottom();
    EXPECT_EQ(a->recno(), 6u);
    EXPECT_FALSE(a->skip());
    EXPECT_TRUE(a->eof());
    EXPECT_FALSE(a->bof());
    EXPECT_EQ(a->recno(), 7u);
    EXPECT_EQ(a->field("NAME").text(), std::string(10, ' '));
    EXPECT_TRUE(a->field("AGE").num().is_zero());
    EXPECT_EQ(a->field("AGE").number().width, 3);
    EXPECT_TRUE(a->field("BORN").date().empty());
    EXPECT_FALSE(a->skip());  // stays at the end
    // One step back from the end reaches the last row; back past the first stays on it with bof().
    EXPECT_TRUE(a->skip(-1));
    EXPECT_EQ(a->recno(), 6u);
    a->go(4);
    EXPECT_TRUE(a->skip(-1));
    EXPECT_EQ(a->recno(), 2u);  // row 3 is skipped backwards too
    a->skip(-10);
    EXPECT_TRUE(a->bof());
    EXPECT_FALSE(a->eof());
    EXPECT_EQ(a->recno(), 1u);
    EXPECT_TRUE(a->skip(2));
    EXPECT_EQ(a->recno(), 4u);

    // go() reaches a hidden row; a skip leaves it.
    EXPECT_TRUE(a->go(3));
    EXPECT_TRUE(a->deleted());
    EXPECT_EQ(text::rtrim(a->field("NAME").text()), "Сидоров"_cp);
    EXPECT_TRUE(a->skip());
    EXPECT_EQ(a->recno(), 4u);
    EXPECT_FALSE(a->go(99));
    EXPECT_TRUE(a->eof());

    // count() keeps the position and counts what navigation would meet.
    a->go(5);
    EXPECT_EQ(a->count([&] { return a->field("AGE").num() >= Num(30); }), 3);
    EXPECT_EQ(a->recno(), 5u);

    ws.hide_deleted(false);
    EXPECT_EQ(walk(*a), (Recs{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(a->count(), 6);
    ws.hide_deleted(true);

    // Recall brings the row back; every row deleted leaves nothing to stand on.
    a->go(3);
    EXPECT_TRUE(a->recall());
    EXPECT_EQ(walk(*a), (Recs{1, 2, 3, 4, 5, 6}));
    for (std::uint32_t r = 1; r <= 6; ++r) {
        a->go(r);
        EXPECT_TRUE(a->del());
    }
    EXPECT_FALSE(a->top());
    EXPECT_TRUE(a->eof() && a->bof());
    EXPECT_FALSE(a->bottom());
    EXPECT_EQ(a->count(), 0);
    EXPECT_TRUE(errors.seen.empty());
}

TEST(Area, OrdersSeekSkipAndFollowChanges) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    Area* a = make_people(ws, dir);
    std::vector<std::uint32_t> progress;
    IndexOptions opt;
    opt.progress = [&](std::uint32_t done, std::uint32_t total) {
        EXPECT_EQ(total, 6u);
        progress.push_back(done);
    };
    ASSERT_TRUE(a->order_create(dir / "names", "UPPER(NAME)", opt));
    EXPECT_EQ(progress, (Recs{1, 2, 3, 4, 5, 6}));  // deleted rows are indexed too
    ASSERT_TRUE(a->order_create(dir / "ages", "AGE"));
    ASSERT_TRUE(a->order_create(dir / "born", "BORN"));
    // Key lengths from the evaluated key: text length, the number's STR width, 8 for a date.
    EXPECT_EQ(slurp(dir / "names.ntx")[14], 10);
    EXPECT_EQ(slurp(dir / "ages.ntx")[14], 3);
    EXPECT_EQ(slurp(dir / "born.ntx")[14], 8);

    a->order_clear();
    ASSERT_TRUE(a->order_add(dir / "names"));
    ASSERT_TRUE(a->order_add(dir / "AGES.NTX"));  // any case of the name finds the file
    ASSERT_TRUE(a->order_add(dir / "born"));
    EXPECT_EQ(a->order(), 1);
    EXPECT_EQ(a->order_key(2), "AGE");

    // Equal keys in record order; hidden rows skipped both ways.
    EXPECT_EQ(walk(*a), (Recs{4, 2, 5, 1, 6}));
    EXPECT_EQ(walk(*a, true), (Recs{6, 1, 5, 2, 4}));
    a->bottom();
    a->skip();
    EXPECT_TRUE(a->skip(-1));
    EXPECT_EQ(a->recno(), 6u);

    struct SeekCase {
        int order;
        Value key;
        bool soft;
        bool found;
        std::uint32_t recno;  // 7 = end of file
    };
    const SeekCase seeks[] = {
        {1, Value("ИВАНОВ"_cp), false, true, 2},
        {1, Value("ИВ"_cp), false, true, 2},             // a key that begins with the value
        {1, Value("ИВАНОВА"_cp), false, false, 7},
        {1, Value("К"_cp), true, false, 1},             // soft: the next greater key (ПЕТРОВ)
        {1, Value("СИДОРОВ"_cp), false, false, 7},      // deleted: hidden from seek
        {1, Value("СИДОРОВ"_cp), true, false, 6},
        {1, Value("ЯЯ"_cp), true, false, 7},
        {1, Value(""), false, true, 4},
        {2, Value(30), false, true, 1},                  // number: STR in the key width
        {2, Value(Num::from_double(40.0)), false, true, 2},
        {2, Value(35), true, false, 2},
        {3, Value(Date::ymd(1994, 1, 1)), false, true, 1},  // date: DTOS
        {3, Value(Date::ymd(1994, 1, 2)), true, false, 4},  // 1994-02-02 is hidden
    };
    for (const auto& s : seeks) {
        a->set_order(s.order);
        EXPECT_EQ(a->seek(s.key, s.soft), s.found) << s.key.display();
        EXPECT_EQ(a->found(), s.found);
        EXPECT_EQ(a->recno(), s.recno) << s.key.display();
        EXPECT_EQ(a->eof(), s.recno == 7) << s.key.display();
    }

    // Changing the order keeps the row; skipping then follows the new order.
    a->set_order(1);
    a->seek(Value("ИВАНОВ"_cp));
    a->set_order(2);
    EXPECT_EQ(a->recno(), 2u);
    a->skip();
    EXPECT_EQ(a->recno(), 6u);  // age 40 -> 50
    a->set_order(0);
    EXPECT_EQ(walk(*a), (Recs{1, 2, 4, 5, 6}));

    // A changed key moves the row in every order; skipping goes on from its new place.
    a->set_order(1);
    a->go(1);
    ASSERT_TRUE(a->put("NAME", Value("Юрьев"_cp)));
    ASSERT_TRUE(a->put("AGE", Value(45)));
    EXPECT_TRUE(a->skip());
    EXPECT_EQ(a->recno(), 6u);  // Юрьев < Яковлев
    EXPECT_EQ(walk(*a), (Recs{4, 2, 5, 1, 6}));
    a->set_order(2);
    EXPECT_EQ(walk(*a), (Recs{5, 4, 2, 1, 6}));

    // An appended row enters every order; a deleted row keeps its entries and is only hidden.
    ASSERT_TRUE(a->append());
    EXPECT_TRUE(a->put("NAME", Value("Борисов"_cp)));
    EXPECT_TRUE(a->put("AGE", Value(33)));
    a->set_order(1);
    EXPECT_EQ(walk(*a), (Recs{4, 7, 2, 5, 1, 6}));
    a->seek(Value("БОРИСОВ"_cp));
    EXPECT_TRUE(a->del());
    EXPECT_EQ(walk(*a), (Recs{4, 2, 5, 1, 6}));
    ws.hide_deleted(false);
    EXPECT_EQ(walk(*a), (Recs{4, 7, 2, 5, 3, 1, 6}));
    a->set_order(2);
    EXPECT_EQ(walk(*a), (Recs{5, 4, 3, 7, 2, 1, 6}));
    ws.hide_deleted(true);

    // Reopened, the files still hold all of it.
    ws.close_all();
    a = ws.use(dir / "people");
    ASSERT_TRUE(a && a->order_add(dir / "names") && a->order_add(dir / "ages"));
    EXPECT_EQ(walk(*a), (Recs{4, 2, 5, 1, 6}));
    EXPECT_TRUE(a->seek(Value("ЮРЬЕВ"_cp)));
    EXPECT_EQ(a->field("AGE").num(), Num(45));

    // A unique order holds each key once.
    ws.close_all();
    a = ws.use(dir / "people", "", kExclusive);
    IndexOptions unique;
    unique.unique = true;
    ASSERT_TRUE(a->order_create(dir / "uniq", "LEFT(NAME, 2)", unique));
    EXPECT_EQ(slurp(dir / "uniq.ntx")[278], 1);
    EXPECT_EQ(walk(*a), (Recs{4, 2, 1, 6}));  // ИВ once; БО and СИ deleted

    // An order built over an empty table takes its key length from the blank row and fills as rows come.
    ASSERT_TRUE(create_table(dir / "empty", {{"CODE", 'C', 4, 0}, {"N", 'N', 6, 2}}));
    Area* e = ws.use(dir / "empty");
    ASSERT_TRUE(e->order_create(dir / "ecode", "CODE + STR(N)"));
    EXPECT_EQ(slurp(dir / "ecode.ntx")[14], 10);
    EXPECT_TRUE(e->eof() && e->bof());
    for (const char* c : {"B", "A", "C"}) EXPECT_TRUE(e->append() && e->put("CODE", Value(c)) && e->put("N", Value(Num(-1))));
    e->unlock();
    EXPECT_EQ(walk(*e), (Recs{2, 1, 3}));
    EXPECT_TRUE(e->seek(Value("B    -1.00")));
    EXPECT_EQ(e->recno(), 1u);
    EXPECT_TRUE(errors.seen.empty());
}

// A change evaluates only the keys that read a changed field, or that read more than fields (here the
// deletion flag); such a key moves, and every order still holds every row under its key.
TEST(Area, ChangeEvaluatesOnlyTheKeysThatReadIt) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    ws.hide_deleted(false);
    Area* a = make_people(ws, dir, kShared);
    ASSERT_TRUE(a->order_create(dir / "ages", "AGE"));
    ASSERT_TRUE(a->order_create(dir / "names", "UPPER(NAME)"));
    a->order_clear();
    ASSERT_TRUE(a->order_add(dir / "names") && a->order_add(dir / "ages"));
    struct Case {
        const char* what;
        bool flag_order;  // the order on the deletion flag attached
        std::function<void(Area&)> change;
        int evaluations;
    };
    const Case cases[] = {
        {"no key field", false, [](Area& x) { EXPECT_TRUE(x.put("BORN", Value(Date::ymd(1985, 1, 1)))); }, 0},
        {"deletion flag", false, [](Area& x) { EXPECT_TRUE(x.del()); }, 0},
        {"one key field", false, [](Area& x) { EXPECT_TRUE(x.put("AGE", Value(41))); }, 2},
        {"both key fields", false, [](Area& x) { EXPECT_TRUE(x.put("AGE", Value(42)) && x.put("NAME", Value(std::string("Ivanov")))); }, 4},
        {"no key field, a key on the flag", true, [](Area& x) { EXPECT_TRUE(x.put("BORN", Value(Date::ymd(1986, 1, 1)))); }, 2},
        {"deletion flag, a key on the flag", true, [](Area& x) { EXPECT_TRUE(x.recall()); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.flag_order && a->order_count() == 2) {  // built now: a detached order is not kept up to date
            ASSERT_TRUE(a->order_create(dir / "flag", "IIF(DELETED(), '*', ' ') + NAME"));
            a->order_clear();
            ASSERT_TRUE(a->order_add(dir / "names") && a->order_add(dir / "ages") && a->order_add(dir / "flag"));
        }
        ASSERT_TRUE(a->go(2) && a->lock());
        const std::uint64_t before = expr::evaluations();
        c.change(*a);
        a->unlock();
        EXPECT_EQ(expr::evaluations() - before, static_cast<std::uint64_t>(c.evaluations));
        // Every order holds every row once, in the order of the keys of the rows as they are.
        for (int n = 1; n <= a->order_count(); ++n) {
            a->set_order(n);
            std::vector<std::string> keys;
            for (bool ok = a->top(); ok; ok = a->skip()) {
                Value k = expr::evaluate(a->order_key(n), &ws);
                keys.push_back(k.is_number() ? str(k.num(), 3, 0) : k.text());
            }
            EXPECT_EQ(keys.size(), 6u) << a->order_key(n);
            EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << a->order_key(n);
        }
    }
    // The moved keys are found; the old ones are gone.
    a->set_order(2);
    EXPECT_TRUE(a->seek(Value(42)) && a->recno() == 2);
    EXPECT_FALSE(a->seek(Value(40)));
    a->set_order(1);
    EXPECT_TRUE(a->seek(Value(std::string("IVANOV"))) && a->recno() == 2);
    EXPECT_TRUE(errors.seen.empty());
}

TEST(Area, FilterHidesRowsFromNavigationAndSeek) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    Area* a = make_people(ws, dir);
    ASSERT_TRUE(a->set_filter("AGE >= 30"));
    EXPECT_EQ(walk(*a), (Recs{1, 2, 6}));
    EXPECT_EQ(a->count(), 3);
    ASSERT_TRUE(a->order_create(dir / "names", "UPPER(NAME)"));
    EXPECT_EQ(walk(*a), (Recs{2, 1, 6}));
    a->set_filter("AGE < 30");
    EXPECT_TRUE(a->seek(Value("ИВАНОВ"_cp)));
    EXPECT_EQ(a->recno(), 5u);  // the first Иванов is 40
    a->set_filter("");
    EXPECT_EQ(walk(*a), (Recs{4, 2, 5, 1, 6}));
    EXPECT_TRUE(errors.seen.empty());

    EXPECT_FALSE(a->set_filter("AGE >"));
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].operation, "AGE >");
    EXPECT_EQ(a->filter(), "");
}

TEST(Area, RelationRepositionsTheChild) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    Area* people = make_people(ws, dir);
    ASSERT_TRUE(people->order_create(dir / "names", "UPPER(NAME)"));
    ASSERT_TRUE(create_table(dir / "visits", {{"WHO", 'C', 10, 0}, {"ROW", 'N', 2, 0}}));
    Area* visits = ws.use(dir / "visits", "V", kExclusive);
    const std::pair<std::string_view, int> rows[] = {{"иванов"_cp, 4}, {"сидоров"_cp, 2}, {"никто"_cp, 6}};
    for (auto& [who, row] : rows) {
        EXPECT_TRUE(visits->append());
        EXPECT_TRUE(visits->put("WHO", Value(who)));
        EXPECT_TRUE(visits->put("ROW", Value(row)));
    }
    ASSERT_TRUE(create_table(dir / "extra", {{"X", 'N', 2, 0}}));
    Area* extra = ws.use(dir / "extra", "", kExclusive);
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(extra->append() && extra->put("X", Value(i * 10)));

    ASSERT_TRUE(visits->set_relation("PEOPLE", "UPPER(WHO)"));
    ASSERT_TRUE(visits->set_relation("extra", "ROW"));  // a child without an order goes to the record number
    visits->top();
    EXPECT_TRUE(people->found());
    EXPECT_EQ(people->recno(), 2u);
    EXPECT_EQ(extra->field("X").num(), Num(40));
    visits->skip();  // Сидоров is deleted: not found
    EXPECT_FALSE(people->found());
    EXPECT_TRUE(people->eof());
    EXPECT_EQ(extra->recno(), 2u);
    visits->skip();
    EXPECT_TRUE(people->eof());
    EXPECT_EQ(extra->field("X").num(), Num(60));
    visits->skip();  // the parent at its end takes the children to theirs
    EXPECT_TRUE(visits->eof());
    EXPECT_TRUE(people->eof());
    EXPECT_TRUE(extra->eof());
    EXPECT_TRUE(errors.seen.empty());

    // A relation that would lead back to its parent is refused; closing a child drops its relation.
    EXPECT_FALSE(people->set_relation("V", "WHO"));
    EXPECT_EQ(errors.last_gen(), sys::EG_ARG);
    ws.close("extra");
    visits->top();
    EXPECT_EQ(people->recno(), 2u);
}

TEST(Area, WorkspaceResolvesFieldsForExpressions) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    make_people(ws, dir)->go(1);
    ASSERT_TRUE(create_table(dir / "lpu", {{"NAME", 'C', 5, 0}}));
    Area* lpu = ws.use(dir / "lpu", "Lpu", kExclusive);
    EXPECT_TRUE(lpu->append());
    EXPECT_TRUE(lpu->put("NAME", Value("ЦРБ"_cp)));
    EXPECT_EQ(ws.current(), lpu);
    EXPECT_EQ(text::rtrim(expr::evaluate("NAME + PEOPLE->NAME", &ws).text()), "ЦРБ  Петров"_cp);
    ASSERT_TRUE(ws.select("people"));
    EXPECT_EQ(ws.selected(), 1);
    EXPECT_EQ(expr::evaluate("STR(AGE) + lpu->NAME", &ws).text(), " 30ЦРБ  "_cp);
    ws.current()->go(3);
    EXPECT_TRUE(expr::evaluate("DELETED()", &ws).logical());
    EXPECT_EQ(expr::evaluate("RECNO()", &ws).num(), Num(3));

    EXPECT_FALSE(ws.select("NOPE"));
    EXPECT_EQ(errors.last_gen(), sys::EG_NOALIAS);
    EXPECT_EQ(ws.selected(), 1);
    EXPECT_EQ(ws.use(dir / "lpu", "LPU"), nullptr);  // alias in use
    EXPECT_EQ(ws.selected(), 1);
    ws.select(0);
    EXPECT_EQ(ws.selected(), 3);
    EXPECT_EQ(ws.current(), nullptr);
}

// Two workspaces stand for two workstations: their locks and modes exclude each other.
TEST(Area, LocksAndModesBetweenWorkstations) {
    TempDir dir;
    Errors errors;
    {
        Workspace ws;
        make_people(ws, dir);
    }
    Workspace one, two;
    Area* a = one.use(dir / "people");
    Area* b = two.use(dir / "people");
    ASSERT_TRUE(a && b);

    // A row lock is refused to the other at once, released by the next row lock and by unlock.
    a->go(1);
    b->go(1);
    EXPECT_TRUE(a->lock());
    EXPECT_FALSE(b->lock());
    EXPECT_FALSE(b->lock_file());
    a->go(2);
    EXPECT_TRUE(a->lock());  // releases row 1
    EXPECT_TRUE(b->lock());
    a->go(1);
    EXPECT_FALSE(a->lock());
    b->unlock();
    EXPECT_TRUE(a->lock());

    // Changes need the row lock in shared mode and are seen by the other after it moves to the row.
    b->go(1);
    EXPECT_FALSE(b->put("AGE", Value(31)));
    EXPECT_EQ(errors.last_gen(), sys::EG_UNLOCKED);
    EXPECT_TRUE(a->put("AGE", Value(31)));
    a->unlock();
    b->go(1);
    EXPECT_EQ(b->field("AGE").num(), Num(31));

    // A file lock refuses the other's row locks and appends (network error, no box).
    ASSERT_TRUE(a->lock_file());
    EXPECT_FALSE(b->lock());
    errors.seen.clear();
    EXPECT_FALSE(b->append());
    EXPECT_TRUE(sys::neterr());
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].gen, sys::EG_APPENDLOCK);
    EXPECT_TRUE(errors.seen[0].can_default);
    EXPECT_EQ(b->reccount(), 6u);
    // The holder of the file lock appends; the other sees the new row at once.
    EXPECT_TRUE(a->append());
    EXPECT_FALSE(sys::neterr());
    EXPECT_TRUE(a->put("NAME", Value("Новый"_cp)));
    a->unlock();
    EXPECT_EQ(b->reccount(), 7u);
    b->bottom();
    EXPECT_EQ(text::rtrim(b->field("NAME").text()), "Новый"_cp);
    EXPECT_TRUE(b->append());
    EXPECT_EQ(b->recno(), 8u);
    EXPECT_TRUE(b->locked());
    a->go(8);
    EXPECT_FALSE(a->lock());  // the appended row is locked for its appender
    b->unlock();

    // Exclusive and shared opens exclude each other with the network-error result.
    Workspace three;
    errors.seen.clear();
    EXPECT_EQ(three.use(dir / "people", "", kExclusive), nullptr);
    EXPECT_TRUE(sys::neterr());
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].gen, sys::EG_OPEN);
    EXPECT_EQ(errors.seen[0].os, sys::OS_SHARING);
    EXPECT_TRUE(errors.seen[0].can_default);
    one.close_all();
    two.close_all();
    ASSERT_NE(three.use(dir / "people", "", kExclusive), nullptr);
    EXPECT_FALSE(sys::neterr());
    EXPECT_EQ(one.use(dir / "people"), nullptr);
    EXPECT_TRUE(sys::neterr());
    EXPECT_FALSE(create_table(dir / "people", {{"A", 'C', 1, 0}}));  // not replaced while in use
    EXPECT_EQ(errors.last_gen(), sys::EG_CREATE);
    three.close_all();
    Area* r = one.use(dir / "people", "", kReadOnly);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->lock());
    EXPECT_FALSE(r->append());
    EXPECT_EQ(errors.last_gen(), sys::EG_READONLY);
    EXPECT_EQ(r->reccount(), 8u);
}

TEST(Area, BadIndexInputIsRefusedWithoutWriting) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    Area* a = make_people(ws, dir);
    spit(dir / "garbage.ntx", std::string(2048, '\x5A'));
    ASSERT_TRUE(a->flush());
    const std::string before = slurp(dir / "people.dbf");

    errors.seen.clear();
    EXPECT_FALSE(a->order_add(dir / "garbage"));
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].gen, sys::EG_CORRUPTION);
    EXPECT_EQ(errors.seen[0].filename, dir / "garbage.ntx");
    EXPECT_EQ(a->order_count(), 0);

    struct Case {
        const char* key;
        int gen;
    };
    const Case cases[] = {
        {"UPPER(NAME", sys::EG_SYNTAX},      // does not parse
        {"NAME +* AGE", sys::EG_SYNTAX},
        {"NOSUCHFUNC(NAME)", sys::EG_SYNTAX},  // unknown function: refused when compiled
        {"REPLICATE(NAME, 30)", sys::EG_LIMIT},  // a key of 300 bytes
    };
    for (const auto& c : cases) {
        errors.seen.clear();
        EXPECT_FALSE(a->order_create(dir / "bad", c.key)) << c.key;
        ASSERT_FALSE(errors.seen.empty()) << c.key;
        EXPECT_EQ(errors.seen[0].gen, c.gen) << c.key;
        EXPECT_EQ(errors.seen[0].operation, c.key);
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.ntx")) << c.key;
    }
    EXPECT_EQ(slurp(dir / "people.dbf"), before);
    errors.seen.clear();
    EXPECT_FALSE(a->seek(Value("X")));  // no order
    EXPECT_EQ(errors.last_gen(), sys::EG_NOORDER);
}

// The error box's "create" rebuilds a damaged index in the area that met it and retries: the retried
// operation goes on with the rebuilt order.
TEST(Area, AnIndexRebuiltWhileTheErrorIsAnsweredServesTheRetry) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    Area* a = make_people(ws, dir, kShared);
    ASSERT_TRUE(a->order_create(dir / "names", "UPPER(NAME)"));
    ASSERT_TRUE(a->seek(Value("ИВАНОВ"_cp)));
    spit(dir / "names.ntx", std::string(4096, '\x7F'));
    int rebuilt = 0;
    auto old = sys::set_handler([&](const sys::RtError& e) {
        errors.seen.push_back(e);
        if (e.gen != sys::EG_CORRUPTION || rebuilt++) return sys::Action::Quit;
        a->order_clear();
        EXPECT_TRUE(a->order_create(dir / "names", "UPPER(NAME)"));
        return sys::Action::Retry;
    });
    EXPECT_TRUE(a->seek(Value("ЯКОВЛЕВ"_cp)));
    EXPECT_EQ(a->recno(), 6u);
    sys::set_handler(old);
    EXPECT_EQ(rebuilt, 1);
    ASSERT_EQ(errors.seen.size(), 1u);
    EXPECT_EQ(errors.seen[0].filename, dir / "names.ntx");
    EXPECT_TRUE(errors.seen[0].can_retry && errors.seen[0].can_default);
    EXPECT_EQ(walk(*a), (Recs{4, 2, 5, 1, 6}));
}

TEST(Area, SharedWalkSeesChangesMadeBeforeItAndLockReadsTheDisk) {
    TempDir dir;
    Errors errors;
    {
        Workspace ws;
        make_people(ws, dir);
    }
    Workspace one, two;
    Area* a = one.use(dir / "people");
    Area* b = two.use(dir / "people");
    ASSERT_TRUE(a && b);
    // b walks the first rows (its read-ahead now holds the table), then a changes row 5.
    b->top();
    b->skip();
    a->go(5);
    ASSERT_TRUE(a->lock());
    ASSERT_TRUE(a->put("AGE", Value(77)));
    a->unlock();
    // A new walk from the top sees the change.
    std::vector<long long> ages;
    for (bool ok = b->top(); ok; ok = b->skip()) ages.push_back(b->field("AGE").num().to_int());
    EXPECT_EQ(ages, (std::vector<long long>{30, 40, 25, 77, 50}));
    // A change made while b stands in its walk is read by b's lock of that row.
    b->top();
    b->skip();  // row 2, window filled
    a->go(4);
    ASSERT_TRUE(a->lock());
    ASSERT_TRUE(a->put("AGE", Value(26)));
    a->unlock();
    b->skip();  // row 4 (row 3 is deleted), read from the window
    ASSERT_EQ(b->recno(), 4u);
    ASSERT_TRUE(b->lock());
    EXPECT_EQ(b->field("AGE").num(), Num(26));
    b->unlock();
}

// Numbers and dates are read from a row's bytes once per row: every way the row changes reads them anew.
TEST(Area, FieldValuesFollowEveryChangeOfTheRow) {
    TempDir dir;
    Errors errors;
    Workspace ws, other;
    Area* a = make_people(ws, dir, kShared);
    Area* b = other.use(dir / "people", "", kShared);
    ASSERT_NE(b, nullptr);
    struct Case {
        const char* what;
        std::function<void()> change;
        int age;
        Date born;
    };
    const Case cases[] = {
        {"another row", [&] { a->go(2); }, 40, Date::ymd(1984, 5, 5)},
        {"a store", [&] { EXPECT_TRUE(a->lock() && a->put("AGE", Value(41))); }, 41, Date::ymd(1984, 5, 5)},
        {"the commit", [&] { EXPECT_TRUE(a->commit()); }, 41, Date::ymd(1984, 5, 5)},
        {"another writer's change, read by the lock",
         [&] {
             a->unlock();
             EXPECT_TRUE(b->go(2) && b->lock() && b->put("AGE", Value(42)) && b->put("BORN", Value(Date::ymd(1983, 1, 1))));
             b->unlock();
             EXPECT_TRUE(a->lock());
         },
         42, Date::ymd(1983, 1, 1)},
        {"an appended row", [&] { EXPECT_TRUE(a->append()); }, 0, Date()},
        {"the end of file", [&] { a->go(99); }, 0, Date()},
        {"an order built, standing on its first row", [&] { a->go(4); EXPECT_TRUE(a->order_create(dir / "ages", "AGE")); }, 0,
         Date()},
        {"a seek", [&] { EXPECT_TRUE(a->seek(Value(50))); }, 50, Date::ymd(1974, 6, 6)},
        {"a skip back", [&] { a->skip(-1); }, 42, Date::ymd(1983, 1, 1)},
    };
    a->go(1);
    EXPECT_EQ(a->field("AGE").num(), Num(30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)a->field("AGE");
        (void)a->field("BORN");
        c.change();
        EXPECT_EQ(a->field("AGE").num(), Num(c.age));
        EXPECT_EQ(a->field("BORN").date(), c.born);
    }
}

// A number or date read once is kept with its bytes and given again for the same bytes on any row: what the
// area gives is what reading the bytes gives, row after row, for bytes that repeat, that differ in their
// first or last byte only, blanks, signs, decimals, bad bytes, and after a store.
TEST(Area, NumbersAndDatesAreWhatTheirBytesReadAs) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    const std::vector<FieldInfo> fields = {
        {"ONE", 'N', 1, 0}, {"SUM", 'N', 10, 2}, {"WIDE", 'N', 20, 0}, {"FINE", 'N', 20, 3}, {"BORN", 'D', 8, 0},
        {"FIVE", 'N', 5, 1}};
    ASSERT_TRUE(create_table(dir / "nums", fields));
    const char* rows[][6] = {
        {"7", "      1.99", "  123456789012345678", "               1.500", "20240315", "  1.5"},
        {"7", "      1.99", "  123456789012345678", "               1.500", "20240315", "  1.5"},
        {"8", "      1.98", "  123456789012345679", "               1.501", "20240316", "  1.6"},
        {"-", "      2.98", " 1123456789012345679", "-999999999999999.999", "30240316", "2.5  "},
        {" ", "          ", "                    ", "                    ", "        ", "     "},
        {"A", "      1A  ", "99999999999999999999", "        0012.500    ", "99991399", " -0.0"},
        {"0", "  00012.50", "                  -0", "                  **", "00000000", "999.9"},
    };
    {
        auto t = Table::open(dir / "nums", kExclusive);
        ASSERT_NE(t, nullptr);
        std::vector<char> rec(t->record_len(), ' ');
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < fields.size(); ++i)
                std::memcpy(rec.data() + t->field_offset(static_cast<int>(i)), row[i], std::strlen(row[i]));
            ASSERT_NE(t->append(rec.data()), 0u);
        }
    }
    Area* a = ws.use(dir / "nums", "", kExclusive);
    ASSERT_NE(a, nullptr);
    auto check = [&](const std::string& at) {
        for (int p : {1, 2, 3, 4, 6}) {
            EXPECT_EQ(a->field_num(p), Num::val(a->bytes(p))) << at << " field " << p;
            EXPECT_EQ(a->field(p).num(), Num::val(a->bytes(p))) << at << " field " << p;
        }
        EXPECT_EQ(a->field(5).date(), Date::from_dtos(a->bytes(5))) << at;
        for (int p : {0, 1, 2, 5, 6, 7}) EXPECT_EQ(a->field_date(p), a->field(p).date()) << at << " field " << p;
    };
    for (std::uint32_t row : {1u, 2u, 3u, 2u, 4u, 5u, 6u, 7u, 1u, 7u, 6u, 3u, 3u}) {
        ASSERT_TRUE(a->go(row));
        check("row " + std::to_string(row));
    }
    ASSERT_TRUE(a->go(2));
    (void)a->field_num(2);
    ASSERT_TRUE(a->put(2, Value(Num(-5))));
    ASSERT_TRUE(a->put(5, Value(Date::ymd(2000, 2, 29))));
    EXPECT_EQ(a->field_num(2), Num(-5));
    EXPECT_EQ(a->field(5).date(), Date::ymd(2000, 2, 29));
    check("after a store");
    ASSERT_TRUE(a->go(1));
    check("row 1 again");
    ASSERT_TRUE(a->go(2));
    check("row 2 again");
}

// Held reads see the table and its order as they stood: a change written by another station (here the
// file's bytes changed behind the engine's back) is not seen, a change this process writes through any open
// of the file ends the hold, and so does its end.
TEST(Area, HeldReadsSeeTheBooksAsTheyStoodUntilThisProcessChangesThem) {
    TempDir dir;
    Errors errors;
    Workspace ws, other;
    Area* a = make_people(ws, dir, kShared);
    ASSERT_TRUE(a->order_create(dir / "ages", "AGE"));
    a->order_clear();
    ASSERT_TRUE(a->order_add(dir / "ages"));
    Area* b = other.use(dir / "people", "", kShared);
    ASSERT_TRUE(b && b->order_add(dir / "ages"));
    const std::string file = a->table().path();
    // Another station's change of row 2's age: 40 becomes 47 in the row (the order is not told).
    auto change_behind = [&](std::uint32_t recno, const char* age) {
        std::string bytes = slurp(file);
        bytes.replace(a->table().header_len() + (recno - 1) * a->table().record_len() + 11, 3, age);
        spit(file, bytes);
    };

    a->hold_reads(true);
    ASSERT_TRUE(a->seek(Value(40)));
    EXPECT_EQ(a->recno(), 2u);
    change_behind(2, " 47");
    a->go(1);
    a->go(2);
    EXPECT_EQ(a->field("AGE").num(), Num(40)) << "held: read as it stood";
    EXPECT_EQ(a->reccount(), 6u);

    // This process appends through another open: the hold ends, the row and the count are read anew.
    ASSERT_TRUE(b->append() && b->put("AGE", Value(99)) && b->commit());
    b->unlock();
    a->go(1);
    a->go(2);
    EXPECT_EQ(a->field("AGE").num(), Num(47));
    EXPECT_EQ(a->reccount(), 7u);
    EXPECT_TRUE(a->seek(Value(99)));
    EXPECT_EQ(a->recno(), 7u);

    // Held again; the hold's end reads anew.
    a->hold_reads(true);
    ASSERT_TRUE(a->seek(Value(50)));
    change_behind(6, " 51");
    a->go(1);
    a->go(6);
    EXPECT_EQ(a->field("AGE").num(), Num(50));
    a->hold_reads(false);
    a->go(1);
    a->go(6);
    EXPECT_EQ(a->field("AGE").num(), Num(51));
}

// Several orders built in one read of the table give the files that building each alone gives, whether the
// entries fit one run or spill into several, and for an empty table.
TEST(Area, OrdersBuiltTogetherMatchOrdersBuiltAlone) {
    TempDir dir;
    Errors errors;
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"names", "UPPER(NAME)"},
        {"ages", "AGE"},
        {"born", "BORN"},
        {"mixed", "STR(AGE)+IF(AGE>30, NAME, DTOS(BORN))+NAME"},
        {"long", "NOTE+NAME"},  // 250 bytes, the longest key
    };
    struct Case {
        const char* table;
        int rows;
        std::size_t run_bytes;  // 0: the default
    };
    const Case cases[] = {{"many", 700, 0}, {"spilled", 700, 4096}, {"empty", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string t = dir / c.table;
        ASSERT_TRUE(create_table(t, {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"BORN", 'D', 8, 0}, {"NOTE", 'C', 240, 0}}));
        {
            Workspace ws;
            Area* a = ws.use(t, "", kExclusive);
            ASSERT_NE(a, nullptr);
            for (int i = 0; i < c.rows; ++i) {
                ASSERT_TRUE(a->append());
                ASSERT_TRUE(a->put("NAME", Value(std::string(kPeople[i % 6].name) + std::to_string(i % 13))));
                ASSERT_TRUE(a->put("AGE", Value((i * 37) % 101)));
                ASSERT_TRUE(a->put("BORN", Value(Date::ymd(1950 + i % 60, 1 + i % 12, 1 + i % 28))));
                ASSERT_TRUE(a->put("NOTE", Value(std::string(i % 7 == 0 ? 240 : i % 50, 'a' + i % 26))));
            }
        }
        std::size_t was = Ntx::set_build_run_bytes(c.run_bytes);
        Workspace ws;
        Area* a = ws.use(t, "", kExclusive);
        ASSERT_NE(a, nullptr);
        std::vector<std::string> alone;
        for (const auto& [file, key] : keys) {
            ASSERT_TRUE(a->order_create(t + "-alone-" + file, key)) << key;
            alone.push_back(slurp(t + "-alone-" + file + ".ntx"));
        }
        std::vector<std::pair<std::string, std::string>> together;
        for (const auto& [file, key] : keys) together.emplace_back(t + "-" + file, key);
        std::uint32_t calls = 0;
        IndexOptions opt;
        opt.progress = [&](std::uint32_t done, std::uint32_t total) {
            EXPECT_EQ(total, static_cast<std::uint32_t>(c.rows));
            EXPECT_EQ(done, ++calls);
        };
        ASSERT_TRUE(a->orders_create(together, opt));
        Ntx::set_build_run_bytes(was);
        EXPECT_EQ(calls, static_cast<std::uint32_t>(c.rows));  // one read of the table for every order
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(slurp(together[i].first + ".ntx"), alone[i]) << keys[i].second;
        EXPECT_EQ(slurp(t + "-long.ntx")[14], static_cast<char>(250));
        // Attached in the order given, the first controlling, standing on its first row.
        ASSERT_EQ(a->order_count(), static_cast<int>(keys.size()));
        EXPECT_EQ(a->order(), 1);
        for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(a->order_key(static_cast<int>(i + 1)), keys[i].second);
        EXPECT_EQ(walk(*a).size(), static_cast<std::size_t>(c.rows));
        EXPECT_TRUE(errors.seen.empty());
    }
}

// An exclusive open writes back only the stretch of the row that changed: a row whose other bytes changed
// behind the engine's back keeps them, and the stretch lands where its fields are.
TEST(Area, ExclusiveCommitWritesTheChangedStretchOfTheRow) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    Area* a = make_people(ws, dir);
    ASSERT_TRUE(a->flush());
    const std::size_t header = 32 * 4 + 1, rec = 1 + 10 + 3 + 8;
    auto row = [&](int n) { return slurp(dir / "people.dbf").substr(header + (n - 1) * rec, rec); };

    ASSERT_TRUE(a->go(4));
    std::string file = slurp(dir / "people.dbf");
    file.replace(header + 3 * rec + 11, 3, " 77");  // AGE of row 4, changed by someone else
    spit(dir / "people.dbf", file);
    ASSERT_TRUE(a->put("NAME", Value("Борисов"_cp)));
    ASSERT_TRUE(a->flush());  // the changed row is held back until then
    EXPECT_EQ(row(4), " " + text::padr("Борисов"_cp, 10) + " 77" + "19990303");

    // Fields at both ends and the deletion flag: one stretch from the flag to the date.
    ASSERT_TRUE(a->go(2));
    ASSERT_TRUE(a->del());
    ASSERT_TRUE(a->put("BORN", Value(Date::ymd(1985, 6, 7))));
    ASSERT_TRUE(a->flush());
    EXPECT_EQ(row(2), "*" + text::padr("Иванов"_cp, 10) + " 40" + "19850607");
    EXPECT_EQ(row(1), " " + text::padr("Петров"_cp, 10) + " 30" + "19940101");
}

// Going back to the row just left takes the row kept from before (no read), with its values: every move
// among rows reads each row's own values, and a change of a kept row made since it was read is seen,
// whoever wrote it.
TEST(Area, ARowGoneBackToIsAsTheFileHoldsIt) {
    TempDir dir;
    Errors errors;
    Workspace ws;
    Area* a = make_people(ws, dir);
    ASSERT_TRUE(a->order_create(dir / "ages", "AGE"));
    const int age = a->field_pos("AGE"), born = a->field_pos("BORN");
    // Moves back and forth (goes, seeks, skips): each row shows its own values, numbers and dates read once.
    const std::uint32_t path[] = {2, 4, 2, 4, 4, 5, 4, 2, 6, 1, 6, 3, 2, 3, 99, 3, 1, 1, 6};
    for (std::uint32_t r : path) {
        SCOPED_TRACE(r);
        a->go(r);
        if (r > 6) {
            EXPECT_TRUE(a->eof());
            EXPECT_EQ(a->field_num(age), Num(0));
            continue;
        }
        EXPECT_EQ(a->field_num(age), Num(kPeople[r - 1].age));
        EXPECT_EQ(a->field(born).date(), kPeople[r - 1].born);
        EXPECT_EQ(a->deleted(), r == 3);
        a->skip(0);
        EXPECT_EQ(a->field_num(age), Num(kPeople[r - 1].age));
    }
    EXPECT_TRUE(a->seek(Value(40)));
    EXPECT_EQ(a->recno(), 2u);
    EXPECT_TRUE(a->seek(Value(25)));
    EXPECT_EQ(a->field_num(age), Num(25));
    EXPECT_TRUE(a->seek(Value(40)));
    EXPECT_EQ(a->field_num(age), Num(40));
    // A seek that finds nothing leaves the row for the end of file; going back takes the row as the file
    // holds it, a change written meanwhile included.
    EXPECT_FALSE(a->seek(Value(99)));
    EXPECT_TRUE(a->eof());
    a->go(2);
    EXPECT_EQ(a->field_num(age), Num(40));
    EXPECT_FALSE(a->seek(Value(99)));
    {
        std::vector<char> row(a->table().record_len());
        ASSERT_TRUE(a->table().read(2, row.data()));
        std::memcpy(row.data() + 11, " 44", 3);
        ASSERT_TRUE(a->table().write(2, row.data()));
    }
    a->go(2);
    EXPECT_EQ(a->field_num(age), Num(44));

    // Changes between leaving row 2 (for row 4) and coming back to it.
    Workspace other;
    struct Case {
        const char* what;
        OpenMode mode;
        bool hold;
        std::function<void(Area* a, Area* b)> change;  // b: another open of the file (shared cases)
        int age2, age4;                                   // rows 2 and 4 seen afterwards
    };
    const Case cases[] = {
        {"row 4 changed by this area", kExclusive, false,
         [](Area* a, Area*) { EXPECT_TRUE(a->put("AGE", Value(26)) && a->commit()); }, 40, 26},
        {"row 2 written through the table", kExclusive, false,
         [&](Area* a, Area*) {
             std::vector<char> row(a->table().record_len());
             ASSERT_TRUE(a->table().read(2, row.data()));
             std::memcpy(row.data() + 11, " 41", 3);
             ASSERT_TRUE(a->table().write(2, row.data()));
         },
         41, 25},
        {"row 2 changed by another open, not held", kShared, false,
         [](Area*, Area* b) {
             EXPECT_TRUE(b->go(2) && b->lock() && b->put("AGE", Value(42)));
             b->unlock();
         },
         42, 25},
        {"row 2 changed by another open of this process, held", kShared, true,
         [](Area*, Area* b) {
             EXPECT_TRUE(b->go(2) && b->lock() && b->put("AGE", Value(43)));
             b->unlock();
         },
         43, 25},
        {"row 4 changed by this area, held", kShared, true,
         [](Area* a, Area*) {
             EXPECT_TRUE(a->lock() && a->put("AGE", Value(27)));
             a->unlock();
         },
         40, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ws.close_all();
        other.close_all();
        std::filesystem::remove(dir / "people.dbf");
        std::filesystem::remove(dir / "ages.ntx");
        Area* x = make_people(ws, dir, c.mode);
        Area* b = c.mode.exclusive ? nullptr : other.use(dir / "people", "", kShared);
        if (c.hold) x->hold_reads(true);
        x->go(2);
        EXPECT_EQ(x->field_num(age), Num(40));
        x->go(4);
        EXPECT_EQ(x->field_num(age), Num(25));
        c.change(x, b);
        x->go(2);
        EXPECT_EQ(x->field_num(age), Num(c.age2));
        x->go(4);
        EXPECT_EQ(x->field_num(age), Num(c.age4));
        x->go(2);
        EXPECT_EQ(x->field_num(age), Num(c.age2));
    }
}

// Keys made term by term from the row's bytes give the index files that the expression gives, over rows
// with blanks, signs, decimals, empty and broken dates and lower-case letters; a term that gives no text
// on some rows leaves those rows to the whole expression, which meets the error as often as it always did.
TEST(Area, KeysMadeFromTheRowMatchTheExpression) {
    TempDir dir;
    const std::string t = dir / "work";
    ASSERT_TRUE(create_table(t, {{"GUID1", 'C', 36, 0},  {"GUID2", 'C', 36, 0},  {"GUID3", 'C', 36, 0},
                                 {"PR_NOV", 'N', 1, 0},  {"PURPOSE", 'C', 3, 0}, {"NUMBER", 'C', 10, 0},
                                 {"SPOLIC", 'C', 10, 0}, {"VPOLIC", 'N', 1, 0},  {"NOVOR", 'C', 2, 0},
                                 {"FAMILY", 'C', 12, 0}, {"NAME", 'C', 10, 0},   {"FATHER", 'C', 12, 0},
                                 {"DATE", 'D', 8, 0},    {"FAM_P", 'C', 12, 0},  {"IM_P", 'C', 10, 0},
                                 {"OT_P", 'C', 12, 0},   {"DATE_P", 'D', 8, 0},  {"NHISTORY", 'C', 8, 0},
                                 {"OKATO_OMS", 'C', 5, 0}, {"ISHOD", 'N', 3, 0}, {"DATE_END", 'D', 8, 0},
                                 {"DATE_BEG", 'D', 8, 0}, {"ID_GOSPIT", 'N', 10, 0}, {"ID_SLUCH", 'N', 10, 0},
                                 {"HMP_ID", 'N', 5, 0},  {"DETAIL", 'N', 2, 0},  {"SUMV", 'N', 12, 2}}));
    // Each row as field=bytes (written as the bytes, so that a number or date can be anything a file holds).
    const std::vector<std::vector<std::pair<const char*, std::string_view>>> rows = {
        {{"GUID1", "A1"}, {"GUID2", "A1"}, {"PR_NOV", "0"}, {"PURPOSE", "1.0"}, {"SPOLIC", "серия"_cp},
         {"NOVOR", "0 "}, {"FAMILY", "иванов"_cp}, {"NAME", "Пётр"_cp}, {"DATE", "19840505"}, {"ISHOD", "101"},
         {"DATE_END", "20240131"}, {"DATE_BEG", "20240101"}, {"ID_GOSPIT", "        12"},
         {"DETAIL", " 3"}, {"SUMV", "   -12345.67"}, {"HMP_ID", "    4"}},
        {},  // all blank
        {{"GUID1", "B2"}, {"GUID2", "A1"}, {"GUID3", "C3"}, {"PR_NOV", "1"}, {"NOVOR", "12"}, {"FAM_P", "petrova"},
         {"DATE_P", "20231301"}, {"ISHOD", " -5"}, {"DATE_END", "2024 1 1"}, {"ID_GOSPIT", "-000000001"},
         {"ID_SLUCH", "0000000042"}, {"HMP_ID", "   17"}, {"DETAIL", " 3"}, {"SUMV", "        0.5 "}},
        {{"GUID1", "A1"}, {"GUID2", "A1 "}, {"GUID3", "Z"}, {"VPOLIC", "9"}, {"NOVOR", "0"}, {"DATE", "00000000"},
         {"ISHOD", "1A "}, {"ID_SLUCH", "9999999999"}, {"HMP_ID", "    1"}, {"DETAIL", " 2"}, {"SUMV", "99999999.99"}},
        {{"GUID1", "b2"}, {"GUID2", "B2"}, {"PR_NOV", "*"}, {"FAMILY", "ЯКОВЛЕВ"_cp}, {"FATHER", "ёж"_cp},
         {"DATE", "20000229"}, {"ISHOD", "-0 "}, {"ID_GOSPIT", "      -0.0"}, {"HMP_ID", "  -17"}, {"SUMV", "-0.01"}},
        {{"GUID1", "Q"}, {"GUID2", "Q"}, {"GUID3", "q"}, {"NOVOR", " 0"}, {"PURPOSE", "1. "}, {"ISHOD", "101"},
         {"HMP_ID", "   -0"}, {"DETAIL", "03"}, {"VPOLIC", "1"}, {"SUMV", "        0.50"}, {"ID_GOSPIT", "         7"}},
        {{"GUID1", "R"}, {"GUID2", "R"}, {"NOVOR", "0"}, {"PURPOSE", "1.0"}, {"ISHOD", "1.5"}, {"HMP_ID", "  0.9"},
         {"DETAIL", "3 "}, {"VPOLIC", "-"}, {"SUMV", "     1234.5 "}, {"ID_SLUCH", "  00000001"}},
        {{"GUID1", "S"}, {"SUMV", "  1234567.00"}, {"ID_GOSPIT", "9999999999"}, {"ISHOD", "  0"},
         {"ID_SLUCH", "       1.0"}, {"HMP_ID", "12345"}, {"DETAIL", "99"}},
    };
    {
        Workspace ws;
        Area* a = ws.use(t, "", kExclusive);
        ASSERT_NE(a, nullptr);
        Table& tb = a->table();
        for (const auto& fields : rows) {
            std::vector<char> rec(tb.record_len(), ' ');
            for (const auto& [name, bytes] : fields) {
                const int i = tb.field_index(name);
                ASSERT_GE(i, 0) << name;
                const std::string_view at = tb.raw(rec.data(), i);
                ASSERT_LE(bytes.size(), at.size()) << name;
                std::memcpy(rec.data() + (at.data() - rec.data()), bytes.data(), bytes.size());
            }
            ASSERT_NE(tb.append(rec.data()), 0u);
        }
    }
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"k1", "GUID1"},
        {"k2",
         "STR(PR_NOV)+PURPOSE+NUMBER+UPPER(SPOLIC)+STR(VPOLIC)+ If(NOVOR=\"0 \",UPPER(FAMILY+NAME+FATHER)+DTOS(DATE), "
         "UPPER(FAM_P+IM_P+OT_P)+DTOS(DATE_P))+NOVOR+ NHISTORY+OKATO_OMS+STR(ISHOD)+DTOS(DATE_END)+DTOS(DATE_BEG)"},
        {"k3", "GUID2+If(GUID1=GUID2, \"1\", \"2\")+GUID1"},
        {"k4", "STR(ID_GOSPIT)+STR(ID_SLUCH)+GUID2+IF(HMP_ID<>0.AND.DETAIL=3,GUID3,GUID1)+GUID1"},
        {"k5", "upper( family + name )+ str(sumv) +dtos( date_end)+'x'"},
        {"k6", "STR(SUMV)+UPPER(GUID1+STR(HMP_ID))"},
        {"k7", "ISHOD+HMP_ID"},                        // numbers: a sum, not a concatenation
        {"k8", "GUID1+IF(HMP_ID>0,GUID2,HMP_ID)"},     // a number on some rows: a type error there
        {"k9", "GUID1+GUID2-GUID3"},                   // another operator: the whole expression
        // Conditions: texts compared over the right-hand length, numbers by value, the tests joined by .AND.
        {"k10", "GUID1+IIF(NOVOR='0',\"a\",'b')+IF(ISHOD#101 .and. PURPOSE=\"1.0\", GUID2, \"zz\")"},
        {"k11", "IF(NOVOR=\"\",GUID1,GUID2)+IF(GUID2=GUID1,\"1\",UPPER(GUID3+'x'))+IF(NOVOR=\" \",'s','t')"},
        {"k12", "IF(HMP_ID!=17.AND.DETAIL=3.and.VPOLIC<>0,GUID3,NOVOR)+IF(NOVOR==\"0 \",'e','f')"},
        {"k13", "GUID2+IF(HMP_ID=0,\"0\",'-')+IF(DETAIL>=3,'g','l')+IF(GUID1=\"A\",GUID1,'')"},
    };
    std::vector<std::string> files[2];
    int raised[2] = {};
    for (int direct = 0; direct < 2; ++direct) {
        Errors errors;
        Workspace ws;
        Area* a = ws.use(t, "", kExclusive);
        ASSERT_NE(a, nullptr);
        std::vector<std::pair<std::string, std::string>> orders;
        for (const auto& [file, key] : keys) orders.emplace_back(t + "-" + std::to_string(direct) + file, key);
        IndexOptions opt;
        opt.direct_keys = direct == 1;
        ASSERT_TRUE(a->orders_create(orders, opt));
        for (const auto& o : orders) files[direct].push_back(slurp(o.first + ".ntx"));
        raised[direct] = static_cast<int>(errors.seen.size());
    }
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(files[1][i], files[0][i]) << keys[i].second;
    EXPECT_EQ(raised[1], raised[0]);
    EXPECT_GT(raised[0], 0);
}

// An order attached after fields were changed follows later changes of the fields its key reads, however
// it was attached.
TEST(Area, AnOrderAttachedLaterFollowsChangesOfItsFields) {
    TempDir dir;
    Errors errors;
    struct Case {
        const char* what;
        std::function<void(Area* a)> attach;  // attaches an order on UPPER(NAME) as the controlling one
    };
    const Case cases[] = {
        {"order_create", [&](Area* a) { ASSERT_TRUE(a->order_create(dir / "names", "UPPER(NAME)")); }},
        {"orders_create", [&](Area* a) { ASSERT_TRUE(a->orders_create({{dir / "names", "UPPER(NAME)"}})); }},
        {"order_add",
         [&](Area* a) {
             ASSERT_TRUE(a->order_add(dir / "names"));
             ASSERT_TRUE(a->set_order(2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        std::filesystem::remove(dir / "people.dbf");
        Area* a = make_people(ws, dir);
        if (std::string_view(c.what) == "order_add") {
            ASSERT_TRUE(a->order_create(dir / "names", "UPPER(NAME)"));
            a->order_clear();
        } else {
            std::filesystem::remove(dir / "names.ntx");
        }
        ASSERT_TRUE(a->order_create(dir / "ages", "AGE"));
        // A change of a field no key reads yet.
        a->go(2);
        ASSERT_TRUE(a->put("NAME", Value("Борисов"_cp)));
        ASSERT_TRUE(a->commit());
        c.attach(a);
        a->go(4);
        ASSERT_TRUE(a->put("NAME", Value("Шубин"_cp)));
        a->go(1);
        EXPECT_TRUE(a->seek(Value(std::string("ШУБИН"_cp))));
        EXPECT_EQ(a->recno(), 4u);
        EXPECT_FALSE(a->seek(Value(std::string("АБРАМОВ"_cp))));
    }
}

// A large table of long rows opened exclusively, its walks taking the rows from the read-ahead window or,
// with reads in place, where the file holds them, reads as a shared open reads it: a change keeps the rest of
// the row, a row appended and held back is read from memory until it is written, and an order's seek lands
// on the rows as they are.
TEST(Area, ALargeExclusiveTableReadsAsASharedOpenReadsIt) {
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "copied");
        TempDir dir;
        Errors errors;
        constexpr std::uint32_t kRows = 2500;  // 5 MB of rows of 2 KB
        {
            ASSERT_TRUE(create_table(dir / "big", {{"TEXT", 'C', 2000, 0}, {"N", 'N', 6, 0}, {"D", 'D', 8, 0}}));
            Workspace ws;
            Area* a = ws.use(dir / "big", "", kExclusive);
            ASSERT_NE(a, nullptr);
            for (std::uint32_t i = 1; i <= kRows; ++i) {
                ASSERT_TRUE(a->append());
                ASSERT_TRUE(a->put("TEXT", Value("row " + std::to_string(i))));
                ASSERT_TRUE(a->put("N", Value(static_cast<int>(i))));
                ASSERT_TRUE(a->put("D", Value(Date::ymd(2024, 1, 1) + static_cast<int>(i % 300))));
            }
            ASSERT_TRUE(a->flush());
        }
        auto rows_of = [&](OpenMode mode) {
            Workspace ws;
            Area* a = ws.use(dir / "big", "", mode);
            a->table().read_in_place(in_place);
            std::vector<std::string> out;
            for (bool ok = a->top(); ok; ok = a->skip())
                out.push_back(std::string(a->bytes(1)) + "|" + std::to_string(a->field_num(2).to_int()) + "|" +
                              a->field(3).date().dtos() + (a->deleted() ? "*" : ""));
            return out;
        };
        const std::vector<std::string> shared = rows_of(kShared);
        ASSERT_EQ(shared.size(), kRows);
        EXPECT_EQ(rows_of(kExclusive), shared);

        Workspace ws;
        Area* a = ws.use(dir / "big", "", kExclusive);
        a->table().read_in_place(in_place);
        const int n = a->field_pos("N"), t = a->field_pos("TEXT");
        ASSERT_TRUE(a->go(10));
        ASSERT_TRUE(a->put(n, Value(1000)));
        ASSERT_TRUE(a->go(11));
        ASSERT_TRUE(a->go(10));
        EXPECT_EQ(a->field_num(n), Num(1000));
        EXPECT_EQ(text::rtrim(a->bytes(t)), "row 10");
        ASSERT_TRUE(a->go(20));
        ASSERT_TRUE(a->del());
        ASSERT_TRUE(a->go(21));
        EXPECT_FALSE(a->deleted());
        ASSERT_TRUE(a->go(20));
        EXPECT_TRUE(a->deleted());
        EXPECT_EQ(text::rtrim(a->bytes(t)), "row 20");

        // Appended: held back, then written and read again where it lies.
        ASSERT_TRUE(a->append());
        ASSERT_TRUE(a->put(n, Value(5000)));
        ASSERT_TRUE(a->go(kRows));
        ASSERT_TRUE(a->go(kRows + 1));
        EXPECT_EQ(a->field_num(n), Num(5000));
        ASSERT_TRUE(a->flush());
        ASSERT_TRUE(a->go(1));
        ASSERT_TRUE(a->go(kRows + 1));
        EXPECT_EQ(a->field_num(n), Num(5000));

        ASSERT_TRUE(a->order_create(dir / "bign", "N"));
        EXPECT_TRUE(a->seek(Value(1000)));
        EXPECT_EQ(a->recno(), 10u);
        EXPECT_TRUE(a->seek(Value(2500)));
        EXPECT_EQ(text::rtrim(a->bytes(t)), "row 2500");
        ws.close_all();

        // What the file holds, read on its own.
        const std::size_t header = 32 * 4 + 1, rec = 1 + 2000 + 6 + 8;
        const std::string file = slurp(dir / "big.dbf");
        ASSERT_GE(file.size(), header + (kRows + 1) * rec);
        auto row = [&](std::uint32_t r) { return file.substr(header + (r - 1) * rec, rec); };
        EXPECT_EQ(row(10).substr(0, 7), " row 10");
        EXPECT_EQ(row(10).substr(1 + 2000, 6), "  1000");
        EXPECT_EQ(row(20).substr(0, 7), "*row 20");
        EXPECT_EQ(row(kRows + 1).substr(1 + 2000, 6), "  5000");
        // The other rows as they were (the deleted row is hidden from the walk).
        std::vector<std::string> now = rows_of(kShared);
        ASSERT_EQ(now.size(), kRows);
        EXPECT_EQ(now.back().substr(2000), "|5000|        ");
        now.pop_back();
        std::vector<std::string> want = shared;
        want[9] = std::string(want[9]).replace(2001, 2, "1000");
        want.erase(want.begin() + 19);
        EXPECT_EQ(now, want);
    }
}

// An exclusive area holds the rows it changes back and writes a run of neighbouring rows in one write: every
// read of the area (go, a walk, a seek and the walk of its order, a row read in place) shows the changed rows
// before they are written and after, and another open of the file in this process finds them in the file.
TEST(Area, AnExclusiveAreaWritesItsChangedRowsInRunsAndReadsThemMeanwhile) {
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "copied");
        TempDir dir;
        Errors errors;
        constexpr std::uint32_t kRows = 2500;  // 5 MB of rows of 2 KB: large enough to be mapped
        const std::size_t header = 32 * 3 + 1, rec = 1 + 2000 + 6;
        {
            ASSERT_TRUE(create_table(dir / "big", {{"TEXT", 'C', 2000, 0}, {"N", 'N', 6, 0}}));
            auto t = Table::open(dir / "big", kExclusive);
            ASSERT_NE(t, nullptr);
            std::vector<char> row(t->record_len());
            for (std::uint32_t i = 1; i <= kRows; ++i) {
                t->blank(row.data());
                ASSERT_TRUE(t->put(row.data(), 0, Value("row " + std::to_string(i))));
                ASSERT_TRUE(t->put(row.data(), 1, Value(static_cast<int>(i))));
                ASSERT_EQ(t->append(row.data()), i);
            }
        }
        Workspace ws;
        Area* a = ws.use(dir / "big", "", kExclusive);
        ASSERT_NE(a, nullptr);
        a->table().read_in_place(in_place);
        ASSERT_TRUE(a->order_create(dir / "bign", "N"));
        const int t = a->field_pos("TEXT");
        auto want = [](std::uint32_t r) {
            if (r >= 101 && r <= 140) return "changed " + std::to_string(r);
            if (r >= 201 && r <= 240) return "again " + std::to_string(r);
            return "row " + std::to_string(r);
        };
        auto row_in_file = [&](std::uint32_t r) {
            return text::rtrim(slurp(dir / "big.dbf").substr(header + (r - 1) * rec + 1, 2000));
        };
        auto change = [&](std::uint32_t from, std::uint32_t to) {
            ASSERT_TRUE(a->go(from));
            for (std::uint32_t r = from; r <= to; ++r, a->skip())
                ASSERT_TRUE(a->put(t, Value(want(r))));
            ASSERT_TRUE(a->commit());
        };
        auto reads_right = [&](const char* when) {
            SCOPED_TRACE(when);
            for (std::uint32_t r : {100u, 101u, 120u, 140u, 141u, 240u}) {
                ASSERT_TRUE(a->go(r));
                EXPECT_EQ(text::rtrim(a->bytes(t)), want(r));
            }
            ASSERT_TRUE(a->set_order(0));
            std::uint32_t seen = 0;
            for (bool ok = a->top(); ok; ok = a->skip()) {
                ++seen;
                if (text::rtrim(a->bytes(t)) != want(a->recno())) ADD_FAILURE() << "walk, row " << a->recno();
            }
            EXPECT_EQ(seen, kRows);
            ASSERT_TRUE(a->set_order(1));
            ASSERT_TRUE(a->seek(Value(99)));
            for (std::uint32_t r = 99; r <= 142; ++r, a->skip()) {
                ASSERT_EQ(a->recno(), r);
                EXPECT_EQ(text::rtrim(a->bytes(t)), want(r));
            }
            ASSERT_TRUE(a->seek(Value(140)));
            EXPECT_EQ(text::rtrim(a->bytes(t)), want(140));
        };
        // A run of neighbouring rows: held back, then one write.
        const std::uint64_t before = a->table().local_writes();
        change(201, 240);
        EXPECT_EQ(a->table().local_writes(), before) << "the changed rows are held back";
        EXPECT_EQ(row_in_file(201), "row 201");
        ASSERT_TRUE(a->flush());
        EXPECT_EQ(a->table().local_writes(), before + 2) << "one write of the rows, one of the header";
        for (std::uint32_t r : {200u, 201u, 240u, 241u}) EXPECT_EQ(row_in_file(r), want(r)) << r;

        // Every read shows the rows held back, and after they are written.
        change(101, 140);
        reads_right("held back");
        ASSERT_TRUE(a->flush());
        for (std::uint32_t r : {100u, 101u, 140u, 141u}) EXPECT_EQ(row_in_file(r), want(r)) << r;
        reads_right("written");

        // A change that another open of the file in this process meets (refused: the area holds it
        // exclusively) is in the file by then.
        ASSERT_TRUE(a->go(7));
        ASSERT_TRUE(a->put(t, Value(std::string("seventh"))));
        ASSERT_TRUE(a->go(8));
        EXPECT_EQ(row_in_file(7), "row 7");
        EXPECT_TRUE(Table::open(dir / "big", kShared) == nullptr);
        EXPECT_EQ(row_in_file(7), "seventh");
        ASSERT_EQ(errors.seen.size(), 1u);
        EXPECT_EQ(errors.seen[0].os, sys::OS_SHARING);
    }
}

// Orders fed with the rows as a maker writes them give the files that a build from the file gives (rows
// with bad bytes, runs spilled), and are left to a build from the file whenever the keys made meanwhile
// might not be the rows' any more.
TEST(Area, OrdersFedWithTheRowsAsWrittenMatchOrdersBuiltFromTheFile) {
    TempDir dir;
    Errors errors;
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"names", "UPPER(NAME)"},
        {"mixed", "STR(AGE)+IF(AGE=30, NAME, DTOS(BORN))+NAME"},
        {"long", "NOTE+NAME"},
        {"when", "DTOS(BORN)+IF(NAME=\"Ив\", \"1\", \"2\")+NAME"},
        {"caps", std::string("IF(AGE<>0.AND.NAME<>NOTE, UPPER(NAME+\"ёz\"), \"-\")+DTOS(BORN)+STR(AGE)"_cp)},
        // Fields side by side in the row, within and across the terms of a condition.
        {"side", "CODE+KIND+IF(KIND=\"b\", UPPER(CODE+KIND), NAME+CODE)+KIND+NAME"},
    };
    struct Case {
        const char* what;
        int rows;
        std::size_t run_bytes;  // 0: the default
        bool fed;               // the keys made meanwhile are used
        // Between the rows' writing and the build: a change, or orders other than those fed.
        std::function<void(Area*, std::vector<std::pair<std::string, std::string>>&)> between;
        int skipped = 0;  // a row written but not given
    };
    const auto nothing = [](Area*, std::vector<std::pair<std::string, std::string>>&) {};
    const Case cases[] = {
        {"fed", 700, 0, true, nothing},
        {"fed, spilled", 700, 4096, true, nothing},
        {"a row written again", 50, 0, false,
         [](Area* a, auto&) {
             std::vector<char> row(a->table().record_len());
             ASSERT_TRUE(a->table().read(7, row.data()));
             row[1] = 'Z';
             ASSERT_TRUE(a->table().write(7, row.data()));
         }},
        {"a row changed through the area", 50, 0, false,
         [](Area* a, auto&) {
             ASSERT_TRUE(a->go(9));
             ASSERT_TRUE(a->put("AGE", Value(99)));
         }},
        {"a row appended", 50, 0, false, [](Area* a, auto&) { ASSERT_TRUE(a->append()); }},
        {"other orders", 50, 0, false, [](Area*, auto& orders) { orders.pop_back(); }},
        {"a key that reads more than the row", 50, 0, false, nothing},
        {"a row not given", 50, 0, false, nothing, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string t = dir / "fed";
        ASSERT_TRUE(create_table(t, {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"BORN", 'D', 8, 0}, {"NOTE", 'C', 240, 0},
                                 {"CODE", 'C', 3, 0}, {"KIND", 'C', 1, 0}}));
        std::size_t was = Ntx::set_build_run_bytes(c.run_bytes);
        Workspace ws;
        Area* a = ws.use(t, "", kExclusive);
        ASSERT_NE(a, nullptr);
        std::vector<std::pair<std::string, std::string>> orders;
        for (const auto& [file, key] : keys) orders.emplace_back(t + "-" + file, key);
        if (std::string_view(c.what) == "a key that reads more than the row") orders.back().second = "NAME+STR(RECNO())";
        a->orders_feed_begin(orders);
        Table& tt = a->table();
        std::vector<char> row(tt.record_len());
        for (int i = 0; i < c.rows; ++i) {
            tt.blank(row.data());
            ASSERT_TRUE(tt.put(row.data(), 0, Value(std::string(kPeople[i % 6].name) + std::to_string(i % 13))));
            ASSERT_TRUE(tt.put(row.data(), 2, Value(Date::ymd(1950 + i % 60, 1 + i % 12, 1 + i % 28))));
            ASSERT_TRUE(tt.put(row.data(), 3, Value(std::string(i % 7 == 0 ? 240 : i % 50, 'a' + i % 26))));
            ASSERT_TRUE(tt.put(row.data(), 4, Value(std::string(kPeople[i % 5].name).substr(0, 1 + i % 3))));
            ASSERT_TRUE(tt.put(row.data(), 5, Value(std::string(1, "abc"[i % 3]))));
            // Numbers and dates as a sender may write them: blank, signed, leading zeros, no number, no date.
            static const char* const ages[] = {" 30", "   ", "-5 ", "007", "1A ", " 30", "999", " -0"};
            std::memcpy(row.data() + tt.field_offset(1), ages[i % 8], 3);
            static const char* const dates[] = {"20231340", "        ", "20240229", "20230229", "20231131",
                                                "00000101", "00011231", "2024 101", "20241200", "99991231"};
            if (i % 11 == 3) std::memcpy(row.data() + tt.field_offset(2), dates[i / 11 % 10], 8);
            if (i % 5 == 4) row[0] = '*';
            const std::uint32_t n = tt.append(row.data());
            ASSERT_EQ(n, static_cast<std::uint32_t>(i + 1));
            // Given by its bytes or lent in its buffer, which comes back as it was.
            if (c.skipped != i + 1) {
                const std::vector<char> was = row;
                if (i % 2)
                    a->orders_feed(row, n);
                else
                    a->orders_feed(row.data(), n);
                ASSERT_EQ(row, was);
            }
        }
        ASSERT_TRUE(tt.write_pending());
        c.between(a, orders);
        std::uint32_t calls = 0;
        IndexOptions opt;
        opt.progress = [&](std::uint32_t, std::uint32_t) { ++calls; };
        ASSERT_TRUE(a->orders_create(orders, opt));
        EXPECT_EQ(calls == 1, c.fed) << calls;
        std::vector<std::string> fed;
        for (const auto& o : orders) fed.push_back(slurp(o.first + ".ntx"));
        // The same orders built from the file.
        std::vector<std::pair<std::string, std::string>> again;
        for (const auto& [file, key] : orders) again.emplace_back(file + "-again", key);
        ASSERT_TRUE(a->orders_create(again));
        Ntx::set_build_run_bytes(was);
        for (std::size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(fed[i], slurp(again[i].first + ".ntx")) << orders[i].second;
        ASSERT_EQ(a->order_count(), static_cast<int>(orders.size()));
        EXPECT_TRUE(errors.seen.empty());
    }
}

// A value refused by its field changes nothing; the order then follows the next row's change as it would have
// without the refusal (the key kept for the refused change is not taken for the next row's).
TEST(Area, ARefusedValueLeavesNoKeyForTheNextRow) {
    for (const OpenMode mode : {kExclusive, kShared}) {
        SCOPED_TRACE(mode.exclusive ? "exclusive" : "shared");
        TempDir dir;
        Errors errors;
        Workspace ws;
        Area* a = make_people(ws, dir, mode);
        ASSERT_TRUE(a->order_create(dir / "ages", "AGE"));
        ASSERT_TRUE(a->go(1));
        if (!mode.exclusive) ASSERT_TRUE(a->lock());
        EXPECT_FALSE(a->put("AGE", Value(12345)));  // too wide for N 3
        ASSERT_TRUE(a->go(2));
        if (!mode.exclusive) ASSERT_TRUE(a->lock());
        ASSERT_TRUE(a->put("AGE", Value(41)));
        ASSERT_TRUE(a->commit());
        a->unlock();
        // Row 2 stands once in the order, under its new age; row 1 keeps its own.
        std::vector<std::uint32_t> in_order;
        for (bool ok = a->top(); ok; ok = a->skip()) in_order.push_back(a->recno());
        EXPECT_EQ(in_order, (std::vector<std::uint32_t>{5, 4, 1, 2, 6}));
        EXPECT_FALSE(a->seek(Value(40)));
        EXPECT_TRUE(a->seek(Value(41)));
        EXPECT_EQ(a->recno(), 2u);
    }
}

// Rows appended exclusively have their keys put into the orders in batches (of one row, a few, many): the
// orders come out as the orders built from the finished table, key for key, also when the area seeks in the
// middle of a batch (finding the rows appended so far), moves back to change or delete an appended row, and
// appends on.
TEST(Area, ExclusiveAppendsInBatchesGiveTheOrdersABuildGives) {
    struct Case {
        std::uint32_t batch;  // 0: the engine's own bound
        int rows;
    };
    for (const Case c : {Case{1, 400}, Case{7, 400}, Case{0, 5000}}) {
        SCOPED_TRACE("batches of " + std::to_string(c.batch));
        TempDir dir;
        Errors errors;
        const std::uint32_t was = Area::set_append_batch(c.batch);
        ASSERT_TRUE(create_table(dir / "t", {{"SEQ", 'N', 6, 0}, {"CODE", 'C', 30, 0}}));
        auto code = [&](int i) { return "C" + std::to_string((i * 7919) % (c.rows / 2)); };  // each twice
        {
            Workspace ws;
            Area* a = ws.use(dir / "t", "", kExclusive);
            ASSERT_TRUE(a->orders_create({{dir / "code", "CODE"}, {dir / "seq", "STR(SEQ,6)"}}));
            for (int i = 1; i <= c.rows; ++i) {
                ASSERT_TRUE(a->append());
                ASSERT_TRUE(a->put("SEQ", Value(i)));
                ASSERT_TRUE(a->put("CODE", Value(code(i))));
                if (i < 200 || i > 300) continue;
                if (i % 13 == 0) {
                    ASSERT_TRUE(a->seek(Value(code(i)))) << i;  // the row just appended, its keys not in yet
                    EXPECT_EQ(a->field("CODE").text().substr(0, code(i).size()), code(i));
                }
                if (i % 17 == 0) {
                    ASSERT_TRUE(a->go(static_cast<std::uint32_t>(i - 1)));
                    ASSERT_TRUE(a->put("CODE", Value("MOVED" + std::to_string(i))));
                }
                if (i % 19 == 0) {
                    ASSERT_TRUE(a->go(static_cast<std::uint32_t>(i)));
                    ASSERT_TRUE(a->del());
                }
            }
            ASSERT_TRUE(a->set_order(2));
            ASSERT_TRUE(a->seek(Value(std::to_string(c.rows).insert(0, 6 - std::to_string(c.rows).size(), ' '))));
            EXPECT_EQ(a->recno(), static_cast<std::uint32_t>(c.rows));
        }
        Area::set_append_batch(was);
        {
            Workspace ws;
            Area* a = ws.use(dir / "t", "", kExclusive);
            ASSERT_TRUE(a->orders_create({{dir / "rcode", "CODE"}, {dir / "rseq", "STR(SEQ,6)"}}));
        }
        for (const auto& [appended, built] : {std::pair{"code", "rcode"}, std::pair{"seq", "rseq"}}) {
            std::vector<std::pair<std::string, std::uint32_t>> entries[2];
            for (int k = 0; k < 2; ++k)
                Ntx::open(sys::find_on_disk(dir / (std::string(k == 0 ? appended : built) + ".ntx")), true)->scan([&](std::string_view key, std::uint32_t r) {
                    entries[k].emplace_back(key, r);
                    return true;
                });
            EXPECT_EQ(entries[0].size(), static_cast<std::size_t>(c.rows)) << appended;
            EXPECT_EQ(entries[0], entries[1]) << appended;
        }
        EXPECT_TRUE(errors.seen.empty());
    }
}

TEST(Area, TheWriteWatchTellsTheLowestRowChangedSinceItBegan) {
    // Each case starts the watch on row 4 of the people (exclusive and shared opens), makes its changes
    // and moves on as a walk does; the watch then names the lowest row changed, 0 for none.
    struct Case {
        const char* what;
        std::function<void(Area&)> change;
        std::uint32_t lowest;
    } cases[] = {
        {"nothing changed, rows only read", [](Area& a) { a.go(1), a.go(6), a.go(4); }, 0},
        {"the current row", [](Area& a) { EXPECT_TRUE(a.put("AGE", Value(Num(41)))); }, 4},
        {"a row ahead", [](Area& a) { a.go(6), (void)a.put("AGE", Value(Num(51))), a.go(4); }, 6},
        {"a row behind, then the current one",
         [](Area& a) { a.go(2), (void)a.put("AGE", Value(Num(41))), a.go(4), (void)a.put("AGE", Value(Num(41))); }, 2},
        {"a row behind flagged deleted", [](Area& a) { a.go(1), (void)a.del(), a.go(4); }, 1},
        {"a row behind gone back to and left unchanged", [](Area& a) { a.go(1), a.go(4); }, 0},
        {"a row appended and filled",
         [](Area& a) { EXPECT_TRUE(a.append()), (void)a.put("AGE", Value(Num(9))), a.go(4); }, 7},
    };
    for (OpenMode mode : {kExclusive, kShared}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode.exclusive ? ", exclusive" : ", shared"));
            TempDir dir;
            Errors errors;
            Workspace ws;
            Area* a = make_people(ws, dir, mode);
            ASSERT_NE(a, nullptr);
            ASSERT_TRUE(a->go(4));
            ASSERT_TRUE(mode.exclusive || a->lock_file());
            ASSERT_TRUE(a->commit());
            a->table().watch_writes();
            c.change(*a);
            (void)a->skip();
            EXPECT_EQ(a->table().lowest_written(), c.lowest);
            a->table().watch_writes();
            EXPECT_EQ(a->table().lowest_written(), 0u);
            EXPECT_TRUE(errors.seen.empty());
        }
    }
}
