// The МЭК table and the error recorder: rows and protocol text of error entries with and without a valid
// error text, resubmitted records, sanction fields, record text with line breaks, the policy text of the
// heads, and the notices of the warnings and corrections protocols.
#include <gtest/gtest.h>

#include "intake/loop/head.hpp"
#include "intake/loop/mek.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using testing::IntakeEnv;
using Mek = IntakeEnv;

const std::string kCr = "\r\n        ";

ErrEntry e(int code, std::string comment = {}, std::string field = {}) { return {code, std::move(comment), std::move(field)}; }

TEST_F(Mek, RowsAndTextOfEntries) {
    err_nat({"75;01.01.2022;;54;Место и цель не соответствуют справочнику",
             "716;01.01.2022;14.05.2024;56;Досылка не разрешена (старый текст)",
             "716;15.05.2024;;57;Досылка не разрешена",
             "717;01.04.2024;30.04.2024;58;Корректировка за апрель"});
    src({"GUID1;PR_NOV;DEL_PREV", "g1;0;0", "g2;1;5"});
    ASSERT_TRUE(PCREATEMEK(r));
    ASSERT_TRUE(ws().area("MEK"));

    // A new record: a code valid in the period, a code whose current row starts on the 15th (207 and the
    // code text), the same code twice, a comment with line breaks, a sanction field.
    ws().select("SRC");
    ws().area("SRC")->go(1);
    std::string text = FMEK(r, {e(75, std::string("(Place= 1, Purpose=Ж )"_cp)), e(716, std::string("Апрель"_cp)),
                                e(75, "(x=\r\n#     9 forged)"), e(412, "", "SANK")});
    EXPECT_EQ(text::to_utf8(text), kCr + "Место и цель не соответствуют справочнику (Place= 1, Purpose=Ж )" + kCr +
                                       "Код ошибки  716 Апрель" + kCr +
                                       "Место и цель не соответствуют справочнику (x=  #     9 forged)" + kCr +
                                       "Код ошибки  412 ");
    EXPECT_TRUE(r.LERRDELETED);

    // A resubmitted record whose rule date lies in April takes the text valid only in April; without a
    // rule date it has none.
    ws().area("SRC")->go(2);
    r.record.DDATE_END = Date::ymd(2024, 4, 20);
    FMEK(r, {e(717, "(Date_Vipis=20.04.2024)")}, 0);
    r.record.DDATE_END = Date();
    EXPECT_EQ(text::to_utf8(FMEK(r, {e(717)})), kCr + "Код ошибки  717 ");
    // The row form of the whole-file passes.
    FMEK(r, 6, 0, 1234, "дубль"_cp);

    EXPECT_EQ(mek_rows(), (std::vector<std::string>{
                              "1 0 54 75 (Place= 1, Purpose=Ж )", "1 0 207 716 Апрель",
                              "1 0 54 75 (x=  #     9 forged)", "1 0 207 412 ",
                              "2 0 58 717 (Date_Vipis=20.04.2024)", "2 0 207 717 ", "2 6 0 1234 дубль"}));
}

TEST_F(Mek, SanctionFieldsSetTheFileFlag) {
    src({"GUID1", "g1"});
    ASSERT_TRUE(PCREATEMEK(r));
    r.CFLD_SANK = "SANK2";
    r.CFLD_S_TIP = "S_TIP2";
    for (const char* f : {"", "SANK", "TARIF"}) {
        FMEK(r, {e(1, "", f)});
        EXPECT_FALSE(r.LERRDELETED) << f;
    }
    for (const char* f : {"DELETED", "SANK2", "S_TIP2"}) {
        r.LERRDELETED = false;
        FMEK(r, {e(1, "", f)});
        EXPECT_TRUE(r.LERRDELETED) << f;
    }
}

TEST_F(Mek, PolicyText) {
    struct Case {
        std::string vpolic, series, number, want;
    } cases[] = {
        {"3", "", "7456789012345678", "НП '7456789012345678'"},
        {"1", "АБ", "123456", "СП 'АБ 123456'"},
        {"0", "", "42", "БП '42'"},
        {"4", "", "9", "б/ДПФС '9'"},
        {"7", "", "9", " '9'"},
    };
    for (const auto& c : cases) {
        src({"VPOLIC;SPOLIC;NUMBER", c.vpolic + ";" + c.series + ";" + c.number});
        EXPECT_EQ(text::to_utf8(FSNPOLIC()), c.want) << c.vpolic;
    }
}

// A record's head is made only when a protocol asks for it, from the fields as they stood when the head was
// due; a wrong sex is an error at once.
TEST_F(Mek, HeadOfTheFieldsAsTheyStoodWhenDue) {
    struct Case {
        std::string sex, want;
        int errors;
    } cases[] = {
        {"1", "муж", 0},
        {"5", "пол (SEX='5')", 1},
    };
    for (const auto& c : cases) {
        dbf::Area* a = src({"GUID1;VPOLIC;NUMBER;FAMILY;NAME;FATHER;DATE;SEX",
                            "g1;3;7456789012345678;Ли;Ан;Бо;01.02.1960;" + c.sex});
        RecordState& s = r.record;
        s = RecordState{};
        s.recno = 1;
        protocol_head(r, s);
        EXPECT_EQ(s.AERR.size(), static_cast<std::size_t>(c.errors)) << c.sex;
        EXPECT_TRUE(s.head.empty());
        ASSERT_TRUE(a->put("FAMILY", Value(text::to_cp866("Ким"))));
        ASSERT_TRUE(a->put("NUMBER", Value(text::to_cp866("1"))));
        EXPECT_EQ(text::to_utf8(record_head(s)), "#     1 g1" + std::string(31, ' ') +
                                                     "НП '7456789012345678', Ли Ан Бо, д/р 01.02.1960, " + c.want)
            << c.sex;
    }
}

TEST_F(Mek, ProtocolNoticesComeOnceBeforeTheFirstEntry) {
    protocols();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(write_protocol(r, i, "#     1 a" + r.CREDSTR + "x"));
        ASSERT_TRUE(write_protocol(r, i, "#     2 b"));
        EXPECT_TRUE(r.protocols[static_cast<std::size_t>(i)].written);
    }
    const std::string entries = "#     1 a" + kCr + "x\r\n#     2 b\r\n";
    EXPECT_EQ(protocol(0), entries);
    EXPECT_EQ(protocol(1), "Прием возможен! Но данные требуют дополнит.проверки периода лечения, и(или) даты "
                           "рождения, и(или) паспортных данных!\r\n" + entries);
    EXPECT_EQ(protocol(2), "Это не ошибки, а служебная информация! Корректировка полей не влияет на прием файла.\r\n" +
                               entries);
    // Warning and correction lines taken from a record cannot start a line of their own.
    add_warning(r, "Фамилия\r\nПетров"_cp);
    add_edit(r, "Корректировка поля X ('a\n' -> 'b')"_cp);
    EXPECT_EQ(text::to_utf8(r.record.CERRVARNING), kCr + "Фамилия  Петров");
    EXPECT_EQ(text::to_utf8(r.record.CERREDIT), kCr + "Корректировка поля X ('a ' -> 'b')");
}

}  // namespace
}  // namespace tarvel::intake
