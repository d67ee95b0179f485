// The reception run through the real tarvel in automatic mode, started without a terminal as a scheduler
// starts it, on a fixture installation: one small statement file per kind of care, the gates with their
// exact messages in the result file, and a good file reaching the verdict with its protocol files.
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
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "shell/install.hpp"
#include "statement_fixture.hpp"

extern char** environ;

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using testing::FieldChange;
using testing::write_statement;

using test::slurp;

const char* const kMo1 = "ГАУЗ \"Городская клиническая больница № 1 г. Светлограда\"";

// The fields every fixture record fills.
const std::string kHead =
    "COD_LPU;PLACE;PURPOSE;USL_OK;GUID1;GUID2;NUMBER;VPOLIC;NOVOR;FAMILY;NAME;FATHER;SEX;DATE;COD_SMO;COD_SPEC;"
    "DATE_BEG;DATE_END;DATE_VIPIS;COD_MKB;ISHOD;RSLT;TARIF;DELETED;PR_NOV;SP_SPEC;" + testing::kClassFields + ";" +
    testing::kGroupFields + ";" + testing::kReferralFields + ";DATE_POST;" + testing::kIdentHead + ";" + testing::kCallFields;

// The speciality and stated tariff of a fixture record at a place (the demo's tariffs; an ambulance call
// states none).
struct PlaceCare {
    const char* spec;
    const char* tarif;
};
PlaceCare care_at(int place) {
    switch (place) {
        case 5: return {"2001", "30010.00"};
        case 10: return {"5001", "195.80"};
        case 20: return {"6001", ""};
        default: return {"1001", "548.90"};
    }
}

// A record of МО `mo` at `place` in May 2024 (or the month given as "mm.yyyy"); a bed is discharged (101).
std::string rec(int mo, int place, const std::string& purpose, int usl_ok, int n, const std::string& my = "05.2024",
                const std::string& deleted = "0") {
    std::string g = "A1F0C2D4E5B60718293A4B5C6D7E8F" + std::to_string(10 + n);
    const PlaceCare care = care_at(place);
    // A bed lasts from day n to day n + 1; a visit, a call or a test is one day, n + 1.
    const bool bed = usl_ok == 1 || usl_ok == 2;
    const std::string beg = "0" + std::to_string(bed ? n : n + 1) + "." + my, end = "0" + std::to_string(n + 1) + "." + my;
    return std::to_string(mo) + ";" + std::to_string(place) + ";" + purpose + ";" + std::to_string(usl_ok) + ";" +
           g + ";" + (bed ? g : "") + ";" + testing::petrov_policy(n) + ";3;0;Петров;Сергей;Иванович;1;12.03.1968;5;" + care.spec + ";" +
           beg + ";" + end + ";" + end + ";" + testing::bed_diagnosis(usl_ok) + ";" + testing::outcome(place, usl_ok) + ";" +
           care.tarif + ";" + deleted + ";0;" + (place == 20 ? "1;" : "0;") + testing::classified(place, usl_ok, std::stoi(my.substr(3))) + ";" +
           testing::stated_group(usl_ok == 1 ? 1 : 0) + ";" + testing::referral(place, usl_ok, my) + ";" + beg + ";" +
           testing::kIdent + ";" + testing::call_fields(place == 20, beg);
}

class ReceptionRun : public test::InstalledRun {
protected:
    void SetUp() override {
        install(true);
        // МО of the fixture: 12 a laboratory, 13 not financed, 14 closed on 15.04.2024.
        dbf::Workspace ws;
        dbf::Area* lpu = book(ws, "LPU", 2);
        ASSERT_NE(lpu, nullptr);
        struct Mo {
            int npp;
            const char* name;
            bool fomc;
            const char* date_end;
        } mos[] = {{12, "ООО \"Лаборатория Анализ\"", true, ""},
                   {13, "ООО \"Клиника без договора\"", false, ""},
                   {14, "ГБУЗ \"Закрытая больница\"", true, "15.04.2024"}};
        for (auto& m : mos) {
            ASSERT_TRUE(lpu->append());
            EXPECT_TRUE(lpu->put("NPP", Value(m.npp)));
            EXPECT_TRUE(lpu->put("NPPPREV", Value(901)));
            EXPECT_TRUE(lpu->put("NAME", Value(text::to_cp866(m.name))));
            EXPECT_TRUE(lpu->put("FOMC", Value(m.fomc)));
            EXPECT_TRUE(lpu->put("DATE_END", Value(Date::from_text(m.date_end))));
            EXPECT_TRUE(lpu->commit());
        }
        ws.close_all();
        for (auto& m : mos) mo_start(m.npp, Date::ymd(2000, 1, 1));
        // The laboratory's licence for its examinations.
        dbf::Area* lic = book(ws, "LICENZ", 1);
        ASSERT_NE(lic, nullptr);
        ASSERT_TRUE(lic->append());
        EXPECT_TRUE(lic->put("NPPLPU", Value(12)));
        EXPECT_TRUE(lic->put("NPPDOCTOR", Value(5001)));
        EXPECT_TRUE(lic->put("DTBEGIN", Value(Date::ymd(2022, 1, 1))));
        EXPECT_TRUE(lic->commit());
        ws.close_all();
    }

