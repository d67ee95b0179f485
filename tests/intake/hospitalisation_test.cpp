// The stay history read from a small working copy: the beds of a stay key found in the stay order, the
// extra-payment search of the first record, and the numbers, cases and dialysis attributes written on every
// record of the hospitalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "intake/controls/hospitalisation.hpp"
#include "intake/controls/stay_checks.hpp"
#include "intake/reception/workcopy.hpp"
#include "platform/dbf/fields.hpp"
#include "mek_fixture.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

struct WorkingCopyStay : testing::IntakeEnv {
    void SetUp() override {
        IntakeEnv::SetUp();
        period("202405", 2);
        table("DOC",
              {{"NPP", 'N', 4, 0}, {"NAME", 'C', 60, 0}, {"TYPED", 'N', 1, 0}, {"COD_PROFIL", 'N', 3, 0},
               {"PARAM_EX", 'C', 60, 0}},
              "STR(NPP,4)",
              {"NPP;NAME;TYPED;COD_PROFIL;PARAM_EX", "2001;Терапия;0;97;", "2010;Реанимация;0;5;{REANIM=1}",
               "2020;Гемодиализ;0;56;{DETAIL=3}{DIAL=1}"});
        ksg({"1;23;185;185;st23.004;Пневмония;12;1.07;1;1;0;;01.01.2020",
             "1;36;300;300;st36.013;Лекарственная терапия;12;0.5;1;1;0;;01.01.2020"});
    }
    // The КСГ book with its two orders.
    void ksg(std::vector<std::string> rows) {
        rows.insert(rows.begin(), "USL_OK;KPG_ID;KSG_ID;KSG_NUM;KSG_NUM2;NAME;MODEL;KZ;KOEF_UP;KOEF_UP2;DZP;PARAM_EX;DATE_BEG");
        dbf::Area* k = table("KSG",
                             {{"USL_OK", 'N', 1, 0}, {"KPG_ID", 'N', 3, 0}, {"KSG_ID", 'N', 3, 0},
                              {"KSG_NUM", 'C', 6, 0}, {"KSG_NUM2", 'C', 10, 0}, {"NAME", 'C', 60, 0},
                              {"MODEL", 'N', 2, 0}, {"KZ", 'N', 8, 5}, {"KOEF_UP", 'N', 6, 3}, {"KOEF_UP2", 'N', 6, 3},
                              {"DZP", 'N', 6, 4}, {"PARAM_EX", 'C', 40, 0}, {"DATE_BEG", 'D', 8, 0},
                              {"DATE_END", 'D', 8, 0}},
                             "STR(USL_OK,1)+STR(KPG_ID,3)+STR(KSG_ID,3)+DTOS(DATE_BEG)", rows);
        ASSERT_TRUE(k->order_create((dir / "KSG2.NTX").string(), "STR(USL_OK,1)+STR(KSG_ID,3)+DTOS(DATE_BEG)"));
        k->order_clear();
        ASSERT_TRUE(k->order_add((dir / "KSG1.NTX").string()) && k->order_add((dir / "KSG2.NTX").string()));
    }
    // A drug-therapy bed inside the main bed of a stay, and two dialysis sessions on the main bed; the
    // reception's numbers and extra-payment beds start afresh.
    void stay() {
        auto fields = testing::template_fields("NATIV14");
        for (dbf::FieldInfo f : std::vector<dbf::FieldInfo>{
                 {"DETAIL", 'N', 1, 0}, {"DIAL", 'N', 1, 0}, {"SPEC1_T", 'N', 1, 0}, {"SPEC1_V", 'N', 4, 0},
                 {"SPEC1_FLD", 'C', 50, 0}, {"BED_STAT", 'N', 4, 0}, {"ID_GOSPIT", 'N', 6, 0},
                 {"ID_SLUCH", 'N', 3, 0}, {"KSG_SLUCH", 'N', 3, 0}, {"KPG_SLUCH", 'N', 3, 0},
                 {"KSG_OPLAT", 'N', 1, 0}, {"IDC", 'N', 3, 0}, {"DATE_RUL", 'D', 8, 0}})
            fields.push_back(f);
        const std::string same = "0;К ;7456130837000016;ПЕТРОВ;СЕРГЕЙ;ИВАНОВИЧ;12.03.1968;0 ;1/24;5;1;12;09.05.2024;01.05.2024;";
        table("SRC", fields, "",
              {"PR_NOV;PURPOSE;NUMBER;FAMILY;NAME;FATHER;DATE;NOVOR;NHISTORY;PLACE;USL_OK;MODEL_ID;DATE_VIPIS;"
               "DATE_POST;GUID1;GUID3;COD_SPEC;COD_MKB;KPG;KSG;DATE_BEG;DATE_END;ISHOD;RSLT;BED_STAT;BED_DAY",
               same + "G1;;2001;C50.1;36;300;03.05.2024;05.05.2024;0;0;2;0",
               same + "G2;;2001;C50.1;23;185;01.05.2024;09.05.2024;101;1;8;0",
               same + "G3;G2;2020;N18.5;0;0;04.05.2024;05.05.2024;0;0;0;2"});
        ASSERT_TRUE(PINDEXSRC());
        r.ABED_DOP = Value::array();
        r.NID_GOSPIT = 0;
    }
    // The record `recno` as the loop holds it when it comes to it.
    RecordState& at(std::uint32_t recno) {
        dbf::Area* s = ws().area("SRC");
        s->set_order(0);
        s->go(recno);
        r.record = {};
        r.record.recno = recno;
        r.record.DDATE_END = Date::ymd(2024, 5, 9);
        return r.record;
    }
    std::vector<std::string> written(std::initializer_list<const char*> names) {
        std::vector<std::string> out;
        dbf::Area* s = ws().area("SRC");
        for (std::uint32_t n = 1; n <= s->reccount(); ++n) {
            s->go(n);
            std::string row;
            for (const char* f : names) row += (row.empty() ? "" : " ") + std::to_string(fld::n(s, f));
            out.push_back(row);
        }
        return out;
    }
};

