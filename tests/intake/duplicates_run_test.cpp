// The real tarvel in automatic mode on statement files whose records repeat one another: two records with
// one case identifier, two overlapping beds of one patient. Both records of a finding are rejected with
// their МЭК rows, the finding stands in the rejected-records protocol, and a МЭК row that cannot be written
// stops the reception.
#include "statement_run.hpp"

#include "platform/value/date.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using testing::Fields;
using DuplicatesRun = testing::StatementRun;

TEST_F(DuplicatesRun, TwoRecordsWithOneIdentifierAreBothRejected) {
    const std::string guid = "A1F0C2D4E5B60718293A4B5C6D7E8F11";
    EXPECT_EQ(receive("N0012405", {}, {{"GUID1", guid}, {"FAMILY", "Ким"}}, {}), 1);
    const std::string l1 = "#     1 " + guid + "  " + guid +
                           " НП '" + testing::petrov_policy(1) + "', Петров Сергей Иванович, д/р 12.03.1968, период леч.случ. "
                           "02.05.2024-02.05.2024,  1, Л , 1001 Терапия , док. s12345678964             , МКБ J06.9     , "
                           "Ishod=304, Rslt=  1";
    const std::string l2 = "#     2 " + guid + "  " + guid +
                           " НП '" + testing::petrov_policy(2) + "', Ким Сергей Иванович   , д/р 12.03.1968, период леч.случ. "
                           "02.05.2024-02.05.2024,  1, Л , 1001 Терапия , док. s12345678964             , МКБ J06.9     , "
                           "Ishod=304, Rslt=  1";
    EXPECT_EQ(report("n0011.txt"), "\r\nДубли по Guid1 (заполненным)\r\n\r\n     1\r\n" + l1 + "\r\n" + l2 + "\r\n");
    EXPECT_EQ(mek_rows(), (std::vector<std::string>{"1 6 207 1|     1 Дубль Guid1 " + l1,
                                                     "2 6 207 1|     1 Дубль Guid1 " + l2}));
    const std::string st = report("N001.TXT");
    EXPECT_NE(st.find("      из них принято      1\r\n         отбраковано      2\r\n"), std::string::npos) << st;
    EXPECT_NE(st.find("      дубли по GUID1      1"), std::string::npos) << st;
    EXPECT_NE(st.find("ВНИМАНИЕ! Есть дубли по GUID1\r\n          см.N0011.TXT\r\n"), std::string::npos) << st;
}

TEST_F(DuplicatesRun, OverlappingBedsOfOnePatientAreBothRejected) {
    const Fields bed = testing::bed_fields();
    auto with = [&](Fields f, const char* beg, const char* end) {
        f["DATE_BEG"] = f["DATE_POST"] = beg;
        f["DATE_END"] = f["DATE_VIPIS"] = end;
        return f;
    };
    Fields two = with(bed, "09.05.2024", "15.05.2024");
    two["NUMBER"] = testing::petrov_policy(1);
    EXPECT_EQ(receive("S0012405", with(bed, "01.05.2024", "10.05.2024"), two, bed), 1);
    const std::string p = report("s0011.txt");
    EXPECT_EQ(p.substr(0, p.find("#")),
              "\r\nДубли и(или) пересечение по срокам лечения (по застрахованному населению)\r\n\r\n"
              "     1 Пересечение сроков лечения\r\n")
        << p;
    auto rows = mek_rows();
    ASSERT_EQ(rows.size(), 2u) << p;
    EXPECT_EQ(rows[0].substr(0, rows[0].find('|')), "1 1 226 1");
    EXPECT_EQ(rows[1].substr(0, rows[1].find('|')), "2 1 226 1");
    EXPECT_NE(p.find("#     1 A1F0C2D4E5B60718293A4B5C6D7E8F11  НП '" + testing::petrov_policy(1) + "', Петров Сергей Иванович, "
                     "д/р 12.03.1968, период лечения 01.05.2024-10.05.2024, КС,  2001 "),
              std::string::npos)
        << p;
}

// The МЭК row of a finding cannot be written: the reception stops and says so.
TEST_F(DuplicatesRun, UnwrittenFindingStopsTheReception) {
    EXPECT_EQ(receive("N0012405", {}, {{"GUID1", "A1F0C2D4E5B60718293A4B5C6D7E8F11"}}, {}, {"TARVEL_FAULT_FAIL=mek"}),
              1);
    EXPECT_FALSE(fs::exists(prg / "REPORT" / "OK"));
    const std::string log = report(Date::today().dtos() + ".LOG");
    EXPECT_NE(log.find("  Ошибка при записи в файл MEK.DBF\r\n  Отмена приема"), std::string::npos) << log;
    EXPECT_EQ(log.find("Файл прошел проверку"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarvel::intake
