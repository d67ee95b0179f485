// The controls' shared kit: lookups of a row valid at a date or in a month and of the federal classifier
// codes, the list fields of a record with their edit-log lines, tag values, ages, the weekend test, Roman
// numerals and the character check of names.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "intake/controls/ages.hpp"
#include "intake/controls/blanks.hpp"
#include "intake/controls/classifiers.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/lookups.hpp"
#include "mek_fixture.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/sys/clock.hpp"
#include "platform/value/vars.hpp"
#include "shell/quiet.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::IntakeEnv;

Date dt(const char* s) { return Date::from_text(s); }
std::string u8(const std::string& s) { return text::to_utf8(s); }

struct Kit : IntakeEnv {
    // The current record with the list fields and its `GUID1` and diagnosis.
    dbf::Area* record(const std::string& line) {
        dbf::Area* a = table("SRC",
                           {{"GUID1", 'C', 36, 0}, {"COD_MKB", 'C', 6, 0}, {"MEDUS_ID", 'C', 40, 0},
                            {"VID_VME", 'C', 40, 0}, {"CRIT_EX", 'C', 40, 0}},
                           "", {"GUID1;COD_MKB;MEDUS_ID;VID_VME;CRIT_EX", line});
        a->top();
        return a;
    }
};

TEST_F(Kit, DatedLookupTakesOnlyTheRowAtOrBeforeTheDate) {
    table("V002", {{"IDPR", 'N', 3, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
          "STR(IDPR,3)+DTOS(DATEBEG)",
          {"IDPR;DATEBEG;DATEEND", "5;01.01.2024;", "5;01.07.2024;31.07.2024", "7;01.03.2024;", "9;01.02.2024;"});
    dbf::Area* v = ws().area("V002");
    v->go(3);
    struct Case {
        long code;
        const char* date;
        bool want;
    } cases[] = {
        {5, "15.03.2024", true},   // the January row, open
        {5, "01.07.2024", true},   // a row begins on the date
        {5, "15.07.2024", true},   // the July row
        {5, "15.08.2024", false},  // the July row has ended; the open January row is not considered
        {5, "31.12.2023", false},  // before every row of the code
        {7, "01.02.2024", false},  // the row before the seek is another code's
        {9, "01.01.2024", false},  // before the first row of the book
        {8, "01.05.2024", false},  // no row of the code
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FSEEKV002(c.code, dt(c.date)), c.want) << c.code << " " << c.date;
        EXPECT_EQ(v->recno(), 3u);
        EXPECT_EQ(v->order(), 1);
    }
    // The month-keyed variant finds a row beginning later in the month of the date.
    RowKey key = [](dbf::Area* a) { return str(fld::num(a, "IDPR"), 3); };
    EXPECT_EQ(dated_row(v, 1, "  5", dt("20.07.2024"), key, {"DATEBEG", "DATEEND"}), 2u);
    EXPECT_EQ(dated_row(v, 1, "  5", dt("20.07.2024"), key, {"DATEBEG", "DATEEND"}, 6), 2u);
    EXPECT_EQ(dated_row(v, 1, "  5", dt("20.08.2024"), key, {"DATEBEG", "DATEEND"}, 6), 0u);
}

TEST_F(Kit, ClassifierCodeKeys) {
    table("F032", {{"MCOD", 'C', 6, 0}, {"D_BEGIN", 'D', 8, 0}, {"D_END", 'D', 8, 0}}, "MCOD+DTOS(D_BEGIN)",
          {"MCOD;D_BEGIN;D_END", "440001;01.01.2020;31.12.2023", "440002;01.01.2020;"});
    table("V001", {{"KEY", 'C', 17, 0}}, "KEY", {"KEY", "1A16.30.001"});
    table("N008", {{"ID_R_M", 'N', 2, 0}, {"ID_R_I", 'N', 3, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
          "STR(ID_R_M,2)+STR(ID_R_I,3)+DTOS(DATEBEG)", {"ID_R_M;ID_R_I;DATEBEG;DATEEND", "3;12;01.01.2020;"});
    table("N013", {{"ID_TLECH", 'N', 2, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
          "STR(ID_TLECH,2)+DTOS(DATEBEG)", {"ID_TLECH;DATEBEG;DATEEND", "6;01.01.2020;"});
    table("N020", {{"ID_LEKP", 'C', 6, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
          "ID_LEKP+DTOS(DATEBEG)", {"ID_LEKP;DATEBEG;DATEEND", "000123;01.01.2020;"});
    table("N018", {{"ID_REAS", 'N', 2, 0}}, "STR(ID_REAS,2)", {"ID_REAS", "4"});
    const Date on = dt("01.06.2024");
    EXPECT_FALSE(FSEEKF003("440001", on, "F032"));  // ended
    EXPECT_TRUE(FSEEKF003("440002", on, "F032"));
    EXPECT_TRUE(FSEEKV001("A16.30.001"));
    EXPECT_FALSE(FSEEKV001("A16.30.0011234567"));  // longer than 16
    EXPECT_TRUE(FSEEKN008("N008", 3, 12, "ID_R_M", "ID_R_I", on));
    EXPECT_FALSE(FSEEKN008("N008", 3, 1, "ID_R_M", "ID_R_I", on));
    EXPECT_TRUE(FSEEKN001("N013", "6", "ID_TLECH", on));
    EXPECT_FALSE(FSEEKN001("N013", "6", "ID_TLECH", dt("31.12.2019")));
    EXPECT_TRUE(FSEEKN020("N020", "000123", "ID_LEKP", on));
    EXPECT_FALSE(FSEEKN020("N020", "00012", "ID_LEKP", on));
    EXPECT_TRUE(FSEEKN018("4"));
    EXPECT_FALSE(FSEEKN018("104"));
}

TEST_F(Kit, DiagnosisValueLookups) {
    record("g;C50.1;;;");
    // Order 1: diagnosis + value + date; order 2: diagnosis + date.
    dbf::Area* b = table("N007", {{"DS", 'C', 5, 0}, {"ID_MRF", 'N', 2, 0}, {"DATEBEG", 'D', 8, 0}, {"DATEEND", 'D', 8, 0}},
                         "PADR(DS,5)+STR(ID_MRF,2)+DTOS(DATEBEG)",
                         {"DS;ID_MRF;DATEBEG;DATEEND", "C50;3;01.01.2020;", "C50;4;01.01.2020;", "     ;9;01.01.2020;"});
    ASSERT_TRUE(b->order_create((dir / "N0072.NTX").string(), "PADR(DS,5)+DTOS(DATEBEG)"));
    b->order_clear();
    ASSERT_TRUE(b->order_add((dir / "N0071.NTX").string()) && b->order_add((dir / "N0072.NTX").string()));
    const Date on = dt("01.06.2024");
    EXPECT_TRUE(FSEEKN002("N007", "3", "ID_MRF", "DS", on));   // the 3-character key decides
    EXPECT_FALSE(FSEEKN002("N007", "9", "ID_MRF", "DS", on));  // the blank key is not reached
    EXPECT_FALSE(FSEEKN009("N007", "9", "ID_MRF", "DS", on));
    record("g;D10;;;");
    EXPECT_TRUE(FSEEKN002("N007", "9", "ID_MRF", "DS", on));  // the blank key
    EXPECT_TRUE(FSEEKN009("N007", "5", "ID_MRF", "DS", on));  // no key has rows: any value
}

TEST_F(Kit, ClassifierBooksFromTheirFolder) {
    // Books made in the folder as the classifier folder holds them, then closed.
    Vars::global().make_public("CPATHECO", Value(dir.string() + "/"));
    for (const char* name : {"REABSPC", "REABUSL", "IROKSO", "V028"}) {
        table(name, {{"CODE", 'N', 2, 0}}, "STR(CODE,2)", {"CODE", "1", "15"});
        ws().close(name);
    }
    record("g;;;;");
    r.cMode = "1";  // no operator: no box
    ASSERT_TRUE(POPEN_R(r));
    for (const char* name : {"REABSPC", "REABUSL", "IROKSO"}) {
        dbf::Area* a = ws().area(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->order_count(), 1) << name;
        EXPECT_TRUE(a->seek(Value(std::string("15")))) << name;
    }
    EXPECT_EQ(ws().current(), ws().area("SRC"));
    ws().close("IROKSO");
    PCLOSE_R();
    for (const char* name : {"REABSPC", "REABUSL", "IROKSO"}) EXPECT_EQ(ws().area(name), nullptr) << name;

    struct Case {
        const char* code;
        bool want;
    } cases[] = {{"1", true}, {" 1", true}, {"15", true}, {"2", false}, {"015", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(FSEEKV028(c.code), c.want) << c.code;
        EXPECT_EQ(ws().area("V028"), nullptr);
        EXPECT_EQ(ws().current(), ws().area("SRC"));
    }
    // A book the folder does not have: the group is not opened.
    shell::QuietErrors quiet;
    EXPECT_FALSE(POPEN_H(r));
    EXPECT_FALSE(FSEEKV029("1"));
}

TEST_F(Kit, ListFieldsAreNormalisedAndLogged) {
    struct Case {
        const char* field;
        const char* stored;
        bool keep;
        long recno;
        std::vector<std::string> items;
        const char* written;
        const char* log;
    } cases[] = {
        {"CRIT_EX", " A_B__A_", false, 7, {"A", "B"}, "A_B",
         "#Корректировка записи #7 g1, относящейся к данному случаю лечения)"
         "#Корректировка поля CRIT_EX ('A_B__A_' -> 'A_B')"},
        {"CRIT_EX", " A_B__A_", true, 0, {"A", "B", "A"}, "A_B_A", "#Корректировка поля CRIT_EX ('A_B__A_' -> 'A_B_A')"},
        {"CRIT_EX", "_A_B_", false, 0, {"A", "B", ""}, "A_B_", "#Корректировка поля CRIT_EX ('_A_B_' -> 'A_B_')"},
        {"CRIT_EX", "A_B", false, 3, {"A", "B"}, "A_B", ""},
        {"CRIT_EX", "", false, 3, {}, "", ""},
    };
    for (const auto& c : cases) {
        record(std::string("g1;;;;") + c.stored);
        r.record = {};
        r.CREDSTR = "#";
        auto items = FSTR2MAS(r, c.field, c.keep, c.recno);
        EXPECT_EQ(items, c.items) << c.stored;
        EXPECT_EQ(text::rtrim(fld::text(ws().area("SRC"), c.field)), c.written) << c.stored;
        EXPECT_EQ(u8(r.record.CERREDIT), c.log) << c.stored;
    }
    EXPECT_EQ(FSTR2MAS2(" a_b_a ", false), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(FSTR2MAS4("a~2_b_a~2", false), (std::vector<Item>{{"a", "2"}, {"b", "1"}}));
}

TEST_F(Kit, ServiceListsWithCountsReportRepeats) {
    struct Case {
        const char* list;
        ServiceList kind;
        long recno;
        std::vector<Item> items;
        const char* written;
        std::vector<std::pair<int, std::string>> errors;
        const char* log;
    } cases[] = {
        {"X~1_Y~2_X", ServiceList::medus_id, -1, {{"X", "1"}, {"Y", "2"}}, "X_Y~2_X",
         {{230, "дубль услуги <X~1>, <X> ("}}, "#Корректировка поля MEDUS_ID ('X~1_Y~2_X' -> 'X_Y~2_X')"},
        {"X_Y_X", ServiceList::medus_id, -1, {{"X", "1"}, {"Y", "1"}, {"X", "1"}}, "X_Y_X", {}, ""},
        {"X~1_Y~2_X", ServiceList::medus_id, 12, {{"X", "1"}, {"Y", "2"}}, "X_Y~2_X", {},
         "#Корректировка записи #12 g1, относящейся к данной госпитализации)"
         "#Корректировка поля MEDUS_ID ('X~1_Y~2_X' -> 'X_Y~2_X')"},
        {"A~~3__B~1", ServiceList::vid_vme, -1, {{"A", "3"}, {"B", "1"}}, "A~3_B", {},
         "#Корректировка поля VID_VME ('A~~3__B~1' -> 'A~3_B')"},
        {"A~2_A~3", ServiceList::vid_vme, -1, {{"A", "2"}}, "A~2_A~3", {{1398, "дубль услуги <A~2>, <A~3> ("}}, ""},
    };
    for (const auto& c : cases) {
        const bool services = c.kind == ServiceList::medus_id;
        record(std::string("g1;;") + (services ? c.list : "") + ";" + (services ? "" : c.list) + ";");
        r.record = {};
        r.CREDSTR = "#";
        EXPECT_EQ(FSTR2MAS3(r, c.list, c.recno, c.kind), c.items) << c.list;
        EXPECT_EQ(text::rtrim(fld::text(ws().area("SRC"), services ? "MEDUS_ID" : "VID_VME")), c.written) << c.list;
        std::vector<std::pair<int, std::string>> got;
        for (const auto& e : r.record.AERR) got.emplace_back(e.code, u8(e.comment));
        EXPECT_EQ(got, c.errors) << c.list;
        EXPECT_EQ(u8(r.record.CERREDIT), c.log) << c.list;
    }
}

TEST(KitText, TagsRangesAndNumbers) {
    EXPECT_EQ(FVALTAG("<a>1</a><a>2</a>", "<a>", "</a>"), "1");
    EXPECT_EQ(FVALTAG("</a><a>1", "<a>", "</a>"), "");
    EXPECT_EQ(FVALTAG("<a>1", "<a>", "</a>"), "");
    // Tags of a tag string, also behind other tags; a tag whose name only begins like the sought one is passed
    // over, the first tag of exactly that name decides.
    using K = Param::Kind;
    for (auto [tags, name, kind, want] : std::vector<std::tuple<const char*, const char*, K, const char*>>{
             {"{AGE=0-17}", "{AGE", K::valued, "0-17"},
             {"{EKO=1}{IVF=2,4-5} ", "{IVF", K::valued, "2,4-5"},
             {"{EKO=1}", "{IVF", K::absent, ""},
             {"{DRUG_MODE}{NKD=10}", "{DRUG_MODE", K::bare, ""},
             {"{DRUG_MODE=3}{DRUG_MODE}", "{DRUG_MODE", K::valued, "3"},
             {"{MEDUS2=A16.20.005~2}", "{MEDUS", K::absent, ""},
             {"{MEDUS2=A16.20.005~2}{MEDUS=A16.20.006}{MEDUS=B01}", "{MEDUS", K::valued, "A16.20.006"},
             {"{KSG_OPLAT=1}{KSG=5}", "{KSG", K::valued, "5"},
             {"{-KPG=3}{KPG=1-40}", "{KPG", K::valued, "1-40"},
             {"{KPG=1-40}{-KPG=3}", "{KPG", K::valued, "1-40"},
             {"{NOTE={KSG}{KSG=7}", "{KSG", K::valued, "7"},
             {"{IVF=}", "{IVF", K::valued, ""},
         }) {
        const Param p = FVALPARAM(tags, name);
        EXPECT_EQ(p.kind, kind) << tags << " " << name;
        EXPECT_EQ(p.text, want) << tags << " " << name;
        EXPECT_EQ(tag_value(tags, name), want) << tags << " " << name;
    }
    // Another closing character reads other runs of tags.
    EXPECT_EQ(FVALPARAM("<A=1><AB=2>", "<AB", '>').text, "2");
    auto ranges = FFILLMAS("1-5,7", "N");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].first.num(), Num(1));
    EXPECT_EQ(ranges[0].second.num(), Num(5));
    EXPECT_EQ(ranges[1].first.num(), Num(7));
    EXPECT_EQ(ranges[1].second.num(), Num(7));
    EXPECT_EQ(FFILLMAS("A00-A09", "C")[0].second.text(), "A09");
    for (auto [n, want] : std::vector<std::pair<const char*, const char*>>{
             {"1.250", "1.25"}, {"10", "10"}, {"2.000", "2"}, {"0", "0"}, {"-0.5", "-0.5"}, {"100", "100"}})
        EXPECT_EQ(FNUM2STR(Num::val(n)), want) << n;
}

TEST(KitText, AgesAndRomanNumerals) {
    EXPECT_EQ(FCALAGE(dt("29.02.2000"), dt("28.02.2018")), 17);
    EXPECT_EQ(FCALAGE(dt("29.02.2000"), dt("01.03.2018")), 18);
    EXPECT_EQ(FCALAGE(dt("15.05.2000"), dt("15.05.2018")), 18);
    struct Case {
        const char *birth, *on, *form, *want;
    } cases[] = {
        {"15.05.2022", "10.01.2024", "0", "2"},     // 1.08 in the third calendar year
        {"15.11.2022", "10.02.2024", "0", "1.03"},  //
        {"15.12.2022", "10.01.2024", "0", "1.01"},  //
        {"15.05.2023", "10.01.2024", "0", "0.08"},  //
        {"15.06.2022", "10.01.2024", "0", "2"},     // 1.07
        {"15.06.2022", "10.01.2024", "1.06", "1.07"},
        {"15.07.2022", "10.01.2024", "1.06", "1.06"},
        {"15.12.2020", "01.01.2024", "0", "4"},     // the plain year difference
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FCALAGEYM(dt(c.birth), dt(c.on), Num::val(c.form)), Num::val(c.want)) << c.birth << " " << c.on;
    }
    EXPECT_EQ(ROMTONUM("XIV"), 14);
    EXPECT_EQ(ROMTONUM("IIII"), 0);
    EXPECT_EQ(ROMTONUM("IM"), 0);
    EXPECT_EQ(ROMTONUM(""), 0);
    EXPECT_EQ(ROMTONUM("MCMXCIV"), 1994);
    EXPECT_EQ(NUMTOROM(1994), "MCMXCIV");
    EXPECT_EQ(NUMTOROM(0), "");
}

struct FixedClock : sys::Clock {
    std::time_t at;
    explicit FixedClock(std::time_t t) : at(t) {}
    std::int64_t now_ms() override { return 0; }
    void sleep_ms(std::int64_t) override {}
    std::time_t wall_time() override { return at; }
};

TEST_F(Kit, WeekendsOfTheCountedYears) {
    std::tm tm{};
    tm.tm_year = 2025 - 1900, tm.tm_mon = 5, tm.tm_mday = 1, tm.tm_hour = 12;
    FixedClock clock(std::mktime(&tm));
    sys::UseClock use(clock);
    struct Case {
        const char* period;
        const char* date;
        bool want;
    } cases[] = {
        {"202405", "06.01.2024", true},  {"202405", "07.01.2024", true},  {"202405", "08.01.2024", false},
        {"202405", "05.01.2020", true},  {"202405", "04.01.2020", true},  {"202105", "02.01.2021", false},
        {"202107", "02.01.2021", true},  {"202405", "01.01.2022", true},  {"202405", "04.01.2025", true},
        {"202405", "03.01.2026", false},  // after the clock's year
        {"202405", "05.01.2019", false}, {"202405", "  .  .    ", false},
    };
    for (const auto& c : cases) {
        period(c.period, 1);
        EXPECT_EQ(FDAY67(r, dt(c.date)), c.want) << c.period << " " << c.date;
    }
}

// The blanks around a field's bytes go as text::alltrim() takes them, whatever the width and the blanks' places.
TEST(KitText, BlanksAroundGoAsAlltrimTakesThem) {
    std::vector<std::string> cases = {"", " ", "A", " A ", "A B", "\t A\t", std::string("\0 A \0", 5), "\xA0 \xFF "};
    for (std::size_t width : {7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 40u})
        for (std::size_t at : {std::size_t{0}, std::size_t{1}, width / 2, width - 1}) {
            std::string v(width, ' ');
            v[at] = 'X';
            cases.push_back(v);
            v[width - 1 - at] = 'Y';
            cases.push_back(v);
            cases.push_back(std::string(width, ' '));
        }
    for (const std::string& v : cases) EXPECT_EQ(std::string(controls::trim_blanks(v)), text::alltrim(v)) << "[" << v << "]";
}

// The month of the reception and the record's rule month follow their texts however they change.
TEST(KitText, MonthsFollowTheirTexts) {
    Reception r;
    RecordState s;
    for (const char* text : {"202401", "202401", "202413", "202402xx", "2024", "20240", "", "202402", "202401",
                             "ABCDEF", "999912", "000001", "202401"}) {
        r.CYEARMONTH = text;
        s.rule_month = text;
        EXPECT_EQ(period(r), YearMonth::parse(text)) << text;
        EXPECT_EQ(rule_month_of(s), YearMonth::parse(text)) << text;
        EXPECT_EQ(from(r, "202402"), YearMonth::parse(text) >= YearMonth("202402")) << text;
    }
}

TEST(KitText, NameCharacters) {
    const NameChars russian{true, false, false, "-", ""};
    struct Case {
        const char* text;
        NameChars allowed;
        const char* want;
    } cases[] = {
        {"Иванов-Петров", russian, ""},
        {"Иванов--Петров", russian, "число разделителей между символами > 1"},
        {"-Иванов", russian, "не может начинаться и заканчиваться символом-разделителем"},
        {"Иванов-  ", russian, "не может начинаться и заканчиваться символом-разделителем"},
        {"Ivanov", russian, "недопустимые символы"},
        {"AB 12", {false, true, true, " ", ""}, ""},
        {"ёлка", russian, ""},
        {"N.1", {false, true, true, "", "."}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(u8(CHECKNAME(text::to_cp866(c.text), c.allowed)), c.want) << c.text;
}

// The record's fields are found by the text of their names, wherever the caller keeps them, and found anew in
// a statement opened again with another layout.
TEST_F(Kit, RecordFieldsByNameThroughAReopenedStatement) {
    record("G1;A00;M1;V1;C1");
    std::string name = "COD_MKB";
    EXPECT_EQ(t(name), "A00");
    name.assign("GUID1");  // the same place, another name
    EXPECT_EQ(t(name), "G1");
    EXPECT_EQ(shown(name), "G1" + std::string(34, ' '));
    table("SRC", {{"PLACE", 'N', 2, 0}, {"GUID1", 'C', 5, 0}, {"DATE_BEG", 'D', 8, 0}}, "",
          {"PLACE;GUID1;DATE_BEG", "7;G2;15.03.2024"})->top();
    struct Case {
        const char* name;
        long n;
        const char* t;
        const char* shown;
    } cases[] = {
        {"PLACE", 7, "", " 7"},   {"GUID1", 0, "G2", "G2   "},       {"DATE_BEG", 0, "", "15.03.2024"},
        {"COD_MKB", 0, "", ""},   {"place", 7, "", " 7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(n(c.name), c.n) << c.name;
        EXPECT_EQ(t(c.name), c.t) << c.name;
        EXPECT_EQ(shown(c.name), c.shown) << c.name;
    }
    EXPECT_TRUE(f("COD_MKB").is_nil());
    EXPECT_EQ(d("DATE_BEG"), dt("15.03.2024"));
    put("PLACE", Value(Num(12)));
    EXPECT_EQ(n("PLACE"), 12);
    ws().close("SRC");
    EXPECT_EQ(controls::src(), nullptr);
    EXPECT_EQ(n("PLACE"), 0);
}

// A record's whole number, kept with the bytes it was read from, is what the field's bytes hold now: on
// every row stood on, after a write, for a name that changes in one place and for a field too wide to keep.
TEST_F(Kit, RecordNumbersFollowTheFieldBytes) {
    dbf::Area* a = table("SRC", {{"PLACE", 'N', 2, 0}, {"SUMV", 'N', 10, 2}, {"WIDE", 'N', 20, 0}, {"CODE", 'C', 30, 0}},
                         "", {"PLACE;SUMV;WIDE;CODE", "7;1.99;123456789012345678;12", "-5;-1.99;-3;", ";;;",
                              "7;1.99;0;7", "07;0.01;-0;00012                    9"});
    auto slow = [&](const std::string& name) { return static_cast<long>(a->field_num(a->field_pos(name)).to_int()); };
    struct Case {
        std::uint32_t row;
        long place, wide;
    } cases[] = {{1, 7, 123456789012345678}, {2, -5, -3}, {3, 0, 0}, {4, 7, 0}, {5, 7, 0}, {1, 7, 123456789012345678}, {3, 0, 0}};
    std::string name;
    for (const auto& c : cases) {
        ASSERT_TRUE(a->go(c.row));
        EXPECT_EQ(n("PLACE"), c.place) << c.row;
        EXPECT_EQ(n("WIDE"), c.wide) << c.row;
        for (const char* each : {"PLACE", "SUMV", "WIDE", "CODE", "place", "NONE"}) {
            name.assign(each);  // the same place, another name
            EXPECT_EQ(n(name), a->field_pos(name) ? slow(name) : 0) << c.row << " " << each;
            EXPECT_EQ(n(each), n(name)) << c.row << " " << each;
        }
    }
    ASSERT_TRUE(a->go(4));
    EXPECT_EQ(n("SUMV"), 1);
    put("PLACE", Value(Num(12)));
    put("SUMV", Value(Num(-2)));
    EXPECT_EQ(n("PLACE"), 12);
    EXPECT_EQ(n("SUMV"), -2);
    ASSERT_TRUE(a->go(1));
    EXPECT_EQ(n("PLACE"), 7);
    ASSERT_TRUE(a->go(4));
    EXPECT_EQ(n("PLACE"), 12);
    EXPECT_EQ(n("SUMV"), slow("SUMV"));
}

// The record's accessors, answered from kept places and kept numbers, give what the area gives field by
// field: for every kind and width of field, on rows of blanks, signs, leading zeros, decimals and bytes that
// are no number, for names given as literals, as arrays longer than their name and as texts built in one place.
// One place of a call reached with several literal names.
template <std::size_t N>
[[gnu::always_inline]] inline long number_at_one_place(const char (&name)[N]) {
    return n(name);
}

TEST_F(Kit, RecordAccessorsGiveWhatTheAreaGives) {
    const std::vector<dbf::FieldInfo> fields = {{"P", 'N', 1, 0},       {"SUMV", 'N', 10, 2}, {"WIDE", 'N', 20, 0},
                                                {"CODE", 'C', 30, 0},   {"K", 'C', 2, 0},     {"DATE_BEG", 'D', 8, 0},
                                                {"FLAG", 'L', 1, 0},    {"NUM3", 'N', 20, 3}};
    const std::string file = (dir / "SRC.DBF").string();
    ws().close("SRC");
    ASSERT_TRUE(dbf::Table::create(file, fields));
    {
        // Rows written as bytes, so that a number field may hold what no number is.
        auto tb = dbf::Table::open(file, dbf::kExclusive);
        ASSERT_NE(tb, nullptr);
        const char* rows[][8] = {
            {"7", "      1.99", "  123456789012345678", "  A0 B  ", "1 ", "20240315", "T", "               1.500"},
            {"-", "     -1.99", "                  -3", "", " 7", "00000000", "F", "-999999999999999.999"},
            {" ", "          ", "", "   ", "  ", "        ", " ", ""},
            {"A", "      1A  ", "99999999999999999999", "GUID-0001-", "07", "99991399", "?", "        0012.500"},
            {"0", "  00012.50", "  -0", "\x80\xA0 \xFF", "**", "2024031", "y", "                  **"},
            {"7", "      1.99", "  123456789012345678", "  A0 B  ", "1 ", "20240315", "T", "               1.500"},
        };
        std::vector<char> rec(tb->record_len(), ' ');
        for (const auto& row : rows) {
            std::fill(rec.begin(), rec.end(), ' ');
            for (std::size_t i = 0; i < fields.size(); ++i) {
                std::string v = row[i];
                v.resize(static_cast<std::size_t>(fields[i].len), ' ');
                std::memcpy(rec.data() + tb->field_offset(static_cast<int>(i)), v.data(), v.size());
            }
            ASSERT_NE(tb->append(rec.data()), 0u);
        }
    }
    ws().select(0);
    dbf::Area* a = ws().use(file, "SRC", dbf::kExclusive);
    ASSERT_NE(a, nullptr);
    auto slow_n = [&](std::string_view name) {
        const int p = a->field_pos(name);
        return p ? static_cast<long>(a->field_num(p).to_int()) : 0L;
    };
    auto slow_text = [&](std::string_view name) {
        const int p = a->field_pos(name);
        return p ? std::string(a->field_text(p)) : std::string();
    };
    auto slow_value = [&](std::string_view name) {
        const int p = a->field_pos(name);
        return p ? a->field(p) : Value();
    };
    // A number field as shown, the long way: the number in the field's width, or its bytes when no number.
    auto slow_shown = [&](std::string_view name) {
        const int p = a->field_pos(name);
        const auto& fi = a->structure()[static_cast<std::size_t>(p - 1)];
        const std::string_view raw = a->bytes(p);
        const bool blank = raw.find_first_not_of(' ') == std::string_view::npos;
        return !blank && !Num::parse(raw) ? std::string(raw) : str(Num::val(raw), fi.len, fi.dec);
    };
    std::string built;
    char padded[12] = "SUMV";  // arrays longer than the names they hold
    char code[16] = "CODE", born[9] = "DATE_BEG";
    for (std::uint32_t row : {1u, 2u, 3u, 4u, 5u, 6u, 1u, 5u, 7u}) {
        a->go(row);
        const auto at = " row " + std::to_string(row) + " ";
        for (const char* name : {"P", "SUMV", "WIDE", "CODE", "K", "DATE_BEG", "FLAG", "NUM3", "sumv", "NONE", ""}) {
            built.assign(name);  // the same place, another name
            EXPECT_EQ(n(built), slow_n(name)) << at << name;
            EXPECT_EQ(text_of(built), slow_text(name)) << at << name;
            EXPECT_EQ(t(built), text::alltrim(slow_text(name))) << at << name;
            const Value v = f(built), want = slow_value(name);
            EXPECT_EQ(v.type(), want.type()) << at << name;
            EXPECT_TRUE(want.is_nil() || v.exact_equals(want)) << at << name;
            EXPECT_EQ(d(built), want.date()) << at << name;
            EXPECT_EQ(shown(built), shown(name)) << at << name;
        }
        for (const char* name : {"P", "SUMV", "WIDE", "NUM3"}) {
            EXPECT_EQ(shown(name), slow_shown(name)) << at << name;
            built.assign(name);
            EXPECT_EQ(shown(built), slow_shown(name)) << at << name;
        }
        EXPECT_EQ(n("P"), slow_n("P")) << at;
        EXPECT_EQ(n("SUMV"), slow_n("SUMV")) << at;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(number_at_one_place("SUMV"), slow_n("SUMV")) << at;
            EXPECT_EQ(number_at_one_place("WIDE"), slow_n("WIDE")) << at;
            EXPECT_EQ(number_at_one_place("NUM3"), slow_n("NUM3")) << at;
        }
        EXPECT_EQ(n(padded), slow_n("SUMV")) << at;
        EXPECT_EQ(t(code), text::alltrim(slow_text("CODE"))) << at;
        for (const char* name : {"P", "SUMV", "NUM3", "CODE", "NONE"}) {
            const int p = a->field_pos(name);
            EXPECT_EQ(fld::num(a, std::string_view(name)), p ? a->field_num(p) : Num()) << at << name;
        }
        EXPECT_EQ(fld::num(a, "SUMV"), a->field_num(a->field_pos("SUMV"))) << at;
        EXPECT_EQ(fld::num(a, padded), a->field_num(a->field_pos("SUMV"))) << at;
        EXPECT_EQ(fld::n(a, "NUM3"), slow_n("NUM3")) << at;
        EXPECT_EQ(fld::n(a, padded), slow_n("SUMV")) << at;
        EXPECT_EQ(fld::n(nullptr, "SUMV"), 0) << at;
        EXPECT_EQ(fld::n(a, "NONE"), 0) << at;
        EXPECT_EQ(text_of(code), slow_text("CODE")) << at;
        EXPECT_TRUE(f(code).exact_equals(slow_value("CODE"))) << at;
        EXPECT_EQ(d(born), slow_value("DATE_BEG").date()) << at;
        EXPECT_EQ(d("DATE_BEG"), slow_value("DATE_BEG").date()) << at;
        EXPECT_TRUE(f("SUMV").exact_equals(slow_value("SUMV"))) << at;
        EXPECT_EQ(text_of("K"), slow_text("K")) << at;
        EXPECT_EQ(n("WIDE"), slow_n("WIDE")) << at;
        EXPECT_EQ(n("NUM3"), slow_n("NUM3")) << at;
        EXPECT_EQ(n("K"), 0) << at;
        EXPECT_EQ(n("NONE"), 0) << at;
        EXPECT_EQ(t("CODE"), text::alltrim(slow_text("CODE"))) << at;
        EXPECT_EQ(t("K"), text::alltrim(slow_text("K"))) << at;
        EXPECT_EQ(text_of("DATE_BEG"), "") << at;
        EXPECT_EQ(text_of("FLAG"), "") << at;
        EXPECT_EQ(d("DATE_BEG"), slow_value("DATE_BEG").date()) << at;
    }
    // A write to the row is read back at once, through the same kept places.
    a->go(1);
    EXPECT_EQ(n("SUMV"), 1);
    ASSERT_TRUE(a->put(a->field_pos("SUMV"), Value(Num(-42))));
    ASSERT_TRUE(a->put(a->field_pos("CODE"), Value(std::string(" X "))));
    EXPECT_EQ(n("SUMV"), -42);
    EXPECT_EQ(n(padded), -42);
    EXPECT_EQ(shown("SUMV"), "    -42.00");
    EXPECT_EQ(t("CODE"), "X");
    EXPECT_EQ(t("K"), "1");
    ASSERT_TRUE(a->put(a->field_pos("K"), Value(std::string("Z "))));
    EXPECT_EQ(t("K"), "Z");
    EXPECT_EQ(d("DATE_BEG"), Date::ymd(2024, 3, 15));
    ASSERT_TRUE(a->put(a->field_pos("DATE_BEG"), Value(Date::ymd(2023, 1, 2))));
    EXPECT_EQ(d("DATE_BEG"), Date::ymd(2023, 1, 2));
    EXPECT_EQ(d(born), Date::ymd(2023, 1, 2));
}

// Names kept at places whose slots meet are each answered with their own field however they alternate:
// two places share a slot, a third has the slot beside it as its own, and one place changes its name.
TEST_F(Kit, NamesWhoseSlotsMeetKeepTheirOwnFields) {
    dbf::Area* a = table("SRC", {{"PLACE", 'N', 2, 0}, {"SUMV", 'N', 10, 2}, {"CODE", 'C', 8, 0}}, "",
                         {"PLACE;SUMV;CODE", "7;1.5;AB", "8;2.5; CD", "8;1.5;AB"});
    static char buf[1 << 20];
    const std::size_t slot = controls::detail::slot_of(buf);
    std::vector<char*> same{buf}, beside;
    for (std::size_t off = 32; off + 32 < sizeof buf && (same.size() < 2 || beside.empty()); off += 8) {
        const std::size_t s = controls::detail::slot_of(buf + off);
        if (s == slot && same.size() < 2) same.push_back(buf + off);
        if (s == (slot ^ 1) && beside.empty()) beside.push_back(buf + off);
    }
    ASSERT_EQ(same.size(), 2u);
    ASSERT_EQ(beside.size(), 1u);
    char* const p = same[0];
    char* const q = same[1];
    char* const r = beside[0];
    std::strcpy(p, "PLACE");
    std::strcpy(q, "SUMV");
    std::strcpy(r, "CODE");
    auto slow_n = [&](const char* name) { return static_cast<long>(a->field_num(a->field_pos(name)).to_int()); };
    auto slow_t = [&](const char* name) { return text::alltrim(a->field_text(a->field_pos(name))); };
    for (std::uint32_t row : {1u, 2u, 3u, 1u, 3u}) {
        ASSERT_TRUE(a->go(row));
        for (int round = 0; round < 3; ++round) {
            const auto at = "row " + std::to_string(row) + " round " + std::to_string(round);
            EXPECT_EQ(n(std::string_view(p)), slow_n("PLACE")) << at;
            EXPECT_EQ(n(std::string_view(q)), slow_n("SUMV")) << at;
            EXPECT_EQ(t(std::string_view(r)), slow_t("CODE")) << at;
            EXPECT_EQ(shown(std::string_view(q)), shown("SUMV")) << at;
            EXPECT_EQ(t(std::string_view(p)), "") << at;
            EXPECT_EQ(n(std::string_view(r)), 0) << at;
            EXPECT_EQ(shown(std::string_view(p)), shown("PLACE")) << at;
        }
        std::strcpy(p, row % 2 ? "CODE" : "PLACE");  // the same place, another name
        EXPECT_EQ(t(std::string_view(p)), row % 2 ? slow_t("CODE") : "");
        EXPECT_EQ(n(std::string_view(p)), row % 2 ? 0 : slow_n("PLACE"));
        std::strcpy(p, "PLACE");
    }
}

// Areas are found by the text of their aliases, wherever the caller keeps them, and found anew once opened
// again or closed.
TEST_F(Kit, AreasByAliasThroughReopenedBooks) {
    dbf::Area* v = table("V002", {{"IDPR", 'N', 3, 0}}, "", {"IDPR", "5"});
    dbf::Area* m = table("MKB", {{"KMKB", 'C', 7, 0}}, "", {"KMKB", "A00"});
    std::string alias = "V002";
    EXPECT_EQ(book_area(alias), v);
    alias.assign("MKB");  // the same place, another alias
    EXPECT_EQ(book_area(alias), m);
    EXPECT_EQ(book_area("mkb"), m);
    EXPECT_EQ(book_area("NONE"), nullptr);
    ws().close("MKB");
    EXPECT_EQ(book_area(alias), nullptr);
    dbf::Area* again = table("MKB", {{"KMKB", 'C', 7, 0}}, "", {"KMKB", "B00"});
    EXPECT_EQ(book_area(alias), again);
    EXPECT_EQ(book_area("V002"), ws().area("V002"));
}

// A book lookup kept by key holds until an area is opened or closed, and gives a changed book's answer after.
TEST_F(Kit, BookMemoHoldsUntilAnAreaIsOpenedOrClosed) {
    BookMemo<int, std::string> memo;
    int asked = 0;
    auto ask = [&](const char* answer) { return [&asked, answer] { return ++asked, std::string(answer); }; };
    EXPECT_EQ(memo.get(1, ask("a")), "a");
    EXPECT_EQ(memo.get(1, ask("b")), "a");
    EXPECT_EQ(memo.get(2, ask("c")), "c");
    EXPECT_EQ(asked, 2);
    record("G1;A00;M1;V1;C1");
    EXPECT_EQ(memo.get(1, ask("b")), "b");
    ws().close("SRC");
    EXPECT_EQ(memo.get(1, ask("d")), "d");
    EXPECT_EQ(asked, 4);
}

// A number field is shown as str() makes it of the number its bytes hold, or as its bytes when they hold
// none; bytes that already are that text are given as they are. Every text of up to five characters out
// of blanks, signs, digits and points, in every width of decimals, must come out as the long way makes it.
TEST(KitText, NumberShownAsStrMakesIt) {
    auto long_way = [](std::string_view raw, int dec) {
        const bool blank = raw.find_first_not_of(' ') == std::string_view::npos;
        return !blank && !Num::parse(raw) ? std::string(raw) : str(Num::val(raw), static_cast<int>(raw.size()), dec);
    };
    const char alphabet[] = {' ', '-', '+', '0', '1', '9', '.', 'A'};
    for (std::size_t len = 1; len <= 5; ++len) {
        std::string raw(len, ' ');
        std::size_t total = 1;
        for (std::size_t i = 0; i < len; ++i) total *= sizeof alphabet;
        for (std::size_t k = 0; k < total; ++k) {
            for (std::size_t i = 0, x = k; i < len; ++i, x /= sizeof alphabet) raw[i] = alphabet[x % sizeof alphabet];
            for (int dec = 0; dec <= 4; ++dec) ASSERT_EQ(shown_number(raw, dec), long_way(raw, dec)) << '"' << raw << "\" " << dec;
        }
    }
    struct Case {
        const char* raw;
        int dec;
        const char* want;
    } cases[] = {
        {"  125", 0, "  125"},         {"00125", 0, "  125"},       {"   -0", 0, "    0"},
        {"  -0.00", 2, "   0.00"},     {"  -1.50", 2, "  -1.50"},   {"   .50", 2, "  0.50"},
        {"    1.5", 2, "   1.50"},     {"     ", 0, "    0"},       {"      ", 2, "  0.00"},
        {"  1A", 0, "  1A"},           {" 12 ", 0, "  12"},         {"-", 0, "-"},
        {"  0.5", 3, "0.500"},         {"123456789012345678901", 0, "123456789012345678901"},
        {"  1234567890123456789.0", 1, "  1234567890123456789.0"}, {"  -0.001", 3, "  -0.001"},
        {"      0.1234567890123", 13, "       0.123456789012"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_number(c.raw, c.dec), c.want) << c.raw << " " << c.dec;
    for (const auto& c : cases) EXPECT_EQ(shown_number(c.raw, c.dec), long_way(c.raw, c.dec)) << c.raw << " " << c.dec;
}

}  // namespace
}  // namespace tarvel::intake
