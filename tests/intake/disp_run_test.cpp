// The real tarvel in automatic mode on a statement file of dispensary cases of types 1, 3, 4, 9 and 10: the cases
// judged as a whole give their МЭК rows of source 2 and their protocol entries, and a paid case its sums.
#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "statement_fixture.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;

const std::vector<std::string> kFields = {"COD_LPU", "PLACE", "PURPOSE", "USL_OK", "GUID1", "GUID2", "NUMBER",
                                          "VPOLIC", "FAMILY", "NAME", "FATHER", "SEX", "DATE", "COD_SMO",
                                          "COD_SPEC", "DATE_BEG", "DATE_END", "DATE_POST", "DATE_VIPIS",
                                          "VISIT_DATE", "COD_MKB", "ISHOD", "RSLT", "TARIF", "IDDOCT", "P_OTK",
                                          "NAZ", "DISP_ORG", "PR_D_N", "NHISTORY", "IDSP", "VIDPOM", "FOR_POM",
                                          "MR_USL_N", "NAT_ADD"};

std::string guid(int n) { return "D1F0C2D4E5B60718293A4B5C6D7E8F" + std::to_string(10 + n); }

bool spec_is(const char* spec, std::initializer_list<const char*> any) {
    for (const char* a : any)
        if (std::string(spec) == a) return true;
    return false;
}

// The result of a case's summary record: its health group I by the kind of the programme.
const char* summary_result(const char* spec) {
    return spec_is(spec, {"9003"}) ? "43" : spec_is(spec, {"9004"}) ? "32" : spec_is(spec, {"9010"}) ? "75" : "17";
}

