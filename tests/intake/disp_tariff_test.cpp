// The tariff of a dispensary record: found by its speciality, place and purpose in the month, taken or
// refused by month, kind of record, refusal and examination done elsewhere.
#include <gtest/gtest.h>

#include "intake/controls/disp_pass.hpp"
#include "mek_fixture.hpp"
#include "platform/dbf/fields.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;
using testing::IntakeEnv;

// Calls PDISPTARIF on a one-row SRC table against a three-row TAR book and checks two results: the
// errors it adds, and whether it wrote the tariff's date to the record. SetUp builds the book with
// two orders before any case runs, and record() builds the row afresh for each case, since the
// control may write into it. The date passed in is derived from the case's month, which decides
// the book row that applies.
struct DispTariff : IntakeEnv {
    void SetUp() override {
        IntakeEnv::SetUp();
        // The 2022 row of 2401 stands under MUT_FD 2 and the later one under 0. In 202212 a type 1
        // record with MUT_FD 0 still reaches the tariff stage and gets 1783, while type 9 is
        // looked up under 0 and gets 247. 2402 has no row at all.
        dbf::Area* tar = table("TAR",
                               {{"COD_SPEC", 'N', 4, 0}, {"MUT_FD", 'N', 1, 0}, {"LONG_R", 'N', 1, 0},
                                {"TYPE_R", 'N', 1, 0}, {"CATEGORY", 'N', 1, 0}, {"PLACE", 'N', 2, 0},
                                {"PURPOSE", 'C', 2, 0}, {"OBR_VIS", 'N', 1, 0}, {"CNT_VIS", 'N', 2, 0},
                                {"DATE_TAR", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}, {"TARIF", 'N', 10, 2}},
                               "STR(COD_SPEC,4)+DTOS(DATE_TAR)",
                               {"COD_SPEC;MUT_FD;LONG_R;TYPE_R;CATEGORY;PLACE;PURPOSE;OBR_VIS;CNT_VIS;DATE_TAR;DATE_END;TARIF",
                                "2401;0;0;0;0;1;П ;0;0;01.01.2023;;600.00",
                                "2401;2;0;0;0;1;П ;0;0;01.01.2022;31.12.2022;550.00",
                                "9004;0;0;0;0;1;П ;0;0;01.01.2023;;1800.00"});
        // The parts have fixed widths, so the key compares as plain text: the 600.00 row gives
        // 2401, four zeros, " 1", "П ", 0, " 0" and 20230101. The date comes last, so rows alike
        // in everything else sort by their start.
        ASSERT_TRUE(tar->order_create((dir / "TAR2.NTX").string(),
                                      "STR(COD_SPEC,4)+STR(MUT_FD,1)+STR(LONG_R,1)+STR(TYPE_R,1)+STR(CATEGORY,1)+"
                                      "STR(PLACE,2)+PURPOSE+STR(OBR_VIS,1)+STR(CNT_VIS,2)+DTOS(DATE_TAR)"));
        // Creating an order makes it the only one: both are attached again in their order.
        tar->order_clear();
        // Orders are numbered as they are attached, so TAR1 must come first; swapping the two
        // lines would change which key an order number selects.
        ASSERT_TRUE(tar->order_add((dir / "TAR1.NTX").string()));
        ASSERT_TRUE(tar->order_add((dir / "TAR2.NTX").string()));
    }
    void record(const std::string& line) {
        // DATE_TAR and PR are declared but left out of the header, so they start blank and a
        // filled DATE_TAR proves the control wrote it. TARIF is ten wide, hence the padding in
        // "Tarif=    500.00".
        dbf::Area* a = table("SRC",
                             {{"COD_SPEC", 'N', 4, 0}, {"PLACE", 'N', 2, 0}, {"PURPOSE", 'C', 2, 0},
                              {"TARIF", 'N', 10, 2}, {"DETAIL", 'N', 1, 0}, {"P_OTK", 'N', 1, 0},
                              {"DISP_OUT", 'N', 1, 0}, {"MUT_FD", 'N', 1, 0}, {"DATE_TAR", 'D', 8, 0},
                              {"PR", 'N', 3, 0}},
                             "", {"COD_SPEC;PLACE;PURPOSE;TARIF;DETAIL;P_OTK;DISP_OUT;MUT_FD", line});
        ws().select("SRC");
        a->top();
    }
};

