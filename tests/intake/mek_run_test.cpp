// The real tarvel in automatic mode on statement files with one failing record each: the record's МЭК row
// with the error text of the reference book, its entry in the rejected-records protocol, the statement's
// counters and pointer to the protocol, and the file refused.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_tarvel.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "intake/controls/patient.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "shell/install.hpp"
#include "statement_run.hpp"

extern char** environ;

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;

using test::slurp;

// A record of МО 1 in May 2024 with fields replaced (the identity document, dental units, bed care and the
// kind of case among the fields, empty): the header line and the record line.
std::pair<std::string, std::string> record(int n, const std::map<std::string, std::string>& over = {}) {
    testing::Fields f = {{"SNILS", ""}, {"DOCTYPE", ""}, {"DOCSER", ""},   {"DOCNUM", ""},
                         {"UET", ""},   {"BED_CARE", ""}, {"OS_SLUCH", ""}};
    for (auto& [k, v] : over) f[k] = v;
    return testing::record(n, f);
}

class MekRun : public test::InstalledRun {
protected:
    void SetUp() override {
        install(true);
    }

    std::string report(const std::string& name) const { return text::to_utf8(slurp(prg / "REPORT" / name)); }

    // The МЭК rows as "N_REC PRIZN MEK_ID NPP_ERR" lines (with `comment`, the row's comment after a blank).
    std::vector<std::string> mek_rows(bool comment = false) {
        return comment ? mek_table({"N_REC", "PRIZN", "MEK_ID", "NPP_ERR", "COMMENT"})
                       : mek_table({"N_REC", "PRIZN", "MEK_ID", "NPP_ERR"});
    }

};

