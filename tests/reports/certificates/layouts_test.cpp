// The consolidated certificate's layouts: the built-in text reads, every layout has the width its row maps
// assume in every year and period, the condition notation, the choice of the layout, the titles, and whole
// headers laid out by the table generator against golden files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/text/cp866.hpp"
#include "reports/certificates/layouts.hpp"
#include "shell/doc_fixture.hpp"
#include "shell/gener.hpp"
#include "shell/prnfile.hpp"

namespace tarvel::reports::certificates {
namespace {

// Checks the certificate's layouts from their text to the printed header. Expected text is written
// in UTF-8 and the layouts hold code page 866, so cp and utf8 convert where the two meet. vars
// builds the values that the layout conditions are tested against. Small one-form texts go through
// LayoutBook::parse and columns to pin the notation, while the built-in book is asked for widths,
// choice, titles and captions. The golden tests carry columns, groups and title on into MYGENER1
// and compare the resulting lines with files.
std::string cp(std::string_view utf8) { return text::to_cp866(utf8); }
std::string utf8(std::string_view s) { return text::to_utf8(s); }

// Sets only the period, kind, part and financing. The other members keep their LayoutVars
// defaults, so a test that depends on the notes in a title has to set them itself.
LayoutVars vars(const char* period, int kind = 0, int part = 0, int paidBy = 1) {
    LayoutVars v;
    v.period = YearMonth::parse(period);
    v.kind = kind, v.part = part, v.paid_by = paidBy;
    return v;
}

// The zero padding matters: January 2006 must come out as "200601", since "20061" is not a YYYYMM
// period. Six digits and the terminator fit the eight bytes.
std::string period(int year, int month) {
    char b[8];
    std::snprintf(b, sizeof b, "%04d%02d", year, month);
    return b;
}

// The comparison covers the order as well as the content, and the order is not ascending, so
// sorting the forms or moving one would fail here.
TEST(CertificateLayouts, TheBuiltInTextHoldsTheSixteenFormsInOrder) {
    EXPECT_EQ(certificate_layouts().forms(), (std::vector<int>{1201, 1401, 1202, 1402, 1204, 1206, 1210, 1501, 1208,
                                                              1211, 1212, 1203, 1209, 1403, 1205, 1207}));
}

// The width of every kind layout in every year and month, which the row maps and the debt cells assume; the
// all-care layouts by year band. A group never names a column past the last.
TEST(CertificateLayouts, ColumnCountsInEveryYearAndPeriod) {
    // These widths hold for every period. A form belongs either here or in the bands below.
    const std::map<int, int> kind_width = {{1201, 72}, {1401, 23}, {1202, 46}, {1402, 26}, {1204, 15}, {1206, 22},
                                           {1210, 8},  {1501, 13}, {1208, 4},  {1211, 23}, {1212, 14}};
    // All-care layouts: {form, first year, last year, width}
    struct Band {
        int form, from, to, width;
    };
    const std::vector<Band> bands = {
        {1203, 2006, 2024, 29}, {1209, 2006, 2024, 34}, {1403, 2006, 2024, 25},
        {1205, 2006, 2014, 35},  // the all-care certificate begins in 2015
        {1205, 2015, 2024, 36}, {1207, 2006, 2024, 14},
    };
    const LayoutBook& book = certificate_layouts();
    // Each form is laid out for all 228 months, even those for which choose would pick another
    // form: 1209 is built for 2006 although it is chosen only from 2015. Kind, part and financing
    // stay at their defaults.
    for (int form : book.forms())
        for (int year = 2006; year <= 2024; ++year)
            for (int month = 1; month <= 12; ++month) {
                const std::string p = period(year, month);
                LayoutColumns c = book.columns(form, vars(p.c_str()));
                const int n = static_cast<int>(c.columns.size());
                // No layout can have -1 columns, so a form added to the text without a width in
                // either table fails instead of passing unnoticed.
                int want = -1;
                if (auto k = kind_width.find(form); k != kind_width.end()) want = k->second;
                // The loop does not stop at the first match, so two bands of one form must not
                // overlap; the later one would win.
                for (const Band& b : bands)
                    if (b.form == form && year >= b.from && year <= b.to) want = b.width;
                EXPECT_EQ(n, want) << "form " << form << " period " << p;
                // Group members are column numbers counted from 1, so a group may name column n
                // itself.
                for (const auto* level : {&c.groups1, &c.groups2})
                    for (const shell::MGGROUP& g : *level)
                        for (int col : g.columns) EXPECT_LE(col, n) << "form " << form << " period " << p;
            }
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

// A layout text of one form made of `lines`.
std::string one_form(const std::string& lines) {
    return "Form 1:\n- choice: kind = 0\n- title: TITLE\n- suffix: \"s\"\n" + lines;
}

// The captions of a one-form text for a period, joined by blanks.
std::string captions(const std::string& lines, const char* p, int paidBy = 1) {
    const LayoutBook book = LayoutBook::parse(one_form(lines));
    std::string out;
    // Only lines whose conditions hold yield a column, so the joined captions show which lines
    // stand and in what order.
    for (const shell::MGCOLUMN& c : book.columns(1, vars(p, 0, 0, paidBy)).columns)
        out += (out.empty() ? "" : " ") + utf8(c.caption);
    return out;
}

TEST(CertificateLayouts, TheConditionNotation) {
    // "from" and "up to" include the named year, "before" and "after" exclude it: 201201 keeps a,
    // c and d, while 201112 keeps b and c.
    const std::string years =
        "- [from 2012] \"a\" (5; 0)\n- [before 2012] \"b\" (5; 0)\n- [up to 2012] \"c\" (5; 0)\n"
        "- [in 2012] \"d\" (5; 0)\n- [after 2012] \"e\" (5; 0)\n";
    // "last month" looks at the month alone, whatever the year: 201606 passes "period from 201508"
    // but has month 6, so only a stands.
    const std::string periods =
        "- [period from 201508] \"a\" (5; 0)\n- [period before 201508] \"b\" (5; 0)\n- [last month >= 7] \"c\" (5; 0)\n";
    // "and" binds tighter than "or". For 202201 the first alternative, year > 2021, is enough
    // although the month is 1; if "or" were joined first, the month test would apply too and the
    // result would be "old".
    const std::string compound =
        "- [year > 2021 or year = 2021 and last month >= 7] \"new\" (5; 0)\n- [else] \"old\" (5; 0)\n"
        "- [year = 2012 and (paidBy = 4 or paidBy = 5)] \"one\" (5; 0)\n";
    // A later alternative counts only if those above it failed: 202101 also satisfies "from 2015",
    // yet only a stands.
    const std::string else_if =
        "- [from 2020] \"a\" (5; 0)\n- [else, from 2015] \"b\" (5; 0)\n- [else, before 2015] \"c\" (5; 0)\n";
    // an [else] pairs with all the alternatives just above; consecutive [else] lines are one alternative
    const std::string consecutive =
        "- [from 2020] \"a1\" (5; 0)\n- [from 2020, period from 202006] \"a2\" (5; 0)\n- [from 2020, else] \"a3\" (5; 0)\n"
        "- [else] \"b1\" (5; 0)\n- [else] \"b2\" (5; 0)\n- \"z\" (5; 0)\n";
    // alternatives within alternatives, and a plain condition after an else opening a new choice
    const std::string nested =
        "- [before 2018, in 2017] \"m\" (5; 0)\n- [before 2018, else, in 2016] \"n\" (5; 0)\n"
        "- [before 2018, else] \"o\" (5; 0)\n- [before 2018] \"p\" (5; 0)\n- [else] \"q\" (5; 0)\n"
        "- [from 2014] \"r\" (5; 0)\n- [else] \"s\" (5; 0)\n";
    // A caption line makes no column; it supplies the text for the later "that column". Parts
    // joined by + may carry their own condition, and single quotes let a caption contain a double
    // quote. For 201101 the second column is a, |b and c" joined; from 2012 the middle part drops
    // out, leaving ac".
    const std::string parts =
        "- [up to 2013] caption \"x\" for the next column\n- [else] caption \"y\" for the next column\n"
        "- that column (7; d; h)\n"
        "- \"a\" + (\"|b\" before 2012) + 'c\"' (5; 0)\n- (\"x\" in 2015, else \"y\" before 2013, else \"z\") (5; 0)\n";
    // The count covers just the two columns after the heading, so c stands once, after three pairs
    // of a and b.
    const std::string repeated =
        "- the next two columns stand 3 times in a row:\n- \"a\" (5; d)\n- \"b\" (5; d)\n- \"c\" (5; d)\n";
    // `lines` is a reference to the strings above, which therefore have to outlive the table. Rows
    // that leave out paidBy run with 1.
    struct Case {
        const char* what;
        const std::string& lines;
        const char* period;
        const char* want;
        int paidBy = 1;
    } cases[] = {
        {"year words before", years, "201112", "b c"},
        {"year words in", years, "201201", "a c d"},
        {"year words after", years, "201301", "a e"},
        {"period before", periods, "201507", "b c"},
        {"period from, last month", periods, "201508", "a c"},
        {"period from a later year", periods, "201606", "a"},
        {"compound: 2021 before July", compound, "202106", "old"},
        {"compound: 2021 from July", compound, "202107", "new"},
        {"compound: later year", compound, "202201", "new"},
        {"compound: parentheses", compound, "201203", "old one", 5},
        {"compound: parentheses fail", compound, "201203", "old", 3},
        {"else-if: first", else_if, "202101", "a"},
        {"else-if: second", else_if, "201601", "b"},
        {"else-if: last", else_if, "201401", "c"},
        {"consecutive else", consecutive, "201912", "b1 b2 z"},
        {"inner else before the period", consecutive, "202005", "a1 a3 z"},
        {"inner condition from the period", consecutive, "202006", "a1 a2 z"},
        {"nested 2017", nested, "201712", "m p r"},
        {"nested 2016", nested, "201612", "n p r"},
        {"nested 2013", nested, "201312", "o p s"},
        {"nested 2018", nested, "201801", "q r"},
        {"caption lines and text parts 2011", parts, "201101", "x a|bc\" y"},
        {"caption lines and text parts 2014", parts, "201401", "y ac\" z"},
        {"caption lines and text parts 2015", parts, "201501", "y ac\" x"},
        {"repetition", repeated, "201501", "a b a b a b c"},
    };
    // Two rows traced. Nested 201312: "before 2018" holds, the inner 2017 and 2016 fail, so o
    // stands; the plain "before 2018" opens a new choice and gives p, which rules out q; "from
    // 2014" fails, so s stands. Consecutive 202005: a1 stands, a2 needs 202006, so its else a3
    // stands, and b1 and b2 fall away because the outer "from 2020" held.
    for (const Case& c : cases) EXPECT_EQ(captions(c.lines, c.period, c.paidBy), c.want) << c.what;
}

TEST(CertificateLayouts, DecimalsAndDroppingWhenEmpty) {
    // One column for each way of writing decimals and the h flag. The d of m gives 0 in 201112 and
    // 2 in the later periods; the population decimals of p become 1 only in the 202301 case. A
    // bare h holds in all three periods, "unless" switches it off for 2012, and "when" limits it
    // to the years before 2012.
    const LayoutBook book = LayoutBook::parse(one_form(
        "- \"n\" (25)\n- \"m\" (5; d)\n- \"p\" (7; population decimals; h)\n- \"u\" (5; 2; h unless year = 2012)\n"
        "- \"w\" (5; 0; h when year < 2012)\n"));
    // Both lists run in column order, n m p u w, and need five entries each, because the loop
    // indexes them by column.
    struct Case {
        const char* period;
        std::vector<int> decimals;
        std::vector<bool> hide;
    } cases[] = {
        {"201112", {0, 0, 0, 2, 0}, {false, false, true, true, true}},
        {"201201", {0, 2, 0, 2, 0}, {false, false, true, false, false}},
        {"202301", {0, 2, 1, 2, 0}, {false, false, true, true, false}},
    };
    for (const Case& c : cases) {
        const std::vector<shell::MGCOLUMN> cols = book.columns(1, vars(c.period)).columns;
        // ASSERT, because with more than five columns the loop would read past the end of the
        // expected lists.
        ASSERT_EQ(cols.size(), 5u);
        for (std::size_t i = 0; i < cols.size(); ++i) {
            EXPECT_EQ(cols[i].decimals, c.decimals[i]) << c.period << " column " << i + 1;
            EXPECT_EQ(cols[i].hide_empty, c.hide[i]) << c.period << " column " << i + 1;
            // the name column is plain text; every other prints zeros and is totalled
            EXPECT_EQ(cols[i].total, i > 0);
            EXPECT_EQ(cols[i].show_zero, i > 0);
        }
        EXPECT_EQ(cols[0].width, 25);
    }
}

// A line that does not read stops the reading and is named by its number.
TEST(CertificateLayouts, AMalformedLineIsNamed) {
    const char* bad[] = {
        "- [else] \"a\" (5; 0)",             // no alternative above
        "- \"a\" (5; x)",                     // decimals
        "- [from 20x2] \"a\" (5; 0)",         // a year
        "- [period from 2020] \"a\" (5; 0)",  // a period YYYYMM
        "- [sometime] \"a\" (5; 0)",          // no such condition
        "- \"a (5; 0)",                       // an unclosed quote
        "- \"a\" (5; 0",                      // the closing parenthesis
        "- \"a\" (5; 0) x",                   // something after the column
        "- \"a\" (5; 0; h unless)",           // the condition of h
        "- group \"g\", {2, 3",               // the closing brace
        "- \"\xce\xa9\" (5; 0)",              // a character without a code page 866 byte
        "\"a\" (5; 0)",                       // not a list item
        "- the next two columns stand 2 times in a row:\n- \"a\" (5; 0)",  // short of its columns
    };
    for (const char* line : bad) {
        try {
            LayoutBook::parse(one_form(std::string("- \"n\" (25)\n") + line + "\n"));
            // Reached only when the text was read without an error; the loop then goes on with the
            // remaining lines.
            ADD_FAILURE() << "read: " << line;
        } catch (const LayoutError& e) {
            EXPECT_NE(std::string(e.what()).find("layout line 6"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(LayoutBook::parse("Form 1:\n- title: TITLE\n- suffix: \"s\"\n"), LayoutError);  // no choice
    EXPECT_THROW(LayoutBook::parse("- \"a\" (5; 0)\n"), LayoutError);                           // no form
    // Conditions are judged in columns, not in parse. The same book gives one column for 201101
    // and throws for 201201, so a gap of this kind shows only when the affected period is asked
    // for.
    const LayoutBook book = LayoutBook::parse(one_form("- [before 2012] caption \"c\" for the next column\n"
                                                       "- that column (5; 0)\n"));
    EXPECT_EQ(book.columns(1, vars("201101")).columns.size(), 1u);
    EXPECT_THROW(book.columns(1, vars("201201")), LayoutError);  // no caption stands for the column
    EXPECT_THROW(book.columns(2, vars("201201")), LayoutError);  // no such form
}

// Neighbouring months pin the turns: kind 3 leaves 1208 between 201912 and 202001, and kind 10
// goes from 1203 to 1209 between 201412 and 201501. Financing 2 does not settle the form by
// itself: kind 2 gives 1402 for part 5 in 201106 but 1204 for part 7 in 201606.
TEST(CertificateLayouts, TheLayoutIsChosenByKindCarePartAndFinancing) {
    struct Case {
        int kind, part, paidBy;
        const char* period;
        int form;
    } cases[] = {
        {1, 0, 1, "201906", 1201}, {1, 3, 3, "202406", 1201}, {1, 0, 2, "201106", 1401}, {2, 0, 1, "201906", 1202},
        {2, 6, 1, "201906", 1202}, {2, 5, 2, "201106", 1402}, {2, 2, 1, "201906", 1204}, {2, 7, 2, "201606", 1204},
        {2, 8, 1, "201906", 1204}, {2, 3, 1, "201906", 1206}, {2, 9, 1, "201606", 1210}, {4, 0, 1, "201906", 1501},
        {3, 0, 1, "201912", 1208}, {3, 3, 1, "201912", 1208}, {3, 0, 1, "202001", 1211}, {3, 2, 1, "202001", 1211},
        {3, 3, 1, "202001", 1212}, {10, 0, 1, "201412", 1203}, {10, 0, 1, "201501", 1209}, {10, 0, 2, "201106", 1403},
        {14, 0, 1, "201506", 1205}, {14, 4, 1, "202406", 1205}, {14, 3, 1, "202406", 1207},
    };
    for (const Case& c : cases)
        EXPECT_EQ(certificate_layouts().choose(vars(c.period, c.kind, c.part, c.paidBy)), c.form)
            << "kind " << c.kind << " part " << c.part << " paidBy " << c.paidBy << " " << c.period;
}

TEST(CertificateLayouts, AllCareLayoutsGiveTitleFormAndSuffix) {
    // The leading blank is needed because this text is joined straight to the title. The kind 14
    // titles expect two blanks there, the other one coming from the title itself.
    const std::string common = cp(" по всем МО");
    // All cases fill the same three vectors. The expected count falls from 34 to 25 and from 36 to
    // 14, so a routine that appended to old columns instead of replacing them would fail.
    std::vector<shell::MGGROUP> g1, g2;
    std::vector<shell::MGCOLUMN> cols;
    // The function member lets one table hold calls of two routines with different parameters. Two
    // of the 201912 rows differ only in the argument after the period: 2 brings the КТ, МРТ note
    // and 1 brings none.
    struct Case {
        const char* what;
        std::function<LayoutChoice()> run;
        const char* title;
        int form;
        const char* suffix;
        std::size_t columns;
    } cases[] = {
        {"before 2013, without the supplement", [&] { return FSVOD10_10(g1, g2, cols, common, "201203", false, 1); },
         "Сводная справка об оплате мед.услуг по поликлинике и стационару по всем МО"
         "|(не включена доплата за п/о по неидентифицированным)",
         1203, "общ.", 29},
        {"2013", [&] { return FSVOD10_10(g1, g2, cols, common, "201312", true, 1); },
         "Сводная справка об оплате мед.услуг по поликлинике, стационару и скорой мед.помощи по всем МО", 1203, "общ.",
         29},
        {"from 2015", [&] { return FSVOD10_10(g1, g2, cols, common, "201501", true, 3); },
         "Сводная справка об оплате мед.услуг по поликлинике, стационару, ВМП и скорой мед.помощи по всем МО", 1209,
         "общ.(c 2015г.)", 34},
        {"modernisation programme", [&] { return FSVOD10_10(g1, g2, cols, common, "201106", true, 2); },
         "Сводная справка об оплате мед.услуг по поликлинике и стационару по всем МО", 1403, "общ.", 25},
        {"all care with paraclinic data from 2020", [&] { return FSVOD10_14(g1, g2, cols, common, 0, "202003", 1, true); },
         "Сводная справка об оплате мед.услуг по всем видам МП  по всем МО"
         "|(включены данные по параклиническим услугам)",
         1205, "вся МП (c 2015г)", 36},
        {"all care with КТ, МРТ before 2020", [&] { return FSVOD10_14(g1, g2, cols, common, 1, "201912", 2, true); },
         "Сводная справка об оплате мед.услуг по всем видам МП  по всем МО|(включены данные по КТ, МРТ)", 1205,
         "вся МП (c 2015г)", 36},
        {"all care, attachment view 1", [&] { return FSVOD10_14(g1, g2, cols, common, 1, "201912", 1, true); },
         "Сводная справка об оплате мед.услуг по всем видам МП  по всем МО", 1205, "вся МП (c 2015г)", 36},
        {"over the basic programme", [&] { return FSVOD10_14(g1, g2, cols, common, 3, "202412", 2, false); },
         "Сводная справка об оплате мед.услуг сверх БП ОМС по всем видам МП  по всем МО", 1207,
         "МП сверх БП ОМС (c 2015г)", 14},
    };
    for (const Case& c : cases) {
        // The call has to come before the checks, since it is what fills cols for this case.
        const LayoutChoice r = c.run();
        EXPECT_EQ(utf8(r.title), c.title) << c.what;
        EXPECT_EQ(r.form, c.form) << c.what;
        EXPECT_EQ(utf8(r.suffix), c.suffix) << c.what;
        EXPECT_EQ(cols.size(), c.columns) << c.what;
    }
    // the polyclinic's title by "В разрезе" and the notes
    LayoutVars v = vars("202006", 1);
    // The title is asked of the book directly. With paraclinic data in and the supplement out,
    // both notes follow the title in that order, each after its own "|".
    v.per_mo = true, v.paraclinic = true, v.supplement = false;
    EXPECT_EQ(utf8(certificate_layouts().title(1201, v, common)),
              "Сводная справка об оплате мед.услуг по самостоятельным поликлиникам по всем МО"
              "|(включены данные по параклиническим услугам)|(не включена доплата за п/о по неидентифицированным)");
}

}  // namespace
}  // namespace tarvel::reports::certificates

namespace tarvel::reports::certificates {
namespace {

namespace fs = std::filesystem;

// Whole headers laid out by the table generator from one row that fills every column but those named empty.
class CertificateLayoutHeaders : public shell::testing::DocTest {
protected:
    // `empty` names captions in UTF-8 with their "|" breaks. A name that matches no column of the
    // form changes nothing.
    std::string header(int form, const LayoutVars& v, const std::set<std::string>& empty) {
        const LayoutBook& book = certificate_layouts();
        const LayoutColumns c = book.columns(form, v);
        std::vector<Value> row{Value(cp("Ларимская область"))};
        // Cell 0 already holds the name, so the loop starts at 1 and the row ends with one cell
        // per column.
        for (std::size_t i = 1; i < c.columns.size(); ++i)
            row.push_back(empty.count(utf8(c.columns[i].caption)) ? Value(0) : Value(1));
        std::vector<std::vector<Value>> rows{row};
        // The book hands over all its columns and the row keeps its zeros, so leaving out an empty
        // column is up to the generator, working from the column's flags.
        const shell::MGREPORT r = shell::MYGENER1(book.title(form, v, cp(" по всем МО")), c.groups1, c.groups2,
                                                  c.columns, rows);
        std::string out;
        for (const auto* part : {&r.head, &r.numbers})
            for (const std::string& l : *part) out += utf8(shell::_ATREPL_(l, false)) + "\n";
        return out;
    }
    // Binary mode on both sides keeps the bytes as they are, line ends included. A golden file
    // that does not exist reads as empty text and so fails the comparison.
    static void expect_golden(const std::string& got, const std::string& name) {
        const fs::path file = fs::path(TARVEL_TEST_DIR) / "reports/golden" / name;
        // Only the presence of the variable counts, not its value. The file is then rewritten from
        // `got` before it is compared, so such a run records the output and does not test it.
        if (std::getenv("TARVEL_UPDATE_GOLDEN")) {
            fs::create_directories(file.parent_path());
            // The stream is a temporary, closed at the end of this statement, so the text is on
            // disk before the file is opened for reading below.
            std::ofstream(file, std::ios::binary) << got;
        }
        std::ifstream in(file, std::ios::binary);
        const std::string want{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(got, want) << name;
    }
};

TEST_F(CertificateLayoutHeaders, MatchTheirGoldenFiles) {
    const std::set<std::string> advance = {"Аванс", "Итого к|оплате"};
    const std::set<std::string> pneumonia = {"КТ|при|подозр.|пневм.,|вызванн.|вирусом|COVID-19"};
    struct Case {
        const char* golden;
        int form;
        LayoutVars v;
        std::set<std::string> empty;
    } cases[] = {
        // the advance and the payable stay in 2012 though empty, and go in 2013
        {"layout_1201_201212.txt", 1201, vars("201212", 1), advance},
        {"layout_1201_201312.txt", 1201, vars("201312", 1), advance},
        {"layout_1201_201912.txt", 1201, vars("201912", 1), {}},
        {"layout_1201_202006.txt", 1201, vars("202006", 1), {}},
        // the pneumonia КТ column stays empty from 202006
        {"layout_1212_202005.txt", 1212, vars("202005", 3, 3), pneumonia},
        {"layout_1212_202006.txt", 1212, vars("202006", 3, 3), pneumonia},
        {"layout_1207_202412.txt", 1207, vars("202412", 14, 3), {}},
        {"layout_1501_202312.txt", 1501, vars("202312", 4), {}},
        {"layout_1403_201212.txt", 1403, vars("201212", 10, 0, 2), {}},
    };
    for (const Case& c : cases) expect_golden(header(c.form, c.v, c.empty), c.golden);
}

// The columns the debt cells and the row maps name, where the layouts change.
TEST(CertificateLayouts, ColumnsTheRowMapsName) {
    // Row maps address columns by number, so a column inserted in a layout would shift the amounts
    // under the wrong captions. Numbers count from 1, hence the - 1 at the index. The pairs 202005
    // and 202006, and 202403 and 202404, catch a caption changing while its number stays.
    const LayoutBook& book = certificate_layouts();
    struct Case {
        int form;
        const char* period;
        std::size_t column;
        const char* caption;
    } cases[] = {
        {1201, "201912", 34, "по|погаш|задол|по ПФ"},
        {1201, "201912", 46, "Долг|пред.|периода"},
        {1201, "202005", 22, "В т.ч.|гистология|вкл.ИГХ|из средств|МБТ|субъекта|сверх|БП ОМС"},
        {1201, "202006", 22, "В т.ч.|исследов.|из средств|МБТ|субъекта|сверх|БП ОМС"},
        {1201, "202006", 23, "Диализ|в АПП"},
        {1201, "202403", 55, "Кол-во|обращ.|стомат."},
        {1201, "202404", 55, "Кол-во|обращ.|стомат.,АПП"},
        {1202, "202312", 12, "по доп.фин.|КС|из средств|МБТ субъекта|на профиле|\"мед.реаб.\""},
        {1202, "202412", 12, "по доп.фин.|КС|из средств|МБТ ФФОМС|на индикат."},
        {1202, "202412", 13, "по|реан."},
        {1202, "201712", 11, "по доп.|фин. КС|из средств|МБТ|субъекта|(мед.реаб.)"},
        {1202, "201312", 10, "по|пролеч|больн.|(с/нов,|берем.|рожен.,|онкол.)"},
        {1207, "202412", 2, "Предъявлено к|оплате сверх|БП ОМС|ВМП в ДС|из средств|МБТ субъекта"},
    };
    for (const Case& c : cases) {
        const auto cols = book.columns(c.form, vars(c.period)).columns;
        ASSERT_GE(cols.size(), c.column);
        EXPECT_EQ(utf8(cols[c.column - 1].caption), c.caption) << c.form << " " << c.period << " column " << c.column;
    }
}

}  // namespace
}  // namespace tarvel::reports::certificates