// A record of a case: its number, the case's summary number, the speciality, the examination date, the
// tariff and the refusal; the patient is the case's.
std::string rec(int n, int summary, const char* spec, const char* date, const char* tarif, int p_otk,
                const char* patient, const char* birth, const char* begin, const char* end, const char* naz = "",
                const char* sex = "1", const char* nhistory = "1/24") {
    const bool woman = std::string(sex) == "0";
    std::map<std::string, std::string> f = {
        {"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "П "}, {"USL_OK", "3"}, {"GUID1", guid(n)},
        {"GUID2", guid(summary)}, {"NUMBER", testing::policy_for(birth, std::stoi(sex), std::stoi(patient))}, {"VPOLIC", "3"},
        {"FAMILY", woman ? "Петрова" : "Петров"}, {"NAME", woman ? "Анна" : "Сергей"},
        {"FATHER", woman ? "Ивановна" : "Иванович"}, {"SEX", sex}, {"DATE", birth},
        {"COD_SMO", "5"}, {"COD_SPEC", spec}, {"DATE_BEG", n == summary ? begin : date},
        {"DATE_END", n == summary ? end : date}, {"DATE_POST", begin}, {"DATE_VIPIS", end},
        {"VISIT_DATE", n == summary ? end : date}, {"COD_MKB", p_otk == 1 ? "" : "Z00.0"}, {"ISHOD", n == summary && p_otk == 0 ? "306" : "0"},
        {"RSLT", n == summary && p_otk == 0 ? summary_result(spec) : "0"}, {"TARIF", tarif}, {"IDDOCT", p_otk == 1 ? "" : "s12345678964"}, {"NHISTORY", nhistory},
        // МО 1 holds its patients' funds: paid by the head, planned; a study is no doctor's care, the
        // therapist's and the case's own care is first doctor's care
        {"IDSP", "25"}, {"FOR_POM", "3"},
        {"VIDPOM", spec_is(spec, {"2402", "2403", "2361"}) ? "0"
                   : spec_is(spec, {"2401"}) || (n == summary && !spec_is(spec, {"9010"})) ? "12"
                                                                                         : "13"},
        {"P_OTK", std::to_string(p_otk)}, {"NAZ", naz},
        {"DISP_ORG", n == summary && std::string(spec) == "9004" ? "1" : "0"},
        // the in-depth dispensarisation after COVID-19 gives its observation group on the case record
        {"NAT_ADD", n == summary && std::string(spec) == "9009" ? "<GROUP_COVID>1</GROUP_COVID>" : ""},
        // not under observation; refusals and studies carry no flag
        {"PR_D_N", p_otk == 1 || std::string(spec) == "2402" || std::string(spec) == "2403" ? "0" : "3"},
        // the doctor who gave the care, the same on every record of a case: a pediatrician for a child, a
        // therapist for an adult; none on a refusal
        {"MR_USL_N", p_otk == 1 ? "" : "<MR_USL_N><MR_N>1</MR_N><PRVS>" +
                                           std::string(std::stoi(std::string(birth).substr(6)) >= 2010 ? "49" : "76") +
                                           "</PRVS><CODE_MD>112-233-445 95</CODE_MD></MR_USL_N>"},
    };
    std::string line;
    for (const auto& k : kFields) line += (line.empty() ? "" : ";") + f[k];
    return line;
}

class DispRun : public test::InstalledRun {
protected:
    void SetUp() override { install(true); }

    std::vector<std::string> mek_rows() {
        return mek_table({"N_REC", "PRIZN", "MEK_ID", "NPP_ERR"});
    }
};

TEST_F(DispRun, CasesAreJudgedAndPaidCasesPriced) {
    std::string head;
    for (const auto& k : kFields) head += (head.empty() ? "" : ";") + k;
    const char* b1 = "04.05.2024";  // a Saturday
    std::vector<std::string> lines = {
        head,
        // 1-5: adult dispensarisation, the questionnaire on Saturday: paid by the summary with 1.05.
        rec(1, 1, "9001", "", "2100.00", 0, "01", "12.03.1984", b1, "06.05.2024"),
        rec(2, 1, "2346", b1, "0", 0, "01", "12.03.1984", b1, "06.05.2024"),
        rec(3, 1, "2401", "06.05.2024", "0", 0, "01", "12.03.1984", b1, "06.05.2024"),
        rec(4, 1, "2402", "06.05.2024", "0", 0, "01", "12.03.1984", b1, "06.05.2024"),
        rec(5, 1, "2403", "06.05.2024", "0", 0, "01", "12.03.1984", b1, "06.05.2024"),
        // 6-7: preventive examination with the therapist alone: a third of the volume presented.
        rec(6, 6, "9003", "", "1500.00", 0, "02", "12.03.1994", "07.05.2024", "07.05.2024"),
        rec(7, 6, "2401", "07.05.2024", "0", 0, "02", "12.03.1994", "07.05.2024", "07.05.2024"),
        // 8-10: in-depth dispensarisation with a tariff on a study.
        rec(8, 8, "9009", "", "1200.00", 0, "03", "12.03.1984", "08.05.2024", "08.05.2024"),
        rec(9, 8, "2401", "08.05.2024", "0", 0, "03", "12.03.1984", "08.05.2024", "08.05.2024"),
        rec(10, 8, "2403", "08.05.2024", "250.00", 0, "03", "12.03.1984", "08.05.2024", "08.05.2024"),
        // 11-13: minors' examination with a refused study: priced per examination.
        rec(11, 11, "9004", "", "0", 0, "04", "12.03.2023", "13.05.2024", "14.05.2024"),
        rec(12, 11, "2402", "13.05.2024", "0", 1, "04", "12.03.2023", "13.05.2024", "14.05.2024"),
        rec(13, 11, "2405", "14.05.2024", "500.00", 0, "04", "12.03.2023", "13.05.2024", "14.05.2024"),
        // 14-16: reproductive health, an appointment on the summary where none may stand.
        rec(14, 14, "9010", "", "1600.00", 0, "05", "12.03.1994", "15.05.2024", "16.05.2024", "N=1~R=1"),
        rec(15, 14, "2404", "15.05.2024", "0", 0, "05", "12.03.1994", "15.05.2024", "16.05.2024"),
        rec(16, 14, "2402", "16.05.2024", "0", 0, "05", "12.03.1994", "15.05.2024", "16.05.2024"),
        // 17: a refusal of the whole programme at 22, outside the periodicity, without the unpaid mark.
        rec(17, 17, "9001", "", "0", 1, "06", "12.03.2002", "20.05.2024", "20.05.2024"),
    };
    testing::write_statement((prg / "IMPORT" / "N0012405.DBF").string(), "NATIV14", lines);
    run({"A", "N0012405", "0", "0"});
    EXPECT_EQ(mek_rows(),
              (std::vector<std::string>{"14 0 54 1896", "17 0 54 1425", "17 2 54 1023", "6 2 54 444", "6 2 54 1441",
                                        "10 2 54 1707"}));
    const std::string protocol = text::to_utf8(slurp(prg / "REPORT" / "n0011.txt"));
    EXPECT_NE(protocol.find("Проверка данных по случаям диспансеризации или мед.осмотров"), std::string::npos)
        << protocol;
    const std::string statement = text::to_utf8(slurp(prg / "REPORT" / "N001.TXT"));
    EXPECT_NE(statement.find("ошибки по дисп,м/осм      3\r\n"), std::string::npos) << statement;
    EXPECT_NE(statement.find("ВНИМАНИЕ! Есть ошибки и(или) дубли по случаям диспансеризации и(или) мед.осмотрам\r\n"
                             "          см.N0011.TXT"),
              std::string::npos)
        << statement;
    EXPECT_NE(protocol.find("Подано менее 85% объема проф.мед.осмотра (подано  33.33% от объема "
                            "диспансеризации)"),
              std::string::npos)
        << protocol;

    // The statement lines: "speciality type: SUM_K SUMV2 DISP_OPLAT" of the lines with money.
    std::vector<std::string> money;
    dbf::Workspace ws;
    dbf::Area* l = ws.use((prg / "REPORT" / "LOADDAT.DBF").string(), "L", dbf::kReadOnly);
    ASSERT_NE(l, nullptr);
    for (bool more = l->top(); more; more = l->skip()) {
        const Num sum_k = l->field("SUM_K").num(), sumv2 = l->field("SUMV2").num();
        if (sum_k.is_zero() && sumv2.is_zero()) continue;
        money.push_back(std::to_string(l->field("NPPDOCTOR").num().to_int()) + " " +
                        std::to_string(l->field("DISP_TYP").num().to_int()) + ": " + sum_k.to_text(2) + " " +
                        sumv2.to_text(2) + " " + std::to_string(l->field("DISP_OPLAT").num().to_int()));
    }
    ws.close_all();
    EXPECT_EQ(money, (std::vector<std::string>{
                         "9001 1: 2205.00 0.00 1",     // the summary's tariff with the weekend 1.05
                         "2346 1: 0.00 1102.50 1",     // split over the two examinations with DETAIL 1
                         "2401 1: 0.00 1102.50 1",
                         "9009 9: 1200.00 0.00 0",     // rejected study: the case is not summed
                         "9004 4: 0.00 500.00 0",      // per examination: the summary carries the total
                         "2405 4: 500.00 500.00 0",
                         // the reproductive-health summary is rejected by the record loop: no money
                     }));
    EXPECT_NE(protocol.find("(Naz='N=1~R=1')"), std::string::npos) << protocol;
}

// One patient's dispensarisation and preventive examination, another's in-depth dispensarisation twice: both
// pairs are duplicates, each summary record with its МЭК row of the examination passes (source 3).
TEST_F(DispRun, RepeatedExaminationsOfOnePatientAreDuplicates) {
    std::string head;
    for (const auto& k : kFields) head += (head.empty() ? "" : ";") + k;
    const char* b1 = "04.05.2024";
    testing::write_statement(
        (prg / "IMPORT" / "N0012405.DBF").string(), "NATIV14",
        {head, rec(1, 1, "9001", "", "2100.00", 0, "01", "12.03.1984", b1, "06.05.2024"),
         rec(2, 1, "2346", b1, "0", 0, "01", "12.03.1984", b1, "06.05.2024"),
         rec(3, 1, "2401", "06.05.2024", "0", 0, "01", "12.03.1984", b1, "06.05.2024"),
         rec(4, 1, "2402", "06.05.2024", "0", 0, "01", "12.03.1984", b1, "06.05.2024"),
         rec(5, 1, "2403", "06.05.2024", "0", 0, "01", "12.03.1984", b1, "06.05.2024"),
         rec(6, 6, "9003", "", "1500.00", 0, "01", "12.03.1984", "07.05.2024", "07.05.2024"),
         rec(7, 6, "2401", "07.05.2024", "0", 0, "01", "12.03.1984", "07.05.2024", "07.05.2024"),
         rec(8, 8, "9009", "", "1200.00", 0, "03", "12.03.1984", "08.05.2024", "08.05.2024"),
         rec(9, 8, "2401", "08.05.2024", "0", 0, "03", "12.03.1984", "08.05.2024", "08.05.2024"),
         rec(10, 10, "9009", "", "1200.00", 0, "03", "12.03.1984", "15.05.2024", "15.05.2024"),
         rec(11, 10, "2401", "15.05.2024", "0", 0, "03", "12.03.1984", "15.05.2024", "15.05.2024")});
    run({"A", "N0012405", "0", "0"});
    std::vector<std::string> passes;
    for (const auto& row : mek_rows())
        if (row.substr(row.find(' '), 3) == " 3 ") passes.push_back(row);
    EXPECT_EQ(passes, (std::vector<std::string>{"1 3 222 1", "6 3 222 2", "8 3 222 3", "10 3 222 4"}));
    const std::string protocol = text::to_utf8(slurp(prg / "REPORT" / "n0011.txt"));
    EXPECT_NE(protocol.find("Дубли по случаям диспансеризации и мед.осмотров"), std::string::npos) << protocol;
}

// An examination whose fields differ from its summary's: each difference is told on the examination, with
// both values, and the case is not priced.
TEST_F(DispRun, AnExaminationDifferingFromItsSummaryIsTold) {
    std::string head;
    for (const auto& k : kFields) head += (head.empty() ? "" : ";") + k;
    const char* d = "07.05.2024";
    testing::write_statement((prg / "IMPORT" / "N0012405.DBF").string(), "NATIV14",
                             {head, rec(1, 1, "9003", "", "1500.00", 0, "02", "12.03.1994", d, d),
                              rec(2, 1, "2346", d, "0", 0, "02", "12.03.1994", d, d),
                              rec(3, 1, "2401", d, "0", 0, "02", "12.03.1994", d, d, "", "1", "2/24"),
                              rec(4, 1, "2402", d, "0", 0, "02", "12.03.1994", d, d)});
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}), 1);
    EXPECT_EQ(mek_rows(), std::vector<std::string>{"3 2 54 580"});
    const std::string protocol = text::to_utf8(slurp(prg / "REPORT" / "n0011.txt"));
    EXPECT_NE(protocol.find("(поле NHISTORY, на записи осмотра/исследования - '2/24', на итоговой записи #1 "
                            "D1F0C2D4E5B60718293A4B5C6D7E8F11 - '1/24')"),
              std::string::npos)
        << protocol;
}

