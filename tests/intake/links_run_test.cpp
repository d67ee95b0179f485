// The real tarvel in automatic mode on small statement files whose records refer to one another: an обращение
// with its visits (one chained correctly, one whose follow-up came on another day than appointed), resubmitted
// records, a referral and licence of the receiving МО, and referrals to a consultative-diagnostic centre; the
// МЭК rows and the protocol lines they leave.
#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "statement_fixture.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using Fields = std::map<std::string, std::string>;

// A polyclinic record of МО 1 in May 2024 with fields replaced.
Fields visit(const std::string& guid1, Fields over = {}) {
    Fields f = {{"COD_LPU", "1"}, {"PLACE", "1"}, {"PURPOSE", "Л "}, {"USL_OK", "3"}, {"GUID1", guid1},
                {"NUMBER", testing::petrov_policy(8)}, {"VPOLIC", "3"}, {"FAMILY", "Петров"}, {"NAME", "Сергей"},
                {"FATHER", "Иванович"}, {"SEX", "1"}, {"DATE", "12.03.1968"}, {"COD_SMO", "5"}, {"COD_SPEC", "1001"},
                {"DATE_BEG", "02.05.2024"}, {"DATE_END", "02.05.2024"}, {"DATE_POST", "02.05.2024"},
                {"DATE_VIPIS", "02.05.2024"}, {"COD_MKB", "J06.9"}, {"ISHOD", "304"}, {"RSLT", "1"},
                {"TARIF", "548.90"}, {"IDDOCT", "s12345678964"}, {"NHISTORY", "1/24"}, {"OBR_VIS", "0"}, {"IDSP", "25"}, {"VIDPOM", "13"},
                {"FOR_POM", "3"}, {"P_CEL", "1.0"}, {"C_ZAB", "1"}};
    for (auto& [k, v] : over) f[k] = v;
    if (f["OBR_VIS"] == "1" && !over.count("P_CEL")) f["P_CEL"] = "3.0";  // an обращение
    if (f["OBR_VIS"] == "2" && !over.count("RSLT")) f["RSLT"] = f["ISHOD"] = "0";  // a visit of an обращение has no result
    return f;
}

std::string guid(int n) { return "A1F0C2D4E5B60718293A4B5C6D7E8F" + std::to_string(10 + n); }

class LinksRun : public test::InstalledRun {
protected:
    void SetUp() override {
        install(true);
        // The tariff of an обращение of the therapist.
        dbf::Workspace ws;
        dbf::Area* tar = book(ws, "TAR", 3);
        ASSERT_NE(tar, nullptr);
        ASSERT_TRUE(tar->append());
        EXPECT_TRUE(tar->put("COD_SPEC", Value(1001)));
        EXPECT_TRUE(tar->put("PLACE", Value(1)));
        EXPECT_TRUE(tar->put("PURPOSE", Value(text::to_cp866("Л "))));
        EXPECT_TRUE(tar->put("OBR_VIS", Value(1)));
        EXPECT_TRUE(tar->put("DATE_TAR", Value(Date::ymd(2024, 1, 1))));
        EXPECT_TRUE(tar->put("TARIF", Value(Num::val("548.90"))));
        EXPECT_TRUE(tar->commit());
        ws.close_all();
    }

    void statement(const std::string& name, const std::vector<Fields>& rows) {
        std::map<std::string, bool> names;
        for (auto& r : rows)
            for (auto& [k, v] : r) names[k] = true;
        std::string head;
        for (auto& [k, v] : names) head += (head.empty() ? "" : ";") + k;
        std::vector<std::string> lines = {head};
        for (auto r : rows) {
            std::string line;
            bool first = true;
            for (auto& [k, v] : names) line += (first ? "" : ";") + r[k], first = false;
            lines.push_back(line);
        }
        testing::write_statement((prg / "IMPORT" / (name + ".DBF")).string(), "NATIV14", lines);
    }
    std::string report(const std::string& name) const { return text::to_utf8(slurp(prg / "REPORT" / name)); }
    // The МЭК rows as "N_REC MEK_ID NPP_ERR COMMENT".
    std::vector<std::string> mek_rows() {
        return mek_table({"N_REC", "NPP_ERR", "COMMENT"});
    }
};