    std::string imp(const std::string& name) const { return (prg / "IMPORT" / name).string(); }
    fs::path report() const { return prg / "REPORT"; }

    std::string result(const std::string& name) const { return text::to_utf8(slurp(report() / name)); }
    std::string log() const { return text::to_utf8(slurp(report() / (Date::today().dtos() + ".LOG"))); }

};

// The gates: each refuses with its exact lines in the result file, leaves no "OK" and leaves the МО's
// file as it came.
TEST_F(ReceptionRun, GatesRefuseWithTheirMessages) {
    const std::string no_poly = "Прием данных по поликлинике невозможен...";
    const std::string tail = "Прием файла перс.учета по поликлинике невозможен...";
    struct Case {
        const char* what;
        std::string name;     // file name without ".DBF"
        std::string variant;
        std::string tmpl;
        std::vector<std::string> records;
        std::vector<FieldChange> change;
        std::vector<std::string> lines;  // of the result file
    };
    const std::string mo13 = "МО 'ООО \"Клиника без договора\"', код которой указан в имени файла перс.учета "
                             "оказанной МП (2-4 символы),  не финансируется в системе ОМС.";
    const std::string mo14 = "МО 'ГБУЗ \"Закрытая больница\"', код которой указан в имени файла перс.учета "
                             "оказанной МП (2-4 символы), больше не финансируется в системе ОМС. Дата исключения "
                             "из справочника 15.04.2024, дата прекращения финансирования по ОМС 31.03.2024.";
    const Case cases[] = {
        {"closed year", "N0012105", "0", "NATIV12", {rec(1, 1, "Л ", 3, 1, "05.2021")}, {},
         {"Прием файлов перс.учета ранее 2022 года закрыт!", no_poly}},
        {"МО not financed", "N0132405", "0", "NATIV14", {rec(13, 1, "Л ", 3, 1)}, {},
         {mo13, "Прием данных по поликлинике невозможен."}},
        {"financing ended", "N0142405", "0", "NATIV14", {rec(14, 1, "Л ", 3, 1)}, {},
         {mo14, "Прием данных по поликлинике невозможен."}},
        {"structure mismatch", "N0012405", "0", "NATIV14", {rec(1, 1, "Л ", 3, 1)}, {{"COD_SPEC", 'N', 5, 0}},
         {"Неверный размер поля COD_SPEC " + tail}},
        {"field missing", "N0012405", "0", "NATIV14", {rec(1, 1, "Л ", 3, 1)}, {{"TAL_NUM"}},
         {"Отсутствует поле TAL_NUM " + tail}},
        {"empty file", "N0012405", "0", "NATIV14", {}, {}, {"Пустой файл ! " + tail}},
        {"another МО's file", "N0012405", "0", "NATIV14", {rec(2, 1, "Л ", 3, 1), rec(1, 1, "Л ", 3, 2)}, {},
         {"Данные файла перс.учета оказанной МП " + imp("N0012405.DBF") +
              " не соответствуют указанной в названии файла МО (2-4 символы)",
          "'" + std::string(kMo1) + "' (код 1).", no_poly}},
        {"another kind of care", "S0012405", "0", "NATIV14", {rec(1, 1, "Л ", 3, 1)}, {},
         {"Данные файла перс.учета оказанной МП " + imp("S0012405.DBF") +
              " не соответствуют типу файла (1-ый символ в имени файла).",
          "Прием данных по стационару невозможен..."}},
        {"companion missing", "N0012501", "0", "NATIV15", {rec(1, 1, "Л ", 3, 1, "01.2025")}, {},
         {"Отсутствует файл " + imp("XN0012501.DBF") +
              ", содержащий сведения об услуге при лечении онкологического заболевания (ONK_USL).",
          no_poly}},
        {"variant without a branch", "N0012405", "6", "NATIV14", {rec(1, 1, "Л ", 3, 1)}, {},
         {"Неверно задан вариант приема: cAutoPriem='6'", no_poly}},
    };
    for (const auto& c : cases) {
        for (auto& e : fs::directory_iterator(prg / "IMPORT")) fs::remove(e.path());
        std::vector<std::string> lines = {kHead};
        lines.insert(lines.end(), c.records.begin(), c.records.end());
        write_statement(imp(c.name + ".DBF"), c.tmpl, lines, c.change);
        const std::string sent = slurp(imp(c.name + ".DBF"));
        EXPECT_EQ(run({"A", c.name, c.variant, "0"}), 1) << c.what;
        std::string want;
        for (auto& l : c.lines) want += l + "\r\n";
        EXPECT_EQ(result(c.name.substr(0, 4) + ".TXT"), want) << c.what;
        EXPECT_FALSE(fs::exists(report() / "OK")) << c.what;
        EXPECT_EQ(slurp(imp(c.name + ".DBF")), sent) << c.what << ": the МО's file changed";
    }
}