TEST_F(WorkingCopyStay, FirstRecordNumbersTheStayAndFormsItsCases) {
    struct Case {
        const char* what;
        bool excepted;
        bool ruled;  // the discharge bed has no DATE_VIPIS; the first record's DATE_RUL stands for it
        std::size_t extra_beds;
        std::vector<std::string> fields;  // ID_GOSPIT ID_SLUCH KSG_OPLAT KSG_SLUCH DETAIL SPEC1_V per record
    } cases[] = {
        {"the drug-therapy bed is paid apart and its main bed's case downgraded", false, false, 1,
         {"1 1 1 300 0 0", "1 2 1 185 0 2001", "1 2 0 185 3 2001"}},
        {"the rule date of the cases is the first record's DATE_RUL", false, true, 1,
         {"1 1 1 300 0 0", "1 2 1 185 0 2001", "1 2 0 185 3 2001"}},
        {"an excepted case is not searched: one case paid on its costlier bed", true, false, 0,
         {"1 1 0 185 0 0", "1 1 2 185 0 2001", "1 1 0 185 3 2001"}},
    };
    for (const Case& c : cases) {
        stay();
        table("CASEEXC", {{"GUID1", 'C', 32, 0}}, "GUID1", {"GUID1", c.excepted ? "G2" : "G9"});
        if (c.ruled) {
            dbf::Area* src = ws().area("SRC");
            src->go(1);
            ASSERT_TRUE(src->put("DATE_RUL", Value(Date::ymd(2024, 5, 9))) && src->commit());
            src->go(2);
            ASSERT_TRUE(src->put("DATE_VIPIS", Value(Date())) && src->commit());
        }
        const StayHistory h = FHISTORY(r, at(1), 1);
        EXPECT_EQ(r.ABED_DOP.len(), c.extra_beds) << c.what;
        EXPECT_EQ(written({"ID_GOSPIT", "ID_SLUCH", "KSG_OPLAT", "KSG_SLUCH", "DETAIL", "SPEC1_V"}), c.fields) << c.what;
        EXPECT_EQ(h.beds, 2) << c.what;
        EXPECT_EQ(r.record.NRECBEDFIRST, 1) << c.what;
        ASSERT_EQ(r.record.AUSLDIAL.len(), 1u) << c.what;
        EXPECT_EQ(r.record.AUSLDIAL.at(1).at(13).num(), Num(c.excepted ? 1 : 2)) << c.what;
        EXPECT_EQ(r.record.CERREDIT.empty(), !c.excepted) << c.what;
        r.record.discharge.recno = 2;
        EXPECT_EQ(FSLUCH_VIP(r.record), c.excepted ? 1 : 2) << c.what;
        // A later record of the hospitalisation finds it numbered and reads its cases from the records.
        const StayHistory later = FHISTORY(r, at(2), 1);
        EXPECT_EQ(r.NID_GOSPIT, 1) << c.what;
        EXPECT_EQ(later.ksg_beds.back().id_sluch, c.excepted ? 1 : 2) << c.what;
    }
}