// Two обращения of three visits each: the first chained as appointed and accepted with its visits; in the
// second the last visit came a day after the appointed date, which rejects its summary record.
TEST_F(LinksRun, AppealWithItsFollowUpVisits) {
    std::vector<Fields> rows;
    for (int k = 0; k < 2; ++k) {
        const int b = k * 4 + 1;
        const std::string last = k == 0 ? "20.05.2024" : "21.05.2024";
        const Fields common = {{"GUID2", guid(b)}, {"DATE_VIPIS", last}};
        auto with = [&](Fields f) {
            for (auto& [key, v] : common) f.try_emplace(key, v);
            return f;
        };
        rows.push_back(visit(guid(b), with({{"OBR_VIS", "1"}, {"DATE_END", last}})));
        // The visits state no tariff: the обращение is paid on its summary record.
        rows.push_back(visit(guid(b + 1), with({{"OBR_VIS", "2"}, {"TARIF", "0"}, {"VISIT_NXT", "10.05.2024"}})));
        rows.push_back(visit(guid(b + 2), with({{"OBR_VIS", "2"}, {"TARIF", "0"}, {"DATE_BEG", "10.05.2024"}, {"DATE_END", "10.05.2024"},
                                                 {"VISIT_NXT", "20.05.2024"}})));
        rows.push_back(visit(guid(b + 3), with({{"OBR_VIS", "2"}, {"TARIF", "0"}, {"DATE_BEG", last}, {"DATE_END", last}})));
    }
    statement("N0012405", rows);
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}), 1);
    const std::string L = "на записи  3-го посещения # 8 " + guid(8), P = "на записи  2-го посещения # 7 " + guid(7);
    EXPECT_EQ(mek_rows(), std::vector<std::string>{"5 1988 (" + L + " дата пос.=21.05.2024, " + P +
                                                   " VISIT_NXT=20.05.2024)"});
    const std::string protocol = report("n0011.txt");
    EXPECT_NE(protocol.find("Дата посещения не совпадает с назначенной на предыдущем посещении (" + L), std::string::npos)
        << protocol;
    const std::string st = report("N001.TXT");
    EXPECT_NE(st.find("отбраковано      1\r\n"), std::string::npos) << st;
}

// Resubmitted records: a correction of March passes; a record of May itself flagged resubmitted, and a
// correction of March that replaces nothing (its insurer code begins with "0") do not.
TEST_F(LinksRun, ResubmittedRecords) {
    const Fields march = {{"DATE_BEG", "03.03.2024"}, {"DATE_END", "03.03.2024"}, {"DATE_POST", "03.03.2024"},
                          {"DATE_VIPIS", "03.03.2024"}, {"PR_NOV", "1"}, {"DEL_PREV", "5"}};
    Fields bad_march = march;
    bad_march["COD_SMO"] = "05";
    statement("N0012405", {visit(guid(1), march), visit(guid(2), {{"PR_NOV", "1"}, {"DEL_PREV", "5"}}),
                           visit(guid(3), bad_march)});
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}), 1);
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{
                              "2 1884 (Pr_Nov=1)",
                              "3 261 (Cod_Smo='05')",
                              "3 1696 (Pr_Nov=1, Date_End=03.03.2024, Cod_Smo=05, Deleted=0)",
                              "3 1699 (Del_Prev=5, Pr_Nov=1, Cod_Smo=05, Deleted=0)",
                          }));
}

// The МО's referral and licence books of the demo: a planned day stay referred by an МО of the register
// passes; one referred by an unknown code, and a cardiologist's visit before the licence of the 10th, do not.
TEST_F(LinksRun, ReferralsAndLicences) {
    statement("N0012405", {visit(guid(1)),
                           visit(guid(2), {{"COD_SPEC", "1004"}, {"TARIF", "740.55"}}),
                           visit(guid(3), {{"COD_SPEC", "1004"}, {"TARIF", "740.55"}, {"DATE_BEG", "13.05.2024"},
                                           {"DATE_END", "13.05.2024"}, {"DATE_POST", "13.05.2024"},
                                           {"DATE_VIPIS", "13.05.2024"}}),
                           visit(guid(4), {{"NPR_MO", "749999"}, {"NPR_DATE", "01.05.2024"}})});
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}), 1);
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{"2 1778 ", "4 1915 (Npr_MO='749999')"}));
    // The licence copy was made in the run's own temporary folder, never beside the shared books.
    EXPECT_TRUE(fs::exists(prg / "REPORT" / "TLIC.DBF"));
    EXPECT_FALSE(fs::exists(prg / "DAT" / "TLIC.DBF"));
    const std::string st = report("N001.TXT");
    EXPECT_NE(st.find("ВНИМАНИЕ! Есть тарифы (спец./профили коек), которые не разрешены для оплаты МП в соответствии с "
                      "ТС и(или) лицензией по справочнику LICENZ.DBF:\r\n- Кардиология(взр) (код 1004), Май, 2024\r\n"),
              std::string::npos)
        << st;
}