// A good file of each kind reaches the verdict: protocols and statement created, "OK" left, the working
// copy with its work fields in the import folder and the file as sent beside it.
TEST_F(ReceptionRun, GoodFileOfEachKindReachesTheVerdict) {
    struct Case {
        std::string name;
        int mo;
        int place;
        std::string purpose;
        int usl_ok;
        char letter;
        char letter2;
        std::string head;  // the statement's first line
    } cases[] = {
        {"N0012405", 1, 1, "Л ", 3, 'n', 'a', "Расчетная ведомость по поликлинике"},
        {"S0012405", 1, 5, "К ", 1, 's', 't', "Расчетная ведомость по стационару"},
        {"C0122405", 12, 10, "01", 3, 'c', 'l', "Расчетная ведомость по параклинике"},
        {"F0072405", 7, 20, "С ", 4, 'f', 'k', "Расчетная ведомость по скор.помощи"},
    };
    for (const auto& c : cases) {
        // Two records and a row flagged deleted in the file.
        write_statement(imp(c.name + ".DBF"), "NATIV14",
                        {kHead, rec(c.mo, c.place, c.purpose, c.usl_ok, 1), rec(c.mo, c.place, c.purpose, c.usl_ok, 2),
                         "*" + rec(c.mo, c.place, c.purpose, c.usl_ok, 3)});
        const std::string sent = slurp(imp(c.name + ".DBF"));
        const std::size_t before = log().size();
        EXPECT_EQ(run({"A", c.name, "0", "0"}), 0) << c.name << log().substr(before);
        EXPECT_NE(log().find("  Файл прошел проверку", before), std::string::npos) << c.name;
        EXPECT_TRUE(fs::exists(report() / "OK")) << c.name;
        const std::string mo3 = c.name.substr(1, 3);
        for (int p = 1; p <= 3; ++p) EXPECT_TRUE(fs::exists(report() / (c.letter + mo3 + std::to_string(p) + ".txt"))) << c.name;
        // The statement "n001.txt" is written over the result file "N001.TXT": one file, as the scheduler
        // has always found it.
        std::string st = result(c.name.substr(0, 4) + ".TXT");
        EXPECT_FALSE(fs::exists(report() / (c.letter + mo3 + ".txt"))) << c.name;
        EXPECT_EQ(text::rtrim(st.substr(0, st.find("\r\n"))), c.head) << c.name;  // padded to the tables' width
        EXPECT_NE(st.find("Всего записей подано      3\r\n      из них принято      2\r\n         отбраковано      0\r\n"
                          "     ранее удаленные      1\r\n"),
                  std::string::npos)
            << st;
        // The file as sent, under its name as it came; the working copy with its work fields beside it, under
        // the program's own name (the file takes its kept name, the alternative one, only when accepted).
        EXPECT_EQ(slurp(imp(c.name + ".DBF")), sent) << c.name;
        EXPECT_FALSE(fs::exists(prg / "IMPORT" / (c.letter2 + mo3 + "2405.dbf"))) << c.name;
        dbf::Workspace ws;
        dbf::Area* w = ws.use(imp(c.name + ".wip"), "W", dbf::kReadOnly);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->reccount(), 3u);
        EXPECT_NE(w->field_pos("SUMMA"), 0) << c.name;
        EXPECT_NE(w->field_pos("DATE_RUL"), 0) << c.name;
        EXPECT_EQ(w->field_pos("LVL") != 0, c.letter == 'n' || c.letter == 's') << c.name;
        w->go(3);
        EXPECT_TRUE(w->deleted()) << c.name;
        w->go(1);
        EXPECT_EQ(w->field("KOEFF").num(), Num(1)) << c.name;
        if (c.letter == 'n') {
            EXPECT_EQ(w->field("AGE_DISP").num(), Num(-1));
        }
        ws.close_all();
        for (int i = 1; i <= 4; ++i) EXPECT_TRUE(fs::exists(report() / ("SRC" + std::to_string(i) + ".NTX")));
    }
}

