// The real tarvel in automatic mode on stationary statements: the beds of a patient's stay chained into a
// hospitalisation and its cases, with the numbers, the paid bed and the money written on the records.
#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "statement_run.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using testing::Fields;

class StaysRun : public testing::StatementRun {
protected:
    // The fields of each record of a received statement's working copy, where the reception left it (the
    // export folder once accepted, else beside the file under the program's own name): sums
    // with two decimals, other numbers whole.
    std::vector<std::string> cases(const std::string& name, const std::vector<const char*>& fields) {
        std::vector<std::string> out;
        fs::path file = prg / "EXPORT" / (name + ".DBF");
        if (!fs::exists(file)) file = prg / "IMPORT" / (name + ".wip");
        dbf::Workspace ws;
        dbf::Area* a = ws.use(file.string(), "W", dbf::kReadOnly);
        if (!a) return out;
        for (bool more = a->top(); more; more = a->skip()) {
            std::string row;
            for (const char* f : fields) {
                const Value v = a->field(f);
                row += (row.empty() ? "" : " ") +
                       (v.is_number() ? v.num().to_text(std::string(f).starts_with("SUM") ? 2 : 0) : text::alltrim(v.text()));
            }
            out.push_back(row);
        }
        ws.close_all();
        return out;
    }

    // Two beds of one patient, a transfer from surgery to therapy with one diagnosis, the case named by the
    // discharge bed `discharge_guid`; and a bed of another patient.
    std::vector<Fields> transfer(const std::string& discharge_guid) {
        const std::string policy = testing::petrov_policy(1);
        return {testing::bed_fields({{"NUMBER", policy},         {"COD_SPEC", "2002"},
                                     {"PODR", "102"},            {"GUID2", discharge_guid},
                                     {"VB_P", "1"},              {"DATE_BEG", "01.05.2024"},
                                     {"DATE_END", "05.05.2024"}, {"DATE_POST", "01.05.2024"},
                                     {"DATE_VIPIS", "09.05.2024"}, {"ISHOD", "0"},
                                     {"RSLT", "0"},              {"TARIF", ""},
                                     {"MEDUS_ID", ""}}),
                testing::bed_fields({{"NUMBER", policy},         {"GUID1", discharge_guid},
                                     {"DATE_BEG", "05.05.2024"}, {"P_PER", "4"},
                                     {"GUID2", discharge_guid},  {"VB_P", "1"},
                                     {"DATE_END", "09.05.2024"}, {"DATE_POST", "01.05.2024"},
                                     {"DATE_VIPIS", "09.05.2024"}, {"MEDUS_ID", ""}}),
                testing::bed_fields({{"GUID1", "A1F0C2D4E5B60718293A4B5C6D7E8F13"}, {"VB_P", "0"},
                                     {"DATE_BEG", "02.05.2024"}, {"DATE_END", "09.05.2024"},
                                     {"DATE_POST", "02.05.2024"}, {"DATE_VIPIS", "09.05.2024"},
                                     {"MEDUS_ID", ""}})};
    }

    // A reanimation bed of the reanimation КСГ, the therapy bed that discharges the patient with the same
    // diagnosis, and two sessions of dialysis given on the therapy bed.
    std::vector<Fields> reanimation_stay() {
        const std::string guid2 = "A1F0C2D4E5B60718293A4B5C6D7E8F12";
        auto with = [&](Fields f) {
            const Fields common = {{"NUMBER", testing::petrov_policy(1)}, {"GUID2", guid2}, {"VB_P", "1"},
                                   {"DATE_POST", "01.05.2024"}, {"DATE_VIPIS", "09.05.2024"}, {"MEDUS_ID", ""},
                                   {"GUID3", ""}, {"BED_DAY", "0"}, {"BED_REAN", "0"}, {"CRIT_EX", ""}};
            for (auto& [k, v] : common) f.emplace(k, v);
            return testing::bed_fields(f);
        };
        return {with({{"PLACE", "14"}, {"COD_SPEC", "2010"}, {"PODR", "104"}, {"DATE_BEG", "01.05.2024"},
                      {"DATE_END", "03.05.2024"}, {"ISHOD", "0"}, {"RSLT", "0"}, {"KPG", "36"}, {"KSG", "330"},
                      {"KZ", "1.8"}, {"CRIT_EX", "it1"}, {"BED_REAN", "2"}}),
                with({{"DATE_BEG", "03.05.2024"}, {"DATE_END", "09.05.2024"}, {"P_PER", "4"}}),
                with({{"COD_SPEC", "2020"}, {"DATE_BEG", "04.05.2024"}, {"DATE_END", "06.05.2024"}, {"ISHOD", "0"},
                      {"RSLT", "0"}, {"TARIF", "5000.00"}, {"BED_DAY", "2"}, {"GUID3", guid2},
                      {"MEDUS_ID", "A18.05.002"}, {"COD_MKB", "N18.5"}, {"P_PER", "0"}, {"IDSP", "28"}, {"KPG", "0"},
                      {"KSG", "0"}, {"KZ", "0"}, {"KOEF_UP", "0"}, {"KOEF_U", "0"}, {"KOEFD", "0"}, {"K_ZP", "0"}})};
    }
};