// Two patients of one policy and medical history: the patient's names belong to the stay key (`NOVOR` "0"
// in its whole width), so the intermediate bed of the one finds no discharge bed in the other's stay.
TEST_F(WorkingCopyStay, PatientsOfOnePolicyAreTwoStays) {
    const std::string head = "0;К ;7456130837000016;";
    const std::string tail = ";12.03.1968;0 ;1/24;5;1;12;09.05.2024;01.05.2024;";
    auto fields = testing::template_fields("NATIV14");
    for (dbf::FieldInfo f : std::vector<dbf::FieldInfo>{
             {"DETAIL", 'N', 1, 0}, {"ID_GOSPIT", 'N', 6, 0}, {"ID_SLUCH", 'N', 3, 0}, {"KSG_OPLAT", 'N', 1, 0}})
        fields.push_back(f);
    table("SRC", fields, "",
          {"PR_NOV;PURPOSE;NUMBER;FAMILY;NAME;FATHER;DATE;NOVOR;NHISTORY;PLACE;USL_OK;MODEL_ID;DATE_VIPIS;"
           "DATE_POST;GUID1;COD_SPEC;COD_MKB;KPG;KSG;DATE_BEG;DATE_END;ISHOD;RSLT",
           head + "АБРАМОВ;ПЁТР;ИЛЬИЧ" + tail + "G1;2001;J18.9;23;185;01.05.2024;05.05.2024;0;0",
           head + "ПЕТРОВ;СЕРГЕЙ;ИВАНОВИЧ" + tail + "G2;2001;J18.9;23;185;01.05.2024;09.05.2024;101;1"});
    ASSERT_TRUE(PINDEXSRC());
    r.ABED_DOP = Value::array();
    FVIPISKA(r, at(1));
    EXPECT_TRUE(r.record.discharge.date_end.empty());
    EXPECT_TRUE(r.record.AERR.empty());
    EXPECT_EQ(FHISTORY(r, at(2), 1).beds, 1);
}

// The discharge bed is the stay's first record and forms its cases; the reanimation bed before it, a later
// record, checks the stay with the cases read back from the records: the reanimation bed is a case of its
// own and the discharge bed's case is downgraded, so both КСГ-5 beds are paid and the reanimation bed, the
// first of them in the stay, gets 1560.
TEST_F(WorkingCopyStay, LaterRecordChecksItsStayWithTheCasesOfItsFirstRecord) {
    ksg({"1;1;5;5;st01.005;Группа 5;12;1;1;1;0;{REAN2=1};01.01.2020"});
    auto fields = testing::template_fields("NATIV14");
    for (dbf::FieldInfo f : std::vector<dbf::FieldInfo>{
             {"DETAIL", 'N', 1, 0}, {"BED_STAT", 'N', 4, 0}, {"ID_GOSPIT", 'N', 6, 0}, {"ID_SLUCH", 'N', 3, 0},
             {"KSG_SLUCH", 'N', 3, 0}, {"KPG_SLUCH", 'N', 3, 0}, {"KSG_OPLAT", 'N', 1, 0}, {"IDC", 'N', 3, 0}})
        fields.push_back(f);
    const std::string same = "0;К ;7456130837000016;ПЕТРОВ;СЕРГЕЙ;ИВАНОВИЧ;12.03.1968;0 ;1/24;1;12;09.05.2024;01.05.2024;";
    table("SRC", fields, "",
          {"PR_NOV;PURPOSE;NUMBER;FAMILY;NAME;FATHER;DATE;NOVOR;NHISTORY;USL_OK;MODEL_ID;DATE_VIPIS;DATE_POST;"
           "PLACE;GUID1;COD_SPEC;COD_MKB;KPG;KSG;DATE_BEG;DATE_END;ISHOD;RSLT;BED_STAT;BED_REAN",
           same + "5;G2;2001;J18.9;1;5;03.05.2024;09.05.2024;101;1;6;0",
           same + "14;G1;2010;J18.9;1;5;01.05.2024;03.05.2024;0;0;2;2"});
    ASSERT_TRUE(PINDEXSRC());
    r.ABED_DOP = Value::array();
    r.NID_GOSPIT = 0;
    // The group kind of each КСГ bed, as the bed-link check of any record of the stay asks it.
    auto groups = [&] {
        std::vector<std::string> out;
        for (std::size_t i = 1; i <= r.record.AGRPBED.len(); ++i)
            out.push_back(std::to_string(r.record.AGRPBED.at(i).at(1).num().to_int()) + " " +
                          std::to_string(r.record.AGRPBED.at(i).at(2).num().to_int()));
        std::sort(out.begin(), out.end());
        return out;
    };
    PCHECKSTAC(r, at(1));
    EXPECT_TRUE(r.record.AERR.empty());
    EXPECT_EQ(groups(), (std::vector<std::string>{"1 0", "2 10"}));
    PCHECKSTAC(r, at(2));
    EXPECT_EQ(groups(), (std::vector<std::string>{"1 0", "2 10"}));
    ASSERT_EQ(r.record.AERR.size(), 1u);
    EXPECT_EQ(r.record.AERR[0].code, 1560);
    EXPECT_EQ(r.record.AERR[0].comment, text::to_cp866(": #     1 G2, Терапия (Cod_Spec=2001)"));
    const StayHistory h = FHISTORY(r, at(2), 1);
    std::vector<std::string> beds;
    for (const KsgBed& k : h.ksg_beds)
        beds.push_back(std::to_string(k.recno) + " " + std::to_string(k.id_sluch) + " " + std::to_string(k.ksg_oplat));
    EXPECT_EQ(beds, (std::vector<std::string>{"2 1 1", "1 2 1"}));
    EXPECT_EQ(FBED_SLUCH(h, 1), std::make_pair(2L, 2L));
    EXPECT_EQ(FBED_SLUCH(h, 2), std::make_pair(6L, 0L));
}