// The file as sent stays under its name as it came through every run that does not accept it (a refused
// acceptance, a check), its working copy beside it under the program's own name; the acceptance gives it its
// kept name, the alternative one, and a file the МО sends anew is received and kept in its turn. The first
// acceptance is refused: another workstation holds the МО.
TEST_F(ReceptionRun, FileAsSentIsKeptThroughEveryRun) {
    write_statement(imp("N0012405.DBF"), "NATIV14", {kHead, rec(1, 1, "Л ", 3, 1), rec(1, 1, "Л ", 3, 2)});
    const std::string sent = slurp(imp("N0012405.DBF"));
    {
        dbf::Workspace other;
        dbf::Area* lpu = other.use((prg / "DAT" / "LPU").string(), "L", dbf::kShared);
        ASSERT_NE(lpu, nullptr);
        for (bool more = lpu->top(); more && lpu->field("NPP").num() != Num(1); more = lpu->skip()) {
        }
        ASSERT_TRUE(lpu->lock());
        EXPECT_EQ(run({"A", "N0012405", "1", "0"}, {"TARVEL_FAULT_LOCK_WAIT=1"}), 1) << log();
    }
    EXPECT_FALSE(fs::exists(report() / "OK"));
    EXPECT_NE(log().find("  МО 1 занята другим пользователем. Файл не принят"), std::string::npos) << log();
    EXPECT_TRUE(slurp(imp("N0012405.DBF")) == sent) << "the file as sent, under its name";
    EXPECT_FALSE(fs::exists(imp("a0012405.dbf")));
    const std::string copy = slurp(imp("N0012405.wip"));
    EXPECT_FALSE(copy == sent) << "the working copy carries the work fields";

    struct Again {
        const char* variant;
        bool accepted;  // the file as sent takes its kept name, the working copy goes to the export folder
    } again[] = {{"0", false}, {"1", true}};
    for (const auto& a : again) {
        EXPECT_EQ(run({"A", "N0012405", a.variant, "0"}), 0) << a.variant << log();
        EXPECT_TRUE(fs::exists(report() / "OK")) << a.variant;
        EXPECT_TRUE(slurp(imp(a.accepted ? "a0012405.dbf" : "N0012405.DBF")) == sent)
            << "the file as sent, after variant " << a.variant;
        EXPECT_EQ(fs::exists(imp("N0012405.DBF")), !a.accepted) << a.variant;
        EXPECT_EQ(fs::exists(imp("N0012405.wip")), !a.accepted) << a.variant;
    }
    EXPECT_EQ(slurp(prg / "EXPORT" / "N0012405.DBF").size(), copy.size()) << "the working copy made alike";

    // Sent anew: checked under its name, then accepted and kept in its turn.
    write_statement(imp("N0012405.DBF"), "NATIV14", {kHead, rec(1, 1, "Л ", 3, 1)});
    const std::string resent = slurp(imp("N0012405.DBF"));
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}), 0) << log();
    EXPECT_TRUE(slurp(imp("N0012405.DBF")) == resent) << "the file sent anew, under its name";
    EXPECT_TRUE(slurp(imp("a0012405.dbf")) == sent) << "the file accepted before, kept";
    EXPECT_EQ(run({"A", "N0012405", "1", "0"}), 0) << log();
    EXPECT_TRUE(slurp(imp("a0012405.dbf")) == resent) << "the file sent anew, kept";
}