TEST_F(MekRun, OneFailingRecordIsRejectedWithItsProtocolEntry) {
    const std::string head2 = "#     2 A1F0C2D4E5B60718293A4B5C6D7E8F12 НП '" + testing::petrov_policy(2) + "', ";
    // A bed states the group that the demo's grouping map gives its diagnosis.
    const std::map<std::string, std::string> bed = {{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"},
                                                    {"ISHOD", "101"}, {"RSLT", "1"}, {"COD_SPEC", "2001"}, {"COD_MKB", "J18.9"},
                                                    {"KPG", "23"}, {"KSG", "185"}, {"KZ", "1"}, {"KOEF_UP", "1"},
                                                    {"KOEF_U", "1"}, {"KOEFD", "1"}, {"K_ZP", "1"}, {"IDSP", "33"}, {"VIDPOM", "31"}, {"FOR_POM", "1"}, {"P_CEL", ""},
                                                    {"P_PER", "1"}, {"MODEL_ID", "12"}, {"GUID2", "="}, {"PODR", "101"}, {"TARIF", "30010.00"}};
    auto with = [](std::map<std::string, std::string> m, const std::map<std::string, std::string>& more) {
        for (auto& [k, v] : more) m[k] = v;
        return m;
    };
    struct Case {
        const char* what;
        std::string name;  // file name without ".DBF"
        std::map<std::string, std::string> good, bad;
        std::vector<std::string> mek;  // the МЭК rows of record 2
        std::string entry;  // the protocol entry of record 2
    };
    const Case cases[] = {
        {"purpose not of the place", "N0012405", {}, {{"PURPOSE", "Ж "}, {"FAMILY", "Пет\r\n#     9 ров"}},
         {"2 0 54 75", "2 0 53 35"},
         head2 + "Пет  #     9 ров Сергей Иванович, д/р 12.03.1968, муж, дата пос. 02.05.2024, МКБ J06.9, "
                 "Пол-ка, вр.спец. 1001 Терапия(взр), док. s12345678964\r\n        Место и цель обслуживания не "
                 "соответствуют справочнику (Place= 1, Purpose=Ж )\r\n        Некорректно заполнена фамилия "
                 "пациента (Fam_P='Пет  #     9 ров')\r\n"},
        {"care after the period", "N0012405", {}, {{"DATE_BEG", "03.06.2024"}, {"DATE_END", "03.06.2024"}, {"DATE_POST", "03.06.2024"}, {"DATE_VIPIS", "03.06.2024"}},
         {"2 0 56 295"},
         head2 + "Петров Сергей Иванович, д/р 12.03.1968, муж, дата пос. 03.06.2024, МКБ J06.9, Пол-ка, Леч., "
                 "вр.спец. 1001 Терапия(взр), док. s12345678964\r\n        Период лечения не соответствует отчетному "
                 "периоду \r\n"},
        {"record of another МО", "N0012405", {}, {{"COD_LPU", "2"}}, {"2 0 51 203"},
         head2 + "Петров Сергей Иванович, д/р 12.03.1968, муж\r\n        Запись не соответствует МО (Cod_Lpu=   2)\r\n"},
        {"discharge bed ending on another day", "S0012405", bed,
         with(bed, {{"DATE_VIPIS", "04.05.2024"}}), {"2 0 56 1176"},
         head2 + "Петров Сергей Иванович, д/р 12.03.1968, муж, пер.леч.случ. 02.05.2024-02.05.2024 (пер.леч.зак.случ. 02.05.2024-04.05.2024), МКБ J18.9, "
                 "Стац., Койка, проф.коек 2001 Терапия (круглосуточные койки)(взр), док. s12345678964\r\n"
                 "        КСГ185(st23.004) 'Пневмония, плеврит, другие болезни плевры', мод.12\r\n        Дата выписки не соответствует "
                 "дате окончания лечения (Date_Vipis='04.05.2024', д.б. '02.05.2024')\r\n"},
    };
    for (const auto& c : cases) {
        for (auto& e : fs::directory_iterator(prg / "IMPORT")) fs::remove(e.path());
        auto [head, good] = record(1, c.good);
        auto bad = record(2, c.bad).second;
        testing::write_statement((prg / "IMPORT" / (c.name + ".DBF")).string(), "NATIV14", {head, good, bad});
        EXPECT_EQ(run({"A", c.name, "0", "0"}), 1) << c.what;
        EXPECT_FALSE(fs::exists(prg / "REPORT" / "OK")) << c.what;
        const char letter = c.name[0] == 'S' ? 's' : 'n';
        EXPECT_EQ(report(std::string(1, letter) + "0011.txt"), c.entry) << c.what;
        EXPECT_EQ(mek_rows(), c.mek) << c.what;
        std::string st = report(c.name.substr(0, 4) + ".TXT");  // the statement, over the result file
        EXPECT_NE(st.find("      из них принято      1\r\n         отбраковано      1\r\n"), std::string::npos)
            << c.what << "\n" << st;
        EXPECT_NE(st.find("ВНИМАНИЕ! Есть данные, которые забракованы по объективным причинам\r\n          см." +
                          text::to_utf8(text::upper(std::string(1, letter))) + "0011.TXT\r\n"),
                  std::string::npos)
            << c.what << "\n" << st;
    }
}

// One statement with a faulty record for each family of the patient and record checks: each record is
// rejected with exactly the МЭК rows of its fault, in loop order, and the good record passes. Dates whose
// bytes are no date are reported by the checks that read them.
TEST_F(MekRun, EachCheckFamilyRejectsItsFaultyRecord) {
    auto policy = [](std::string first15) { return first15 + controls::FUIPCALCKR(first15); };
    const std::vector<std::map<std::string, std::string>> faults = {
        {{"FAMILY", "Petrov"}},                                                   // 2 name
        {{"NUMBER", testing::petrov_policy(3).substr(0, 15) + "9"}},                // 3 check digit
        {{"NUMBER", policy("741113083700004")}},                                   // 4 birth digits
        {{"COD_SMO", "44"}},                                                       // 5 insurer
        {{"DOCTYPE", "14"}, {"DOCSER", "7508"}, {"DOCNUM", "12345"}},              // 6 document
        {{"SNILS", "11223344596"}},                                                // 7 СНИЛС
        {{"DATE", "01.01.1901"}},                                                  // 8 birth date, made 00000000
        {{"DATE_BEG", "13.05.2024"}},                                              // 9 start, made 99991399
        {{"IDDOCT", "123"}},                                                       // 10 doctor
        {{"ISHOD", "104"}},                                                        // 11 outcome
        {{"UET", "1.5"}},                                                          // 12 dental units
        {{"COD_SPEC", "1002"}, {"TARIF", "591.20"}},                               // 13 age at a children's specialty
        {{"DATE_END", "03.05.2024"}},                                              // 14 single visit
        {{"BED_CARE", "2"}},                                                       // 15 care days
        {{"OS_SLUCH", "3"}},                                                       // 16 special case
        {{"NHISTORY", "0-0"}},                                                     // 17 case history
        {},                                                                        // 18 sex, made "X"
    };
    std::vector<std::string> lines = {record(1).first, record(1).second};
    for (std::size_t i = 0; i < faults.size(); ++i) lines.push_back(record(static_cast<int>(i) + 2, faults[i]).second);
    const std::string file = (prg / "IMPORT" / "N0012405.DBF").string();
    testing::write_statement(file, "NATIV14", lines);
    {
        // Dates that do not read as dates.
        std::string bytes = slurp(file);
        for (auto [from, to] : {std::pair<std::string, std::string>{"19010101", "00000000"}, {"20240513", "99991399"}}) {
            const auto at = bytes.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            bytes.replace(at, 8, to);
        }
        // A number that is no number: the sex of record 18.
        std::size_t at = 1;
        for (const auto& f : testing::template_fields("NATIV14")) {
            if (f.name == "SEX") break;
            at += static_cast<std::size_t>(f.len);
        }
        const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
        const std::size_t length = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
        bytes[header + 17 * length + at] = 'X';
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}), 1);
    const std::vector<std::string> want = {
        "2 0 53 35 (Fam_P='Petrov')",
        "3 0 53 148 ",
        "4 0 53 154 ",
        "5 0 53 32 (Cod_Smo=44)",
        "6 0 53 267  (DocType='14', DocSer='7508', шаблон серии='99 99')",
        "6 0 53 270 : не соответствует шаблону номера для данного типа документа УДЛ(DocType='14', DocNum='12345', шаблон номера='999999')",
        "7 0 53 61 (Snils='11223344596')",
        "8 0 53 62 (Date='00000000')",
        "9 0 54 289 (Date_Beg='99991399')",
        "9 0 54 1986 (DATE_POST=02.05.2024, DATE_BEG=99991399)",
        "10 0 54 373 ",
        "11 0 54 302   3 (Ishod=104)",
        "12 0 54 1703 (UET= 1.50)",
        "13 0 54 1978 ",
        "13 0 54 1778 ",  // the МО holds no licence for the children's specialty
        "14 0 54 1981 (Date_Beg=02.05.2024, Date_End=03.05.2024)",
        "14 0 54 1987 (DATE_VIPIS=02.05.2024, DATE_END=03.05.2024)",
        "15 0 54 2101 (Bed_Care=   2)",
        "16 0 53 255  (Os_Sluch='3')",
        "17 0 54 402 (NHistory=0-0)",
        "18 0 53 2 (SEX='X')",
        "18 0 53 156 ",  // the number's day digits are a man's
    };
    EXPECT_EQ(mek_rows(true), want);
}

// The МЭК row of a failing record cannot be written: the reception stops and says so, instead of counting
// the record as accepted and passing the file.
TEST_F(MekRun, UnwrittenMekRowStopsTheReception) {
    auto [head, good] = record(1);
    auto bad = record(2, {{"COD_LPU", "2"}}).second;
    testing::write_statement((prg / "IMPORT" / "N0012405.DBF").string(), "NATIV14", {head, good, bad});
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}, {"TARVEL_FAULT_FAIL=mek"}), 1);
    EXPECT_FALSE(fs::exists(prg / "REPORT" / "OK"));
    const std::string log = report(Date::today().dtos() + ".LOG");
    EXPECT_NE(log.find("  Ошибка при записи в файл MEK.DBF\r\n  Отмена приема"), std::string::npos) << log;
    EXPECT_EQ(log.find("Файл прошел проверку"), std::string::npos) << log;
    EXPECT_TRUE(mek_rows().empty());
}

}  // namespace
}  // namespace tarvel::intake
