/*
 * Checks the expression compiler and evaluator against in-memory work areas and a set of
 * variables. Most of the language is covered by one table of source texts, each paired with a
 * value, a run-time error code or a compile-time message. Run-time errors reach a process handler,
 * which a scoped recorder replaces for the length of a test or of one table case. The remaining
 * tests cover what a single evaluation can't show: reuse of resolved fields between evaluations,
 * the list of names read, the nesting limit and a long run over changing rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/expr/expr.hpp"
#include "platform/sys/error.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"

using namespace tarvel;
using expr::Expr;
using expr::ExprError;
using expr::FieldRef;

namespace {

// Work areas as plain vectors; the first is current unless `current` says otherwise.
class FakeTables : public expr::FieldSource {
public:
    struct Field {
        std::string name;
        Value value;
    };
    struct Area {
        std::string alias;
        std::vector<Field> fields;
    };

    std::vector<Area> areas;
    // Index into areas, used for names without an alias. Whoever changes it must also raise gen,
    // or a compiled expression goes on using the field it resolved earlier.
    int current = 0;
    // Stamp of the current resolution. Compiled expressions keep their field references while it
    // is unchanged, so replacing a field's value needs no new stamp, but selecting another area
    // does.
    std::uint64_t gen = 1;
    // Counts calls to resolve, so a test can tell a reused reference from a fresh lookup.
    int resolves = 0;
    long rec = 42;
    bool del = false;

    // Has three outcomes. An unknown alias returns an empty reference, a known area without the
    // field returns the area with field -1, and a hit returns both indexes. The table relies on
    // the difference: NOAREA->NAME must end in EG_NOALIAS, SMO->NOFIELD in EG_NOVAR. Comparison is
    // case-sensitive, so smo->name matches only because the compiler hands names over in upper
    // case.
    FieldRef resolve(std::string_view alias, std::string_view name) override {
        ++resolves;
        int a = -1;
        if (alias.empty()) {
            a = current;
        } else {
            for (std::size_t i = 0; i < areas.size(); ++i)
                if (areas[i].alias == alias) a = static_cast<int>(i);
        }
        // Covers both an alias that was not found, where a is still -1, and a current index
        // outside the list.
        if (a < 0 || a >= static_cast<int>(areas.size())) return {};
        const auto& fs = areas[static_cast<std::size_t>(a)].fields;
        for (std::size_t f = 0; f < fs.size(); ++f)
            if (fs[f].name == name) return {a, static_cast<int>(f)};
        return {a, -1};
    }
    // Indexes without a bounds check, so the reference must be a full hit from resolve, never one
    // with field -1. The value is fetched anew on each call, which lets a test change it between
    // evaluations.
    Value read(FieldRef r) override {
        return areas[static_cast<std::size_t>(r.area)].fields[static_cast<std::size_t>(r.field)].value;
    }
    bool deleted() override { return del; }
    long recno() override { return rec; }
    std::uint64_t generation() const override { return gen; }
};

// Builds fresh areas whose contents the expected results depend on. NPPLPU is 4 wide, so STR gives
// two blanks and 17. NAME is 14 characters padded to 20 and exists in both areas, so an alias or
// the current area decides which is read. The trailing blank in CODE is what separates = from ==.
FakeTables tables() {
    FakeTables t;
    t.areas.push_back({"LPU",
                       {{"NPPLPU", Value::field_number(Num(17), 4, 0)},
                        {"NAME", Value(text::padr("Поликлиника №1"_cp, 20))},
                        {"DATEBEG", Value(Date::ymd(2024, 3, 5))},
                        {"EMPTYD", Value(Date())},
                        {"SUM", Value::field_number(*Num::parse("1234.5"), 10, 2)},
                        {"CODE", Value("Д "_cp)}}});
    t.areas.push_back({"SMO", {{"NAME", Value("Страховая"_cp)}, {"COD", Value::field_number(Num(5), 2, 0)}}});
    return t;
}

// Records the errors that reach the channel and lets each take its default.
struct RecordErrors {
    std::vector<sys::RtError> seen;
    sys::Handler old;
    // Read at the moment an error arrives, so a test may change it halfway and the next error gets
    // the new answer.
    sys::Action answer = sys::Action::Default;
    // The handler captures this, so the recorder must stay where it was built until its destructor
    // puts the previous handler back. Nested recorders have to end in reverse order.
    RecordErrors() {
        old = sys::set_handler([this](const sys::RtError& e) {
            seen.push_back(e);
            return answer;
        });
    }
    ~RecordErrors() { sys::set_handler(std::move(old)); }
};

struct Case {
    // A view that owns nothing, so the text behind it must outlive the case.
    std::string_view src;
    Value want;                      // the result when neither of the two below is set
    // Zero means no error is expected. Otherwise exactly one error must arrive, even when the
    // failing part sits inside a larger expression.
    int rt_gen = 0;                  // a run-time error of this general code, result nil
    // Positions in these messages count from 1, and a text that ends too early is reported just
    // past its end: "(1 + 2" has six characters and fails at 7.
    std::string_view bad = {};       // refused at compile time: the message up to " в выражении '...'"
};

// Some rows fold several checks into one result. The AT row adds 3 + 0 + 0, for a hit, a miss and
// an empty search text. In 1.5 * 1.25 the decimals add up, 1 + 2 = 3, so STR returns 10 + 1 for
// the point + 3 = 14 characters. Two-digit years split between 89, read as 2089, and 90, read as
// 1990.
const Case kCases[] = {
    // Comparisons: non-exact over the right-hand length, exact with ==, code page 866 order.
    {"CODE = 'Д'"_cp, true},
    {"'Д' = CODE"_cp, false},
    {"CODE == 'Д'"_cp, false},
    {"'ABC' = ''", true},
    {"'' = 'ABC'", false},
    {"'ABC' <> 'AB'", false},
    {"'AB' != 'ABC'", true},
    {"'AB' # 'AB'", false},
    {"'AB' <= 'A' .AND. !('AB' > 'A')", true},
    {"'Я' < 'а' .AND. 'п' < 'р' .AND. 'я' < 'ё'"_cp, true},
    {"UPPER('ёжик') == 'ЁЖИК'"_cp, true},
    {"'бв' $ 'абвг'"_cp, true},
    {"'' $ 'abc'", false},
    {"NPPLPU = 17 .AND. 1.50 == 1.5 .AND. SUM > 1234", true},
    {"DATEBEG > CTOD('01.03.2024') .AND. EMPTYD < DATEBEG", true},
    {"'A' = 1", {}, sys::EG_DATATYPE},
    {"DATEBEG < 5", {}, sys::EG_DATATYPE},
    {"'A' + 1", {}, sys::EG_DATATYPE},
    {".T. .AND. 1", {}, sys::EG_DATATYPE},

    // STR: a field keeps its width, a computed number takes 10 (+ its decimals), a width right-aligns,
    // too wide gives asterisks.
    {"STR(NPPLPU)", "  17"},
    {"STR(SUM)", "   1234.50"},
    {"STR(NPPLPU * 2)", "        34"},
    {"STR(1.5)", "         1.5"},
    {"STR(NPPLPU, 6)", "    17"},
    {"STR(3.14159, 6, 2)", "  3.14"},
    {"STR(2.5, 3) + STR(-2.5, 3)", "  3 -3"},
    {"STR(12345, 3)", "***"},
    {"STRZERO(NPPLPU, 6) + STRZERO(-5, 4) + STRZERO(NPPLPU)", "000017-0050017"},
    // Decimals of computed numbers.
    {"STR(1.50 + 1)", "         2.50"},
    {"STR(10 / 4) + STR(10 / 5)", "         2.50         2"},
    {"STR(1.5 * 1.25)", "         1.875"},
    {"STR(VAL(' 12.50xyz'))", "        12.50"},
    // Division and % by zero give 0 without an error.
    {"1 / 0 = 0 .AND. 7 % 0 = 0 .AND. STR(7 / 0) = '         0'", true},

    // Dates.
    {"DTOS(DATEBEG) + DTOC(DATEBEG)", "2024030505.03.2024"},
    {"DTOS(EMPTYD)", "        "},
    {"DTOS(CTOD('01.02.89')) + DTOS(CTOD('01.02.90'))", "2089020119900201"},
    {"DTOS(DATEBEG + 30) + DTOS(STOD('20241231') - 1)", "2024040420241230"},
    {"DATEBEG - CTOD('01.01.2024')", 64},
    {"YEAR(DATEBEG) * 100 + MONTH(DATEBEG) + DAY(EMPTYD)", 202403},
    {"EMPTY(EMPTYD) .AND. !EMPTY(DATEBEG) .AND. EMPTY(SPACE(3)) .AND. EMPTY(0)", true},

    // Precedence.
    {"2 + 3 * 4", 14},
    {"(2 + 3) * 4", 20},
    {"-2 * -3 + +1", 7},
    {"10 - 4 - 3", 3},
    {"2 * 3 % 4", 2},
    {"1 + 2 = 3 .AND. !.F.", true},
    {".NOT. 1 = 2", true},
    {".t. .or. .F. .and. .f.", true},
    {"(.T. .OR. .F.) .AND. .N.", false},
    {"'ab  ' - 'cd' + '|'", "abcd  |"},

    // Short-circuit: the unevaluated side may hold an unknown name.
    {".F. .AND. NOSUCH", false},
    {".T. .OR. NOSUCH", true},
    {"IIF(NPPLPU > 0, 'да', NOSUCH)"_cp, "да"_cp},
    {"IF(.F., NOSUCH, 1)", 1},

    // Names: a field of the current area first, then a variable; aliases.
    {"SMO->NAME + '|' + smo->name"_cp, "Страховая|Страховая"_cp},
    {"SMO->COD + 1", 6},
    {"LEFT(NAME, 5)", "Поликлиника №1"_cp.substr(0, 5)},
    {"M->NAME + MEMVAR->Name", "varvar"},
    {"FIELD->NPPLPU", Value::field_number(Num(17), 4, 0)},
    {"X * 2", 20},
    {"NOSUCH", {}, sys::EG_NOVAR},
    {"M->NPPLPU", {}, sys::EG_NOVAR},
    {"FIELD->X", {}, sys::EG_NOVAR},
    {"SMO->NOFIELD", {}, sys::EG_NOVAR},
    {"NOAREA->NAME", {}, sys::EG_NOALIAS},

    // The remaining functions.
    {"STR(NPPLPU,4)+DTOS(DATEBEG)+UPPER(LEFT(NAME,10))", "  1720240305ПОЛИКЛИНИК"_cp},
    {"SUBSTR('abcdef', 2, 3) + SUBSTR('abcdef', -2) + SUBSTR('abc', 5) + SUBSTR('abc', 0, 1)", "bcdefa"},
    {"RIGHT('abcdef', 2) + LEFT('ab', 5) + LEFT('ab', -1)", "efab"},
    {"PADL('7', 3, '0') + PADC('ab', 6) + PADR('abcdef', 3) + PADR(5, 3) + '|'", "007  ab  abc5  |"},
    {"TRIM(' a ') + RTRIM(' b ') + LTRIM(' c ') + ALLTRIM('  d  ') + '|'", " a bc d|"},
    {"AT('в', 'абвг') + AT('x', 'abc') + AT('', 'abc')"_cp, 3},
    {"LEN(NAME) + LEN('')", 20},
    {"REPLICATE('ab', 3) + SPACE(2) + LOWER('ЁЛКА')"_cp, "ababab  ёлка"_cp},
    {"ROUND(2.675, 2) = 2.68 .AND. ROUND(-2.5, 0) = -3 .AND. ROUND(1234.5, -2) = 1200", true},
    {"INT(-7.9) + ABS(-3)", -4},
    {"MAX(3, 5) + MIN(3, 5)", 8},
    {"MIN(DATEBEG, EMPTYD)", Date()},
    {"DELETED()", false},
    {"RECNO()", 42},
    {"UPPER(5)", {}, sys::EG_ARG},
    {"IIF(1, 2, 3)", {}, sys::EG_ARG},
    {"MAX(1, DATEBEG)", {}, sys::EG_ARG},
    {"SPACE(100000)", {}, sys::EG_ARG},
    {"LEN(REPLICATE(REPLICATE('x', 60000), 60000))", {}, sys::EG_ARG},

    // Refused at compile time.
    {"FOPEN('x')", {}, 0, "Неизвестная функция FOPEN"_cp},
    {"(1 + 2", {}, 0, "Синтаксическая ошибка в позиции 7"_cp},
    {"1 + 2)", {}, 0, "Синтаксическая ошибка в позиции 6"_cp},
    {"NAME NAME", {}, 0, "Синтаксическая ошибка в позиции 6"_cp},
    {"X := 1", {}, 0, "Синтаксическая ошибка в позиции 3"_cp},
    {"&X", {}, 0, "Синтаксическая ошибка в позиции 1"_cp},
    {"{|| 1}", {}, 0, "Синтаксическая ошибка в позиции 1"_cp},
    {"'abc", {}, 0, "Синтаксическая ошибка в позиции 1"_cp},
    {"  ", {}, 0, "Синтаксическая ошибка в позиции 3"_cp},
    {"1 +", {}, 0, "Синтаксическая ошибка в позиции 4"_cp},
    {"A->", {}, 0, "Синтаксическая ошибка в позиции 4"_cp},
    {"12AB", {}, 0, "Синтаксическая ошибка в позиции 3"_cp},
    {"STR()", {}, 0, "Неверное число аргументов функции STR"_cp},
    {"SUBSTR('a', 1, 2, 3)", {}, 0, "Неверное число аргументов функции SUBSTR"_cp},
};

// Puts the type letter before the value, so a number and a string that print alike differ in a
// failure message, and converts from code page 866 to make the text readable.
std::string shown(const Value& v) { return std::string(1, v.type_letter()) + ":" + text::to_utf8(v.display()); }

}  // namespace

TEST(Expr, Table) {
    Vars vars;
    vars.make_public("X", 10);
    // Shares its name with a field on purpose: plain NAME must give the field, M->NAME this
    // variable. X has no such field, so FIELD->X must fail.
    vars.make_public("NAME", "var");
    for (const auto& c : kCases) {
        SCOPED_TRACE(text::to_utf8(c.src));
        // Areas and recorder are rebuilt for each case, so errors from one can't be counted in the
        // next.
        FakeTables t = tables();
        RecordErrors errors;
        if (!c.bad.empty()) {
            try {
                Expr::compile(c.src);
                // Reached only when compile accepts a text it should refuse.
                ADD_FAILURE() << "compiled";
            } catch (const ExprError& e) {
                std::string want = std::string(c.bad) + std::string(" в выражении '"_cp) + std::string(c.src) + "'";
                EXPECT_EQ(text::to_utf8(e.what()), text::to_utf8(want));
                EXPECT_EQ(e.expression(), c.src);
            }
            continue;
        }
        Value got = expr::evaluate(c.src, &t, vars);
        if (c.rt_gen) {
            // An ASSERT, since the next line reads seen[0]. A failure here leaves the whole test,
            // and later cases don't run.
            ASSERT_EQ(errors.seen.size(), 1u);
            EXPECT_EQ(errors.seen[0].gen, c.rt_gen);
            EXPECT_TRUE(got.is_nil()) << shown(got);
        } else {
            // The streamed message is evaluated only on failure, when seen holds at least one
            // entry, so front() is never called on an empty list.
            EXPECT_TRUE(errors.seen.empty()) << text::to_utf8(errors.seen.front().description);
            EXPECT_TRUE(got.exact_equals(c.want)) << shown(got) << " want " << shown(c.want);
        }
    }
}

TEST(Expr, RunTimeErrorDescribesTheExpression) {
    RecordErrors errors;
    Vars vars;
    // The inner addition fails and yet one error is recorded: the outer + must not report a second
    // one for the missing operand. The description quotes the whole source, while the operation
    // names just the failing operator.
    EXPECT_TRUE(expr::evaluate("1 + ('A' + 1)", nullptr, vars).is_nil());
    ASSERT_EQ(errors.seen.size(), 1u);
    const auto& e = errors.seen[0];
    EXPECT_EQ(e.subsystem, "BASE");
    EXPECT_EQ(e.operation, "+");
    EXPECT_EQ(text::to_utf8(e.description), "Несовпадение типов в выражении '1 + ('A' + 1)'");
    EXPECT_TRUE(e.can_default);

    // Without a field source a plain name can only be a variable.
    expr::evaluate("NPPLPU", nullptr, vars);
    ASSERT_EQ(errors.seen.size(), 2u);
    EXPECT_EQ(errors.seen[1].gen, sys::EG_NOVAR);
    EXPECT_EQ(errors.seen[1].operation, "NPPLPU");

    // Quit ends the evaluation through the channel's exception.
    errors.answer = sys::Action::Quit;
    EXPECT_THROW(expr::evaluate("NOSUCH", nullptr, vars), sys::Quit);
}

TEST(Expr, ResolutionFollowsTheSourceGeneration) {
    FakeTables t = tables();
    Vars vars;
    Expr e = Expr::compile("NAME");
    EXPECT_EQ(e.eval(&t, vars).text(), text::padr("Поликлиника №1"_cp, 20));
    // Another area selected: the old resolution no longer holds.
    t.current = 1;
    // NAME is field 1 of the first area but field 0 of SMO. Without the new stamp the expression
    // would keep reading the first area.
    ++t.gen;
    EXPECT_EQ(e.eval(&t, vars).text(), "Страховая"_cp);
    // A copy shares the compiled form; an empty Expr gives nil.
    Expr copy = e;
    EXPECT_EQ(copy.source(), "NAME");
    EXPECT_TRUE(Expr().eval(&t, vars).is_nil());
    EXPECT_FALSE(Expr().valid());
}

// A compiled expression tells the names it reads, as written, and whether it reads more than them.
TEST(Expr, TellsWhatItReads) {
    using K = expr::Reference::Kind;
    struct Case {
        const char* text;
        // Compared in order of appearance, with names and aliases in upper case whatever the
        // spelling: lpu->Name must come back as LPU and NAME. M-> and MEMVAR-> both give Variable
        // with an empty alias.
        std::vector<std::tuple<K, std::string, std::string>> refs;
        // True when the result also depends on something besides named values, here the deleted
        // flag, the record number or today's date.
        bool context;
    };
    const Case cases[] = {
        {"1 + 2", {}, false},
        {"UPPER(name) + STR(Sum, 10, 2)", {{K::Name, "", "NAME"}, {K::Name, "", "SUM"}}, false},
        {"FIELD->CODE + lpu->Name + M->X + MEMVAR->Y",
         {{K::Field, "", "CODE"}, {K::Alias, "LPU", "NAME"}, {K::Variable, "", "X"}, {K::Variable, "", "Y"}},
         false},
        {"IIF(DELETED(), 'D', CODE)", {{K::Name, "", "CODE"}}, true},
        {"STR(RECNO())", {}, true},
        {"DTOS(DATE())", {}, true},
    };
    for (const Case& c : cases) {
        Expr e = Expr::compile(c.text);
        std::vector<std::tuple<K, std::string, std::string>> got;
        for (const auto& r : e.references()) got.emplace_back(r.kind, r.alias, r.name);
        EXPECT_EQ(got, c.refs) << c.text;
        EXPECT_EQ(e.reads_context(), c.context) << c.text;
    }
    // The counter runs on across tests, so only the difference counts. Compiling adds nothing; the
    // one eval and the one evaluate make 2.
    const std::uint64_t before = expr::evaluations();
    Expr::compile("1").eval(nullptr);
    expr::evaluate("2");
    EXPECT_EQ(expr::evaluations() - before, 2u);
}

TEST(Expr, RefusesDeepNesting) {
    std::string deep(5000, '(');
    deep += "1" + std::string(5000, ')');
    EXPECT_THROW(Expr::compile(deep), ExprError);
    // A flat chain of + counts as nesting too, although it has no parentheses. 5000 operators are
    // refused, while the 990 below must still compile and add up to 991.
    std::string chain = "1";
    for (int i = 0; i < 5000; ++i) chain += "+1";
    EXPECT_THROW(Expr::compile(chain), ExprError);
    std::string fine = "1";
    for (int i = 0; i < 990; ++i) fine += "+1";
    EXPECT_TRUE(Expr::compile(fine).eval(nullptr).exact_equals(991));
}

TEST(Expr, IndexKeyMillionRows) {
    FakeTables t = tables();
    Vars vars;
    Expr key = Expr::compile("STR(NPPLPU,4)+DTOS(DATEBEG)+UPPER(LEFT(NAME,10))");
    const std::string names[] = {text::padr("абвгдежзийклм"_cp, 20), text::padr("Zeta"_cp, 20)};
    const std::string uppers[] = {std::string("АБВГДЕЖЗИЙ"_cp), "ZETA      "};
    const Date base = Date::ymd(2020, 1, 1);
    // Fields are addressed by their order in tables(): 0 is NPPLPU, 1 NAME, 2 DATEBEG. The
    // reference holds as long as areas isn't resized.
    auto& f = t.areas[0].fields;
    int bad = 0;
    for (int row = 0; row < 1000000; ++row) {
        // Stays below 10000 so that the number fits STR's width of 4 and never turns into
        // asterisks.
        int npp = row % 10000;
        Date d = base + (row % 1000);
        f[0].value = Value::field_number(Num(npp), 4, 0);
        f[1].value = Value(names[row % 2]);
        f[2].value = Value(d);
        // Builds the key independently of the evaluator, always 4 + 8 + 10 = 22 characters. Row
        // 12345 has number 2345, the date 345 days after 1 January 2020 and the second name, which
        // gives 2345, 20201211 and ZETA with six blanks.
        std::string want = text::padl(std::to_string(npp), 4) + d.dtos() + uppers[row % 2];
        // Mismatches are counted and checked once after the loop, so a broken key gives one
        // failure instead of up to a million.
        if (key.eval(&t, vars).text() != want) ++bad;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(t.resolves, 3);  // one per field name, once for the whole run
}
