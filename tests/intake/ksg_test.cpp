// The КСГ book's groups at a date: the grouper's code of a stay, the group by profile group or by number,
// its display text and management coefficient.
#include <gtest/gtest.h>

#include "intake/controls/ksg.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

// Looks up groups, diagnosis classes and tagged groups in small books and checks which row is in
// force on a date. The fixture fills the `KSG` book with current, ended and superseded rows and
// attaches two indexes, one led by profile group and one by group number. The tests then search it
// by either key or by tag, mostly at one shared date in June 2024, and change the date where
// validity is the point.
struct Ksg : testing::IntakeEnv {
    void SetUp() override {
        IntakeEnv::SetUp();
        // Group 46 ended with 2023. Group 49 has two open-ended rows, and the later one lacks the
        // tag, so a search must take the latest row begun by the date before it looks at tags.
        dbf::Area* k = table(
            "KSG",
            {{"USL_OK", 'N', 1, 0}, {"KPG_ID", 'N', 3, 0}, {"KSG_ID", 'N', 3, 0}, {"KSG_NUM", 'C', 6, 0},
             {"KSG_NUM2", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"MODEL", 'N', 2, 0}, {"KZ", 'N', 8, 5},
             {"KOEF_UP", 'N', 6, 3}, {"KOEF_UP2", 'N', 6, 3}, {"DZP", 'N', 6, 4}, {"PARAM_EX", 'C', 40, 0},
             {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
            "STR(USL_OK,1)+STR(KPG_ID,3)+STR(KSG_ID,3)+DTOS(DATE_BEG)",
            {"USL_OK;KPG_ID;KSG_ID;KSG_NUM;KSG_NUM2;NAME;MODEL;KZ;KOEF_UP;KOEF_UP2;DZP;PARAM_EX;DATE_BEG;DATE_END",
             "1;12;45;45;st12.010;Пневмония;10;0.98;1.0;1.2;0.3;{NKD=10};01.01.2024;",
             "2;12;45;45a;ds12.001;Пневмония дн.;9;0.8;1.0;1.1;0;;01.01.2024;",
             "1;18;0;0;;Диализ;1;0;1;1;0;;01.01.2024;", "1;12;46;46;;Старая;10;1;1;1;0;{EKO=1};01.01.2020;31.12.2023",
             "1;12;47;47;;ЭКО 1;10;1;1;1;0;{EKO=1}{IVF=1-3};01.01.2020;", "1;12;48;48;;ЭКО 2;10;1;1;1;0;{IVF=4,5};01.01.2020;",
             "1;12;49;49;;Закрыта;10;1;1;1;0;{PORT=1};01.01.2020;", "1;12;49;49;;Открыта;10;1;1;1;0;;01.01.2024;"});
        // Leaves out the profile group, for searches such as `ksg_group2` that know only the group
        // number.
        ASSERT_TRUE(k->order_create((dir / "KSG2.NTX").string(), "STR(USL_OK,1)+STR(KSG_ID,3)+DTOS(DATE_BEG)"));
        // Detaching everything and attaching again fixes the numbering: the key with the profile
        // group becomes order 1, the one without it order 2.
        k->order_clear();
        ASSERT_TRUE(k->order_add((dir / "KSG1.NTX").string()) && k->order_add((dir / "KSG2.NTX").string()));
    }
    const Date on = Date::ymd(2024, 6, 1);
};

TEST_F(Ksg, GroupsAndTheirTexts) {
    // Purposes are passed in code page 866. The cases below hold references to these strings, so
    // both must outlive the table.
    const std::string K = text::to_cp866("К"), D = text::to_cp866("Д");
    // Before the grouper applied the code is 0; later it is 1 or 2, the `USL_OK` values under
    // which the book files the two purposes.
    EXPECT_EQ(ksg_code(Date::ymd(2016, 9, 30), K), 0);
    EXPECT_EQ(ksg_code(on, K), 1);
    EXPECT_EQ(ksg_code(on, D), 2);
    // Form 0 gives name and model, and an empty text for a group not in force. Form 1 puts the
    // profile group in three places and the number right-aligned in six, and shows *** for a
    // missing group. For 18 with group 0 the expected text is not the book's name for that row.
    struct Case {
        const std::string& purpose;
        long kpg, ksg;
        int form;
        const char* want;
    } cases[] = {
        {K, 12, 45, 0, "Пневмония (м.10)"},
        {K, 12, 45, 1, " 12.    45 Пневмония (м.10, st12.010)"},
        {D, 12, 45, 1, " 12.   45a Пневмония дн. (м.9, ds12.001)"},
        {K, 18, 0, 0, "Нефрология"},
        {K, 12, 46, 0, ""},                    // ended
        {K, 12, 46, 1, " 12.    46 ***"},
        {K, 12, 0, 1, " 12.       ***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::to_utf8(FSEEKKSG(c.purpose, c.kpg, c.ksg, on, c.form)), c.want) << c.kpg << " " << c.ksg;
    auto g = ksg_group2(K, 45, on);
    // Stops the test here, because the lines below dereference the result.
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kpg, 12);
    EXPECT_EQ(g->param_ex, "{NKD=10}");
    EXPECT_EQ(g->federal(), "st12.010");
    // The row has 1.0 and 1.2. The second applies with the flag set or for МО 433, yet in January
    // 2021 neither brings it in.
    EXPECT_EQ(g->management(on, false, 1), Num(1));
    EXPECT_EQ(g->management(on, true, 1), Num::val("1.2"));
    EXPECT_EQ(g->management(on, false, 433), Num::val("1.2"));
    EXPECT_EQ(g->management(Date::ymd(2021, 1, 31), true, 433), Num(1));
    EXPECT_FALSE(ksg_group2(K, 46, on));
}

TEST_F(Ksg, DiagnosisClassAndAgeWords) {
    // J45.0 has two rows that meet at the turn of 2024, so its class depends on the date: 10
    // before, 11 after.
    table("MKB", {{"KMKB", 'C', 7, 0}, {"DB", 'D', 8, 0}, {"DE", 'D', 8, 0}, {"IDC", 'N', 3, 0}}, "KMKB+DTOS(DB)",
          {"KMKB;DB;DE;IDC", "A00;01.01.1999;;1", "J45.0;01.01.1999;31.12.2023;10", "J45.0;01.01.2024;;11"});
    EXPECT_EQ(FSEEKMKB("A00", on), 1);
    EXPECT_EQ(FSEEKMKB("J45.0", on), 11);
    EXPECT_EQ(FSEEKMKB("J45.0", Date::ymd(2023, 5, 1)), 10);
    // The code has to match in full: A00 in the book does not answer for A00.1.
    EXPECT_EQ(FSEEKMKB("A00.1", on), 0);
    EXPECT_EQ(FSEEKMKB("A00", Date::ymd(1998, 1, 1)), 0);
    // 11 and 14 take "лет" although they end in 1 and 4, while 21 and 23 follow their last digit.
    for (auto [n, want] : std::vector<std::pair<long, const char*>>{
             {0, "0 лет"}, {1, "1 год"}, {2, "2 года"}, {4, "4 года"}, {5, "5 лет"}, {11, "11 лет"},
             {14, "14 лет"}, {21, "21 год"}, {23, "23 года"}, {30, "30 лет"}})
        EXPECT_EQ(text::to_utf8(FAGE2STR(n)), want) << n;
}

TEST_F(Ksg, FirstGroupWithATag) {
    EXPECT_EQ(FSEEKKSG3(1, 12, "{EKO=1}", on), 47);                  // 46 has ended
    EXPECT_EQ(FSEEKKSG3(1, 12, "{EKO=1}", Date::ymd(2023, 6, 1)), 46);
    EXPECT_EQ(FSEEKKSG3(1, 12, "{PORT=1}", on), 0);                  // its later row has no such tag
    EXPECT_EQ(FSEEKKSG3(1, 12, "{PORT=1}", Date::ymd(2023, 6, 1)), 49);
    EXPECT_EQ(FSEEKKSG3(2, 12, "{EKO=1}", on), 0);
    // In mode "N" the value is tested as a number against ranges and lists: 2 falls in 1-3, 5 is
    // in 4,5 and 6 is in neither. Mode "C" compares whole list items.
    EXPECT_EQ(FSEEKKSG4(1, 12, "{IVF", "}", "2", "N", on), 47);
    EXPECT_EQ(FSEEKKSG4(1, 12, "{IVF", "}", "5", "N", on), 48);
    EXPECT_EQ(FSEEKKSG4(1, 12, "{IVF", "}", "6", "N", on), 0);
    EXPECT_EQ(FSEEKKSG4(1, 12, "{IVF", "}", "4", "C", on), 48);
    EXPECT_EQ(FSEEKKSG4(1, 12, "{IVF", "}", "1", "C", on), 0);      // a range is not an item
}

}  // namespace
}  // namespace tarvel::intake