// Work fields that arrive with another definition are brought to theirs, keeping what fits.
TEST_F(ReceptionRun, WorkFieldsOfAnotherDefinition) {
    write_statement(imp("S0012405.DBF"), "NATIV14", {kHead + ";KOEFF;DISP_TYP;KOEF_IDS", rec(1, 5, "К ", 1, 1) + ";12345.67;3;x"},
                    {{"KOEFF", 'N', 10, 2}, {"DISP_TYP", 'C', 1, 0}, {"KOEF_IDS", 'C', 30, 0}});
    EXPECT_EQ(run({"A", "S0012405", "0", "0"}), 0) << log();
    dbf::Workspace ws;
    dbf::Area* w = ws.use(imp("S0012405.wip"), "W", dbf::kReadOnly);
    ASSERT_NE(w, nullptr);
    const auto& st = w->structure();
    auto def = [&](const char* n) { return st[w->field_pos(n) - 1]; };
    EXPECT_EQ(def("KOEFF"), (dbf::FieldInfo{"KOEFF", 'N', 6, 3}));
    EXPECT_EQ(def("DISP_TYP"), (dbf::FieldInfo{"DISP_TYP", 'N', 2, 0}));
    EXPECT_EQ(def("KOEF_IDS"), (dbf::FieldInfo{"KOEF_IDS", 'C', 20, 0}));
    EXPECT_EQ(w->field("KOEFF").num(), Num(1));  // set anew by the preparation
    EXPECT_EQ(w->field("TARIF").num(), Num::val("30010.00"));
}

// From 202501 the companion file is checked and gets its working copy and index.
TEST_F(ReceptionRun, CompanionFrom202501) {
    write_statement(imp("N0012501.DBF"), "NATIV15", {kHead, rec(1, 1, "Л ", 3, 1, "01.2025")});
    write_statement(imp("XN0012501.DBF"), "XNATIVE", {"GUID1;ONK_USL1", "A1F0C2D4E5B60718293A4B5C6D7E8F11;x"},
                    {{"ONK_USL1", 'C', 300, 0}});
    const std::string sent = slurp(imp("N0012501.DBF"));
    EXPECT_EQ(run({"A", "N0012501", "0", "0"}), 1);
    EXPECT_EQ(result("N001.TXT"),
              "Нарушена структура файла " + imp("XN0012501.DBF") +
                  ", содержащего сведения об услуге при лечении онкологического заболевания (ONK_USL). Неверный "
                  "размер поля ONK_USL1 Прием файла перс.учета по поликлинике невозможен...\r\n");
    // Refused once the working copy was made: as after a refusal of the control, the file as sent stays
    // under its name and the copy beside it under the program's own name.
    EXPECT_TRUE(slurp(imp("N0012501.DBF")) == sent) << "the file as sent";
    EXPECT_FALSE(fs::exists(imp("a0012501.dbf")));
    EXPECT_NE(slurp(imp("N0012501.wip")).size(), sent.size()) << "the working copy, with its work fields";
    write_statement(imp("N0012501.DBF"), "NATIV15", {kHead, rec(1, 1, "Л ", 3, 1, "01.2025")});
    // The visit has no oncology services: its companion row holds none.
    write_statement(imp("XN0012501.DBF"), "XNATIVE", {"GUID1;ONK_USL", "A1F0C2D4E5B60718293A4B5C6D7E8F11;"});
    EXPECT_EQ(run({"A", "N0012501", "0", "0"}), 0) << log();
    EXPECT_TRUE(fs::exists(report() / "XSRC1.NTX"));
}

// The bytes of a statement file, and where a field's descriptor and a record's value of it lie.
struct FileBytes {
    std::string b;
    std::size_t u16(std::size_t at) const {
        return static_cast<unsigned char>(b[at]) | static_cast<std::size_t>(static_cast<unsigned char>(b[at + 1])) << 8;
    }
    std::size_t descriptor(const std::string& name) const {
        for (std::size_t off = 32; off + 32 <= b.size() && b[off] != '\r'; off += 32)
            if (b.compare(off, name.size() + 1, name + '\0') == 0) return off;
        throw std::runtime_error("no field " + name);
    }
    std::size_t value(const std::string& name, int recno) const {
        std::size_t at = u16(8) + static_cast<std::size_t>(recno - 1) * u16(10) + 1;
        for (std::size_t off = 32; off < descriptor(name); off += 32) at += static_cast<unsigned char>(b[off + 16]);
        return at;
    }
};

