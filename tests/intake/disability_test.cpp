// The disability group and the referral to the disability assessment on one record: the {code, comment}
// entries in order, per kind of record and age.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/controls/disability.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using testing::IntakeEnv;

// Runs one control over a source table of a single row and returns the entries it left, so a case
// is a row of values and the list of entries expected, in order.
class Disability : public IntakeEnv {
protected:
    // The cases fill these members by position, so their order must stay in step with both tables
    // of cases below.
    struct Case {
        const char* what;
        int nvid;                 // 1 outpatient, 2 inpatient, 4 ambulance
        std::string row;          // PLACE;INV;MSE;OBR_VIS;CNT_VISIT;DATE;DATE_POST
        std::string purpose = "Л ";
        std::string tags;         // the specialty's tags
        std::vector<std::string> found;
    };
    std::vector<std::string> run(const Case& c, void (*control)(Reception&, RecordState&)) {
        auto fields = testing::template_fields("NATIV14");
        // The row has a CNT_VISIT cell, so the field is added to those of the template. Its width
        // of 3 shows in the padded "(Cnt_Visit=  0)".
        fields.push_back({"CNT_VISIT", 'N', 3, 0});
        table("SRC", fields, "", {"PLACE;INV;MSE;OBR_VIS;CNT_VISIT;DATE;DATE_POST", c.row});
        ws().area("SRC")->top();
        period("202405", c.nvid);
        // A fresh state drops the entries of the previous case. It must come before the purpose
        // and the tags, which it would otherwise wipe out.
        r.record = RecordState{};
        r.record.tariff_purpose = text::to_cp866(c.purpose);
        r.record.CPARAM_EX = c.tags;
        control(r, r.record);
        std::vector<std::string> out;
        for (const auto& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + e.comment);
        return out;
    }
};

// Age is counted on DATE_POST: a child born 02.05.2006 may have group 4 on 01.05.2024, at 17, and
// gets 1534 a day later, on the 18th birthday. A preventive visit, an emergency specialty and an
// ambulance record each refuse a group that is valid in itself, with the same 1009.
TEST_F(Disability, Group) {
    const Case cases[] = {
        {"none", 1, "1;0;0;0;0;01.01.1990;02.05.2024", "Л ", "", {}},
        {"adult with a group", 1, "1;2;0;0;0;01.01.1990;02.05.2024", "Л ", "", {}},
        {"out of range", 1, "1;7;0;0;0;01.01.1990;02.05.2024", "Л ", "", {"1008 (Inv=7)"}},
        {"disabled child of 17", 1, "2;4;0;0;0;02.05.2006;01.05.2024", "Л ", "", {}},
        {"disabled child on the 18th birthday", 1, "2;4;0;0;0;02.05.2006;02.05.2024", "Л ", "", {"1534 (Inv=4)"}},
        {"adult group of a child", 1, "1;3;0;0;0;01.01.2010;02.05.2024", "Л ", "", {"1535 (Inv=3)"}},
        {"preventive visit", 1, "1;2;0;0;0;01.01.1990;02.05.2024", "П ", "", {"1009 (Inv=2)"}},
        {"emergency specialty", 1, "1;2;0;0;0;01.01.1990;02.05.2024", "Л ", "{NEOTLOG=1}", {"1009 (Inv=2)"}},
        {"ambulance record", 4, "20;2;0;0;0;01.01.1990;02.05.2024", "Л ", "", {"1009 (Inv=2)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c, controls::PCHINV), c.found) << c.what;
}

// Entry 1056 needs a disability group together with a single visit, whether OBR_VIS is 0 or
// CNT_VISIT is 1: INV 2 passes with three visits, and INV 0 passes with one. The day stay and the
// inpatient file pass with no visits counted.
TEST_F(Disability, Referral) {
    const Case cases[] = {
        {"none", 1, "1;2;0;0;0;01.01.1990;02.05.2024", "Л ", "", {}},
        {"обращение of three visits", 1, "1;2;1;1;3;01.01.1990;02.05.2024", "Л ", "", {}},
        {"single visit with a group", 1, "1;2;1;0;0;01.01.1990;02.05.2024", "Л ", "",
         {"1056 (Inv=2) (Cnt_Visit=  0) (Mse=1)"}},
        {"обращение of one visit with a group", 1, "1;2;1;1;1;01.01.1990;02.05.2024", "Л ", "",
         {"1056 (Inv=2) (Cnt_Visit=  1) (Mse=1)"}},
        {"single visit without a group", 1, "1;0;1;0;0;01.01.1990;02.05.2024", "Л ", "", {}},
        {"value other than 1", 1, "1;0;2;1;3;01.01.1990;02.05.2024", "Л ", "", {"1055 (Mse=2)"}},
        {"day stay at a polyclinic", 1, "6;0;1;0;0;01.01.1990;02.05.2024", "Д ", "", {}},
        {"inpatient file", 2, "5;0;1;0;0;01.01.1990;02.05.2024", "К ", "", {}},
        {"preventive visit", 1, "1;0;1;0;0;01.01.1990;02.05.2024", "П ", "", {"1053 (Mse=1)"}},
        {"ambulance record", 4, "20;0;1;0;0;01.01.1990;02.05.2024", "Л ", "", {"1054 (Mse=1)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c, controls::PCHMSE), c.found) << c.what;
}

}  // namespace
}  // namespace tarvel::intake