TEST_F(StaysRun, TransferIsOneHospitalisationPaidOnItsDischargeBed) {
    const auto f = transfer("A1F0C2D4E5B60718293A4B5C6D7E8F12");
    EXPECT_EQ(receive("S0012405", f[0], f[1], f[2]), 0);
    EXPECT_EQ(mek_rows(), std::vector<std::string>{}) << report("s0011.txt");
    // The discharge bed pays for the case; both beds carry the case's sum.
    EXPECT_EQ(cases("S0012405", {"ID_GOSPIT", "ID_SLUCH", "KSG_OPLAT", "KSG_SLUCH", "SUMV", "SUMZAK"}),
              (std::vector<std::string>{"1 1 0 185 0.00 30010.00", "1 1 2 185 30010.00 30010.00",
                                        "2 1 2 185 30010.00 30010.00"}));
}

// The installation's exception list names the case: its beds are not searched for extra-payment beds, and
// the corrections protocol says so. A bed stating another base rate than the book's is refused.
TEST_F(StaysRun, ExceptedCaseAndAWrongBaseRate) {
    const std::string excepted = "5C3E1A207B4D4F6E9A812D6B0C4E8F17";
    auto f = transfer(excepted);
    f[2]["TARIF"] = "26500.00";
    EXPECT_EQ(receive("S0012405", f[0], f[1], f[2]), 1);
    EXPECT_EQ(mek_rows(), std::vector<std::string>{"3 0 54 1823|(Tarif=26500.00, д.б. 30010.00)"});
    const std::string edits = report("s0013.txt");
    EXPECT_NE(edits.find("#     1 A1F0C2D4E5B60718293A4B5C6D7E8F11 "), std::string::npos) << edits;
    EXPECT_NE(edits.find("        Койки доп.оплаты не искались: случай GUID1=" + excepted +
                         " в списке исключений CASEEXC\r\n"),
              std::string::npos)
        << edits;
}


// An intermediate bed of the discharge bed's speciality and diagnosis that ends a day before the next bed
// begins, under another insurer: the walk to the discharge bed tells each.
TEST_F(StaysRun, IntermediateBedAgainstItsNextAndDischargeBeds) {
    auto f = transfer("A1F0C2D4E5B60718293A4B5C6D7E8F12");
    f[0]["COD_SPEC"] = "2001";
    f[0]["PODR"] = "101";
    f[0]["DATE_END"] = "04.05.2024";
    f[0]["COD_SMO"] = "3";
    EXPECT_EQ(receive("S0012405", f[0], f[1], f[2]), 1);
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{
                              "1 0 54 212|(на следующей койке дата начала лечения 05.05.2024)",
                              "1 0 54 612|",
                              "1 0 54 522|(поле COD_SMO, на переводной койке - '3', на выписной койке #2 "
                              "A1F0C2D4E5B60718293A4B5C6D7E8F12 - '5')",
                          }))
        << report("s0011.txt");
}

// A reanimation bed before the therapy bed that discharges the patient with the same diagnosis, and two
// sessions of dialysis given on the therapy bed: one hospitalisation of two cases. The reanimation bed is
// grouped by its intensive-care criterion to the reanimation КСГ and is a case of its own; the therapy bed's
// case, paid with the sessions' money, is downgraded for it.
TEST_F(StaysRun, ReanimationBedAndDialysisSessionsOfOneCase) {
    const auto f = reanimation_stay();
    EXPECT_EQ(receive("S0012405", f[0], f[1], f[2]), 0);
    EXPECT_EQ(mek_rows(), std::vector<std::string>{}) << report("s0011.txt");
    // 30010.00 x 1.8 for the reanimation bed, 30010.00 x 1 for the therapy bed; the sessions (2 x 5000.00)
    // are the therapy case's and are presented with its paid bed.
    EXPECT_EQ(cases("S0012405", {"ID_GOSPIT", "ID_SLUCH", "KSG_SLUCH", "KSG_OPLAT", "DETAIL", "SPEC1_V", "SUMMA",
                                 "SUMV", "SUMZAK", "SUMGOSP"}),
              (std::vector<std::string>{"1 1 330 1 0 0 54018.00 54018.00 54018.00 94028.00",
                                        "1 2 185 1 0 2001 30010.00 40010.00 40010.00 94028.00",
                                        "1 2 185 0 3 2001 10000.00 0.00 40010.00 94028.00"}));
}