void write_file(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file in a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = slurp(e.path());
    return out;
}

// Statement files the reception cannot take as they are: each is refused with its reason in the result
// file and the daily log, through a run that ends with status 1, and nothing changes, even in variant "1".
TEST_F(ReceptionRun, OddFilesAreRefusedAndChangeNothing) {
    const std::string file = imp("N0012405.DBF");
    // A field of its own beside the template's: the working copy takes it over.
    write_statement(file, "NATIV14", {kHead, rec(1, 1, "Л ", 3, 1), rec(1, 1, "Л ", 3, 2)}, {{"MYFLD", 'C', 5, 0}});
    const FileBytes good{slurp(file)};
    ASSERT_EQ(run({"A", "N0012405", "0", "0"}), 0) << log();  // the year's tables are made by the first run
    const std::string unforeseen = "Непредвиденная ситуация !";
    const std::string no_poly = "Прием данных по поликлинике невозможен...";
    const std::string damaged = imp("N0012405.DBF") + ": Файл поврежден: ";
    struct Case {
        const char* what;
        std::function<void(FileBytes&)> damage;
        std::vector<std::string> lines;  // of the result file; the daily log has each but the last
    };
    const Case cases[] = {
        {"duplicate field name", [](FileBytes& f) { f.b.replace(f.descriptor("VIDPOM"), 7, std::string("UET\0\0\0\0", 7)); },
         {unforeseen, damaged + "поле повторяется: UET", no_poly}},
        {"number wider than its field", [](FileBytes& f) { f.b.replace(f.value("UET", 2), 6, "999999"); },
         {"Неверное значение поля UET в записи 2 Прием файла перс.учета по поликлинике невозможен..."}},
        {"number wider than its field in a file of another МО", [](FileBytes& f) {
             f.b.replace(f.value("UET", 2), 6, "999999");
             f.b[f.value("COD_LPU", 1)] = '9';
         }, {"Неверное значение поля UET в записи 2 Прием файла перс.учета по поликлинике невозможен..."}},
        {"field name a new table cannot have", [](FileBytes& f) { f.b.replace(f.descriptor("MYFLD"), 5, std::string("\x84\x8E\x8F\0\0", 5)); },
         {imp("N0012405.DBF") + ": Ошибка создания: неверное имя поля ДОП", no_poly}},
        {"that field name and a number wider than its field", [](FileBytes& f) {
             f.b.replace(f.descriptor("MYFLD"), 5, std::string("\x84\x8E\x8F\0\0", 5));
             f.b.replace(f.value("UET", 2), 6, "999999");
         }, {"Неверное значение поля UET в записи 2 Прием файла перс.учета по поликлинике невозможен..."}},
        {"wrong record length", [](FileBytes& f) { ++f.b[10]; },
         {unforeseen, damaged + "длина записи в заголовке не совпадает с полями", no_poly}},
        {"unknown field type", [](FileBytes& f) { f.b[f.descriptor("UET") + 11] = 'Q'; },
         {unforeseen, damaged + "неизвестный тип поля UET", no_poly}},
        {"truncated file", [](FileBytes& f) { f.b.resize(f.b.size() - 100); },
         {unforeseen, damaged + "файл короче, чем указано в заголовке", no_poly}},
        {"header garbage", [](FileBytes& f) {
             for (std::size_t i = 8; i < 12; ++i) f.b[i] = static_cast<char>(0xA7 + i);
         }, {unforeseen, damaged + "неверная длина заголовка", no_poly}},
    };
    // Each file is refused with the file as sent to an earlier reception kept beside it, and without it.
    for (const auto& c : cases)
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the file as sent kept beside it" : "alone");
        FileBytes f = good;
        c.damage(f);
        write_file(file, f.b);
        if (kept)
            write_file(imp("a0012405.dbf"), good.b);
        else
            fs::remove(imp("a0012405.dbf"));
        const auto data = snapshot(prg / "DAT");
        // (The copy the first run left under the program's own name goes with the next run that makes one.)
        fs::remove(imp("N0012405.wip"));
        const auto imported = snapshot(prg / "IMPORT");
        const std::size_t before = log().size();
        EXPECT_EQ(run({"A", "N0012405", "1", "0"}), 1) << c.what;
        // A file refused before its copy is made leaves the folder as it was (one whose copy cannot be
        // made has taken the place of the file kept as sent, as an accepted one does).
        if (c.lines.front().find("Ошибка создания") == std::string::npos)
            EXPECT_TRUE(snapshot(prg / "IMPORT") == imported) << c.what << ": a file beside it changed";
        std::string want;
        for (auto& l : c.lines) want += l + "\r\n";
        EXPECT_EQ(result("N001.TXT"), want) << c.what;
        for (auto& l : c.lines) {
            if (l == no_poly) continue;
            EXPECT_NE(log().find("\r\n  " + l, before), std::string::npos) << c.what << ": " << l;
        }
        EXPECT_FALSE(fs::exists(report() / "OK")) << c.what;
        EXPECT_FALSE(fs::exists(root / "hb_err.txt")) << c.what;
        EXPECT_EQ(slurp(file), f.b) << c.what << ": the МО's file changed";
        EXPECT_TRUE(snapshot(prg / "DAT") == data) << c.what << ": a table changed";
    }
}