// A consultative-diagnostic centre of МО 1 on the list of centres: a visit referred by the fund-holder МО 2
// for a patient attached to МО 3 is rejected, one attached to МО 2 passes, and one the centre referred to
// itself for its own attached patient is rejected; an МО off the list has all its centre visits rejected.
TEST_F(LinksRun, ConsultativeCentreReferrals) {
    {
        dbf::Workspace ws;
        dbf::Area* doc = book(ws, "DOC", 1);
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(doc->append());
        EXPECT_TRUE(doc->put("NPP", Value(1010)));
        EXPECT_TRUE(doc->put("NAME", Value(text::to_cp866("Консультация КДЦ"))));
        EXPECT_TRUE(doc->put("FUNICUM", Value(1)));
        EXPECT_TRUE(doc->put("COD_PROFIL", Value(97)));
        EXPECT_TRUE(doc->put("PRMP2", Value(97)));
        EXPECT_TRUE(doc->put("SEX", Value(2)));
        EXPECT_TRUE(doc->put("PARAM_EX", Value("{KDC=1}")));
        EXPECT_TRUE(doc->commit());
        dbf::Area* tar = book(ws, "TAR", 3);
        ASSERT_NE(tar, nullptr);
        ASSERT_TRUE(tar->append());
        EXPECT_TRUE(tar->put("COD_SPEC", Value(1010)));
        EXPECT_TRUE(tar->put("PLACE", Value(1)));
        EXPECT_TRUE(tar->put("PURPOSE", Value(text::to_cp866("Л "))));
        EXPECT_TRUE(tar->put("DATE_TAR", Value(Date::ymd(2024, 1, 1))));
        EXPECT_TRUE(tar->put("TARIF", Value(Num::val("548.90"))));
        EXPECT_TRUE(tar->commit());
        dbf::Area* lic = book(ws, "LICENZ", 1);
        ASSERT_NE(lic, nullptr);
        ASSERT_TRUE(lic->append());
        EXPECT_TRUE(lic->put("NPPLPU", Value(1)));
        EXPECT_TRUE(lic->put("NPPDOCTOR", Value(1010)));
        EXPECT_TRUE(lic->put("DTBEGIN", Value(Date::ymd(2022, 1, 1))));
        EXPECT_TRUE(lic->commit());
        ws.close_all();
    }
    auto centre = [](int n, const std::string& npr_mo, const std::string& attach) {
        return visit(guid(n), {{"COD_SPEC", "1010"}, {"NPR_MO", npr_mo}, {"NPR_DATE", "01.05.2024"},
                               {"ATTACH_VIS", attach}, {"SG", "0"}});
    };
    const std::vector<Fields> rows = {centre(1, "740002", "3"), centre(2, "740002", "2"), centre(3, "740001", "1")};
    statement("N0012405", rows);
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}), 1);
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{"1 486 ", "1 1636 (Lpu_From=   2, Attach_Vis=   3)", "2 486 ",
                                                    "3 486 "}));
    {
        dbf::Workspace ws;
        dbf::Area* from = book(ws, "LPUFROM", 2);
        ASSERT_NE(from, nullptr);
        ASSERT_TRUE(from->append());
        EXPECT_TRUE(from->put("TYP", Value(2)));
        EXPECT_TRUE(from->put("COD_LPU", Value(1)));
        EXPECT_TRUE(from->put("DATE_BEG", Value(Date::ymd(2022, 1, 1))));
        EXPECT_TRUE(from->commit());
        ws.close_all();
    }
    statement("N0012405", rows);
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}), 1);
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{"1 1636 (Lpu_From=   2, Attach_Vis=   3)", "3 491 "}));
    const std::string entry = report("n0011.txt");
    EXPECT_NE(entry.find("\r\n        Направление в КДЦ выдано не МО прикрепления пациента (Lpu_From=   2, Attach_Vis=   3)\r\n"),
              std::string::npos)
        << entry;
}

}  // namespace
}  // namespace tarvel::intake