// Taking the tariff and reporting an error do not exclude each other: a different sum (128), a
// refusal (980) and an examination done elsewhere (2220) still get the date written, while a
// missing tariff and 1783 do not.
TEST_F(DispTariff, CheckedByMonthKindRefusalAndPlace) {
    // The text stops before the MUT_FD digit because that differs: the 128 case shows the record's
    // own 1, although its 600.00 stands in the book under 0.
    const std::string key = ", PLACE= 1, PURPOSE=П , CATEGORY=0, MUT_FD=";
    struct Case {
        const char* what;
        const char* record;  // COD_SPEC;PLACE;PURPOSE;TARIF;DETAIL;P_OTK;DISP_OUT;MUT_FD
        const char* month;
        long type;
        std::vector<std::pair<int, std::string>> want;
        bool taken = false;  // DATE_TAR and PR written
    } cases[] = {
        {"no row", "2402;1;П ;0;1;0;0;0", "202405", 1,
         {{247, "(COD_SPEC=2402" + key + "0, OBR_VIS=0, CNT_VIS=0)"}}},
        {"missing tariff", "2401;1;П ;0;1;0;0;0", "202405", 1, {{1640, "(д.б. 600.00) (итог)"}}},
        {"missing on a minors' summary", "9004;1;П ;0;0;0;0;0", "202405", 4, {{1097, "(д.б. 1800.00) (итог)"}}},
        {"missing on a minors' examination", "2401;1;П ;0;4;0;0;0", "202405", 4, {{1100, "(д.б. 600.00) (итог)"}}},
        {"missing on a refusal", "2401;1;П ;0;1;1;0;0", "202405", 1, {}},
        {"missing on one done elsewhere", "2401;1;П ;0;1;0;1;0", "202405", 1, {}},
        {"missing before 2023", "2401;1;П ;0;0;0;0;0", "202212", 1, {}},
        {"equal", "2401;1;П ;600;1;0;0;0", "202405", 1, {}, true},
        {"different", "2401;1;П ;500;1;0;0;1", "202405", 1,
         {{128, "(Tarif=    500.00, д.б. 600.00), (COD_SPEC=2401" + key + "1, OBR_VIS=0, CNT_VIS=0)"}}, true},
        {"on a refusal", "2401;1;П ;600;1;1;0;0", "202405", 1, {{980, "(Tarif=    600.00, P_Otk=1)"}}, true},
        {"on one done elsewhere", "2401;1;П ;600;1;0;1;0", "202405", 1, {{2220, "(Tarif=    600.00, Disp_Out=1)"}},
         true},
        {"stated before 2023", "2401;1;П ;550;0;0;0;0", "202212", 1, {{1783, "(Tarif=    550.00)"}}},
        {"in-depth before 2023 keys the fund-holding digit 0", "2401;1;П ;0;1;0;0;0", "202212", 9,
         {{247, "(COD_SPEC=2401" + key + "0, OBR_VIS=0, CNT_VIS=0)"}}},
    };
    for (const auto& c : cases) {
        record(c.record);
        std::vector<CaseError> errors;
        const YearMonth rule = YearMonth::parse(c.month);
        // The tenth keeps the date inside one book row: 10.12.2022 falls before the 2022 row ends
        // and before the 2023 row begins.
        const Date on = Date::ymd(rule.year(), rule.month(), 10);
        // The last argument is a suffix that appears in the missing-tariff messages, as in "(д.б.
        // 600.00) (итог)", but not in those of 247 or 128.
        PDISPTARIF(r, errors, on, c.type, rule, text::to_cp866(" (итог)"));
        std::vector<std::pair<int, std::string>> got;
        for (const auto& e : errors) got.emplace_back(e.code, text::to_utf8(e.comment));
        EXPECT_EQ(got, c.want) << c.what;
        // SRC is read by name, so the check does not depend on the area selected after the call,
        // and it also fails when a date was written where none is expected.
        EXPECT_EQ(!fld::date(ws().area("SRC"), "DATE_TAR").empty(), c.taken) << c.what;
    }
}

}  // namespace
}  // namespace tarvel::intake