// A file that comes with every work field (a working copy of an earlier reception, sent as the МО's file)
// is copied as it came, header and all, each row prepared: its work fields set anew, every other byte kept.
// A number wider than its field refuses it, and nothing changes.
TEST_F(ReceptionRun, AFileWithEveryWorkFieldIsCopiedAsItCame) {
    const std::string file = imp("N0012405.DBF"), kept = imp("a0012405.dbf");
    write_statement(file, "NATIV14", {kHead, rec(1, 1, "Л ", 3, 1), rec(1, 1, "Л ", 3, 2)});
    ASSERT_EQ(run({"A", "N0012405", "0", "0"}), 0) << log();
    FileBytes given{slurp(imp("N0012405.wip"))};
    // Bytes a new table would not have: a reserved header byte and a descriptor's; a work field the
    // preparation sets anew; a number left blank, which a copy field by field would write as zero.
    given.b[30] = '\x42';
    given.b[given.descriptor("UET") + 20] = '\x01';
    given.b.replace(given.value("KOEFF", 1), 6, " 2.500");
    given.b.replace(given.value("SP_KM", 1), 5, "     ");
    write_file(file, given.b);
    fs::remove(kept);
    ASSERT_EQ(run({"A", "N0012405", "0", "0"}), 0) << log();
    EXPECT_TRUE(slurp(file) == given.b) << "the file as sent";
    const FileBytes copy{slurp(imp("N0012405.wip"))};
    ASSERT_EQ(copy.b.size(), given.b.size());
    // The header as it came, but for its date and the mark of a whole copy.
    for (std::size_t i = 0; i < given.u16(8); ++i)
        if ((i < 1 || i > 3) && (i < 16 || i > 27)) EXPECT_EQ(copy.b[i], given.b[i]) << "header byte " << i;
    EXPECT_EQ(copy.b.substr(copy.value("KOEFF", 1), 6), " 1.000");
    EXPECT_EQ(copy.b.substr(copy.value("SP_KM", 1), 5), "     ");

    FileBytes wide = given;
    wide.b.replace(wide.value("UET", 2), 6, "999999");
    write_file(file, wide.b);
    fs::remove(kept);
    // (The copy the run before left under the program's own name goes with the next run.)
    fs::remove(imp("N0012405.wip"));
    const auto imported = snapshot(prg / "IMPORT");
    EXPECT_EQ(run({"A", "N0012405", "0", "0"}), 1);
    EXPECT_EQ(result("N001.TXT"),
              "Неверное значение поля UET в записи 2 Прием файла перс.учета по поликлинике невозможен...\r\n");
    EXPECT_TRUE(snapshot(prg / "IMPORT") == imported) << "a file in the import folder changed";
}