// The reanimation bed checked against its stay: a КСГ that is no reanimation КСГ, and a diagnosis that no
// bed outside reanimation shares.
TEST_F(StaysRun, ReanimationBedAgainstItsStay) {
    struct Case {
        const char* what;
        Fields change;
        std::vector<std::string> mek;
    } table[] = {
        // Grouped with the therapy bed into one ordinary case, paid on the therapy bed: no tariff due.
        {"the pneumonia КСГ stated",
         {{"KPG", "23"}, {"KSG", "185"}, {"KZ", "1"}},
         {"1 0 54 1949|(Param_Ex(KSG)=<{NKD=10}>)",
          "1 0 54 629|: KSG=185, д.б. 330(st36.009) 'Интенсивная терапия в реанимационном отделении', мод.12",
          "1 0 54 1647|(Tarif=30010.00)"}},
        {"another diagnosis", {{"COD_MKB", "J18.1"}}, {"1 0 54 1950|"}},
    };
    for (const Case& c : table) {
        auto f = reanimation_stay();
        for (auto& [k, v] : c.change) f[0][k] = v;
        receive("S0012405", f[0], f[1], f[2]);
        EXPECT_EQ(mek_rows(), c.mek) << c.what << report("s0011.txt");
    }
}

// The controls that read the assembled stay: a bed linked to the bed of its main disease (the beds' numbers
// within the hospitalisation), and newborns' weights on beds of a stay without a mother's bed.
TEST_F(StaysRun, ControlsReadTheAssembledStay) {
    const std::string first = "A1F0C2D4E5B60718293A4B5C6D7E8F11", discharge = "A1F0C2D4E5B60718293A4B5C6D7E8F12";
    struct Case {
        const char* what;
        int bed;  // 0 the intermediate bed, 1 the discharge bed
        Fields change;
        std::vector<std::string> mek;
    } table[] = {
        {"the discharge bed linked to the bed before it", 1, {{"GUID3", first}}, {}},
        {"the intermediate bed linked to the discharge bed", 0, {{"GUID3", discharge}},
         {"1 0 54 796|(Guid3='" + discharge +
          "'): № койки \"основного\" заболевания - 2, № койки,которая на нее ссылается, - 1"}},
    };
    for (const Case& c : table) {
        auto f = transfer(discharge);
        for (auto& [k, v] : c.change)
            for (std::size_t i = 0; i < f.size(); ++i) f[i][k] = i == static_cast<std::size_t>(c.bed) ? v : "";
        receive("S0012405", f[0], f[1], f[2]);
        EXPECT_EQ(mek_rows(), c.mek) << c.what << report("s0011.txt");
    }
    auto f = transfer(discharge);
    f[0]["VNOV_M"] = f[1]["VNOV_M"] = "2000";
    f[2]["VNOV_M"] = "";
    receive("S0012405", f[0], f[1], f[2]);
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{"1 0 54 1619|(VNOV_M=2000)", "2 0 54 1619|(VNOV_M=2000)"}))
        << report("s0011.txt");
}

// A bed of a drug-therapy group whose share of the tariff depends on the drug mode: the group's map gives it
// by the bed's criterion, and the bed's regional block gives the criterion's mode; mode 1 is paid in full,
// mode 2 at the share for it.
TEST_F(StaysRun, ADrugTherapyBedIsPricedByTheModeOfItsCriterion) {
    auto drug_bed = [](const char* mode) {
        return testing::bed_fields({{"DATE_BEG", "02.05.2024"},
                                    {"DATE_END", "09.05.2024"}, {"DATE_POST", "02.05.2024"},
                                    {"DATE_VIPIS", "09.05.2024"}, {"MEDUS_ID", ""}, {"KPG", "19"}, {"KSG", "160"},
                                    {"CRIT_EX", "sh0003"}, {"DRUG_MODE", ""},
                                    {"NAT_ADD", std::string("<DRUG_MODE2><ITEM><CRIT>sh0003</CRIT><MODE>") + mode +
                                                    "</MODE></ITEM></DRUG_MODE2>"}});
    };
    Fields plain = drug_bed("1");
    plain["KPG"] = "23";
    plain["KSG"] = "185";
    plain["CRIT_EX"] = plain["NAT_ADD"] = "";
    EXPECT_EQ(receive("S0012405", drug_bed("1"), drug_bed("2"), plain), 0) << report("s0011.txt");
    EXPECT_EQ(mek_rows(), std::vector<std::string>{}) << report("s0011.txt");
    EXPECT_EQ(cases("S0012405", {"KSG", "SIZETAR_ID", "PR", "SUMV"}),
              (std::vector<std::string>{"160 1 100 30010.00", "160 3 80 24008.00", "185 1 100 30010.00"}));
}

}  // namespace
}  // namespace tarvel::intake