// A value as text, arrays in braces, for comparing what two runs of the controls left.
std::string shown(const Value& v) {
    if (!v.is_array()) return v.is_date() ? v.date().dtos() : v.display();
    std::string s = "{";
    for (std::size_t i = 1; i <= v.len(); ++i) s += (i > 1 ? "," : "") + shown(v.at(i));
    return s + "}";
}

// Twenty-four records of one stay key as the record loop walks them: beds of therapy and reanimation and
// dialysis sessions without an outcome, which the stay order puts first, and discharge beds, their record
// order unlike the stay order. Every record's
// walk to its discharge bed, its history and its checks come out the same whether the loop keeps the stay's
// beds or each record reads them afresh, also when a record's own controls change it on its turn (its
// diagnosis, or its outcome, which moves it in the stay order); and the loop reads a bed, looks up its КСГ and
// diagnosis at the records' rule dates and steps over it in the walks a few times, not once per record of its
// stay.
TEST_F(WorkingCopyStay, TheLoopReadsAStayOnceForAllItsRecords) {
    constexpr std::uint32_t kRecords = 24;
    auto run = [&](bool kept) {
        stay();
        auto fields = testing::template_fields("NATIV14");
        for (dbf::FieldInfo f : std::vector<dbf::FieldInfo>{
                 {"DETAIL", 'N', 1, 0}, {"DIAL", 'N', 1, 0}, {"SPEC1_T", 'N', 1, 0}, {"SPEC1_V", 'N', 4, 0},
                 {"SPEC1_FLD", 'C', 50, 0}, {"BED_STAT", 'N', 4, 0}, {"ID_GOSPIT", 'N', 6, 0},
                 {"ID_SLUCH", 'N', 3, 0}, {"KSG_SLUCH", 'N', 3, 0}, {"KPG_SLUCH", 'N', 3, 0},
                 {"KSG_OPLAT", 'N', 1, 0}, {"IDC", 'N', 3, 0}})
            fields.push_back(f);
        const std::string same = "0;К ;7456130837000016;ПЕТРОВ;СЕРГЕЙ;ИВАНОВИЧ;12.03.1968;0 ;1/24;1;12;01.05.2024;";
        std::vector<std::string> lines{
            "PR_NOV;PURPOSE;NUMBER;FAMILY;NAME;FATHER;DATE;NOVOR;NHISTORY;USL_OK;MODEL_ID;DATE_POST;DATE_VIPIS;"
            "PLACE;GUID1;GUID3;COD_SPEC;COD_MKB;KPG;KSG;DATE_BEG;DATE_END;ISHOD;RSLT;BED_STAT;BED_DAY"};
        for (std::uint32_t n = 1; n <= kRecords; ++n) {
            // Record n: kind n % 4 (0 therapy, 1 reanimation, 2 dialysis on the bed of record n - 1,
            // 3 discharge), days backwards in the record order.
            const int kind = static_cast<int>(n % 4), beg = 25 - static_cast<int>(n);
            const std::string day = (beg < 10 ? "0" : "") + std::to_string(beg) + ".05.2024;";
            const std::string end = (beg + 2 < 10 ? "0" : "") + std::to_string(beg + 2) + ".05.2024;";
            lines.push_back(same + "28.05.2024;" + (kind == 1 ? "14;" : "5;") + "G" + std::to_string(n) + ";" +
                            (kind == 2 ? "G" + std::to_string(n - 1) : std::string()) + ";" +
                            (kind == 1 ? "2010;J18.9;23;185;" : kind == 2 ? "2020;N18.5;0;0;" : "2001;J18.9;23;185;") +
                            day + end + (kind == 3 ? "101;1;" : "0;0;") + "2;" + (kind == 2 ? "1" : "0"));
        }
        table("SRC", fields, "", lines);
        EXPECT_TRUE(PINDEXSRC());
        r.ABED_DOP = Value::array();
        r.NID_GOSPIT = 0;
        r.bed_groups.clear();
        std::optional<StayReads> reads;
        if (kept) reads.emplace();
        const long before = stay_bed_reads(), histories = stay_histories(), rules = stay_rule_reads(),
                   steps = stay_walk_steps();
        std::vector<std::string> out;
        for (std::uint32_t n = 1; n <= kRecords; ++n) {
            RecordState& s = at(n);
            s.DDATE_END = Date::ymd(2024, 5, 28 + static_cast<int>(n % 3));
            FVIPISKA(r, s);
            PCHECKSTAC(r, s);
            std::string seen = std::to_string(n) + ": " + s.discharge.date_end.dtos() + " #" +
                               std::to_string(s.discharge.recno) + " first " + std::to_string(s.NRECBEDFIRST);
            for (const ErrEntry& e : s.AERR) seen += " " + std::to_string(e.code) + "|" + e.comment;
            out.push_back(seen + " " + shown(s.AHISTORY) + " " + shown(s.AUSLDIAL) + " " + shown(s.AGRPBED));
            // The record's own controls change it on its turn.
            dbf::Area* a = ws().area("SRC");
            a->go(n);
            if (n == 5) {
                EXPECT_TRUE(a->put("COD_MKB", Value("J18.1")) && a->commit());
            }
            if (n == 6) {
                EXPECT_TRUE(a->put("ISHOD", Value(Num(101))) && a->put("RSLT", Value(Num(1))) && a->commit());
            }
            // Its payment (and that of the bed it is dialysed on) as pricing leaves it.
            EXPECT_TRUE(a->put("KSG_OPLAT", Value(Num(static_cast<long>(n % 2)))) && a->put("BED_DAY", Value(Num(3))) &&
                        a->commit());
        }
        std::vector<std::string> fields_written = written({"ID_GOSPIT", "ID_SLUCH", "KSG_OPLAT", "KSG_SLUCH", "DETAIL",
                                                           "SPEC1_V", "IDC"});
        out.insert(out.end(), fields_written.begin(), fields_written.end());
        return std::make_tuple(out, stay_bed_reads() - before, stay_histories() - histories,
                               stay_rule_reads() - rules, stay_walk_steps() - steps);
    };
    const auto [afresh, read_afresh, made_afresh, rules_afresh, steps_afresh] = run(false);
    const auto [kept, read_kept, made_kept, rules_kept, steps_kept] = run(true);
    EXPECT_EQ(kept, afresh);
    EXPECT_EQ(made_afresh, static_cast<long>(kRecords));
    // Kept, a hospitalisation's history is assembled on its first record and again only where its beds
    // changed: not once per record.
    EXPECT_LT(made_kept, static_cast<long>(kRecords) / 2);
    // Afresh, every record reads its whole stay twice (the walk and the history).
    EXPECT_EQ(read_afresh, 2 * kRecords * kRecords);
    EXPECT_LE(read_kept, 8 * static_cast<long>(kRecords));
    // The records' rule dates differ: kept, a bed's КСГ and diagnosis are looked up again only where one
    // looked up for the hospitalisation reads otherwise at the new date; and the walks to a discharge bed
    // step over each bed once, not once per record before it.
    EXPECT_EQ(rules_afresh, 2 * static_cast<long>(kRecords * kRecords));
    EXPECT_LE(rules_kept, 8 * static_cast<long>(kRecords));
    EXPECT_GT(steps_afresh, 6 * static_cast<long>(kRecords));
    EXPECT_LE(steps_kept, 2 * static_cast<long>(kRecords));
}

}  // namespace
}  // namespace tarvel::intake