// The copy's rows are prepared on the way: the case history number and the document series in capitals, the
// series without the blanks around it, a blank newborn sign "0"; fields that read so already keep their bytes.
TEST_F(ReceptionRun, TheCopyHasItsHistoryAndSeriesInCapitals) {
    const std::string file = imp("N0012405.DBF");
    write_statement(file, "NATIV14",
                    {kHead, rec(1, 1, "Л ", 3, 1), rec(1, 1, "Л ", 3, 2), rec(1, 1, "Л ", 3, 3), rec(1, 1, "Л ", 3, 4)});
    FileBytes given{slurp(file)};
    auto width = [&](const FileBytes& f, const std::string& name) {
        return static_cast<std::size_t>(static_cast<unsigned char>(f.b[f.descriptor(name) + 16]));
    };
    auto set = [&](const std::string& name, int recno, const std::string& utf8) {
        const std::string v = text::to_cp866(utf8);
        given.b.replace(given.value(name, recno), width(given, name), text::padr(v, width(given, name)));
    };
    auto got = [&](const FileBytes& f, const std::string& name, int recno) {
        return text::to_utf8(text::rtrim(f.b.substr(f.value(name, recno), width(f, name))));
    };
    struct Case {
        std::string nhistory, docser, novor;     // as sent
        std::string nhistory2, docser2, novor2;  // in the copy (without trailing blanks)
    };
    const Case cases[] = {
        {"ab-1ё", " ab 12", "", "AB-1Ё", "AB 12", "0"},
        {"АБ-2", "АБ12", "1", "АБ-2", "АБ12", "1"},
        {"", " АБ", "  ", "", "АБ", "0"},
        {"x", "  ", "0", "X", "", "0"},
    };
    for (int i = 0; i < 4; ++i) {
        set("NHISTORY", i + 1, cases[i].nhistory);
        set("DOCSER", i + 1, cases[i].docser);
        set("NOVOR", i + 1, cases[i].novor);
    }
    write_file(file, given.b);
    run({"A", "N0012405", "0", "0"});
    const FileBytes copy{slurp(imp("N0012405.wip"))};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got(copy, "NHISTORY", i + 1), cases[i].nhistory2) << "record " << i + 1;
        EXPECT_EQ(got(copy, "DOCSER", i + 1), cases[i].docser2) << "record " << i + 1;
        EXPECT_EQ(got(copy, "NOVOR", i + 1), cases[i].novor2) << "record " << i + 1;
    }
}

// Truncated copies and copies with a flipped bit of a good file: whatever the reception makes of each, the
// run ends by itself with status 0 or 1, and never through the error box.
TEST_F(ReceptionRun, DamagedCopiesOfAGoodFileNeverEndTheProgram) {
    const std::string file = imp("N0012405.DBF");
    write_statement(file, "NATIV14", {kHead, rec(1, 1, "Л ", 3, 1), rec(1, 1, "Л ", 3, 2)});
    const FileBytes good{slurp(file)};
    const std::size_t hdr = good.u16(8), len = good.u16(10), size = good.b.size();
    std::vector<std::string> copies;
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33},
                          hdr - 1, hdr, hdr + 1, hdr + len, size - 2, size - 1})
        copies.push_back(good.b.substr(0, n));
    for (std::size_t k = 0; k < 40; ++k) {
        // Most flips fall into the header, where a bit decides most.
        std::string b = good.b;
        std::size_t at = k < 28 ? (k * 7919 + 5) % hdr : (k * 7919) % size;
        b[at] = static_cast<char>(b[at] ^ (1 << (k % 8)));
        copies.push_back(std::move(b));
    }
    for (std::size_t i = 0; i < copies.size(); ++i) {
        for (auto& e : fs::directory_iterator(prg / "IMPORT")) fs::remove(e.path());
        write_file(file, copies[i]);
        // (A file not as long as its header says is waited for a second at most: none is being written here.)
        const int rc = run({"A", "N0012405", "0", "0"}, {"TARVEL_FAULT_WRITE_WAIT=1"});
        EXPECT_TRUE(rc == 0 || rc == 1) << "copy " << i << ": " << rc;
        EXPECT_FALSE(fs::exists(root / "hb_err.txt")) << "copy " << i << ": " << slurp(root / "out.txt");
        if (fs::exists(root / "hb_err.txt")) fs::remove(root / "hb_err.txt");
        EXPECT_FALSE(result("N001.TXT").empty()) << "copy " << i << ": no reason given";
    }
}

}  // namespace
}  // namespace tarvel::intake