// The programme book has no row for the patient (here: the examinations of the preventive examination are
// made men's only, the patient is a woman): the case is not rejected for "подано 0.00%", the fault of the
// books is told among the warnings, and the case is priced.
TEST_F(DispRun, AnEmptyProgrammeIsToldAsAFaultOfTheBooks) {
    {
        dbf::Workspace ws;
        dbf::Area* b = book(ws, "DISPSPC", 2);
        ASSERT_NE(b, nullptr);
        for (bool more = b->top(); more; more = b->skip())
            if (b->field("TYP").num() == Num(3) && b->field("DETAIL").num() != Num(0)) {
                ASSERT_TRUE(b->put("SEX", Value(Num(1))));
                ASSERT_TRUE(b->commit());
            }
        ws.close_all();
    }
    std::string head;
    for (const auto& k : kFields) head += (head.empty() ? "" : ";") + k;
    const char* d = "07.05.2024";
    testing::write_statement((prg / "IMPORT" / "N0012405.DBF").string(), "NATIV14",
                             {head, rec(1, 1, "9003", "", "1500.00", 0, "02", "12.03.1994", d, d, "", "0"),
                              rec(2, 1, "2401", d, "0", 0, "02", "12.03.1994", d, d, "", "0"),
                              rec(3, 1, "2346", d, "0", 0, "02", "12.03.1994", d, d, "", "0")});
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}), 0);
    EXPECT_TRUE(mek_rows().empty()) << text::to_utf8(slurp(prg / "REPORT" / "n0011.txt"));
    const std::string warnings = text::to_utf8(slurp(prg / "REPORT" / "n0012.txt"));
    EXPECT_NE(warnings.find("#     1 D1F0C2D4E5B60718293A4B5C6D7E8F11"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("Программа осмотров не найдена в справочнике DISPSPC (нет строк для типа, возраста или "
                            "пола): объем случая не проверен"),
              std::string::npos)
        << warnings;
}

}  // namespace
}  // namespace tarvel::intake
