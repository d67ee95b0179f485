// The head of the settlement statement: the counter lines with their notes, the pointers to the protocols,
// and the parts over the volume plan, within it and removed by the МЭК.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "intake/reception/statement.hpp"
#include "intake/reception/stages.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;

// Fills a Reception with counters by hand, lets write_statements produce the statement files in a
// temporary directory and compares their text. The first call has removed and over-volume care and
// yields the whole statement and three partial ones, whose counters add up to those of the whole.
// The same Reception is then reused with the removal counters cleared, and last with the output
// path blocked, so the order of the three steps matters.
TEST(StatementHead, CountersNotesPointersAndParts) {
    std::string t = (fs::temp_directory_path() / "tarvel-intake-s-XXXXXX").string();
    // mkdtemp replaces the X characters inside t itself, so t has to be a modifiable string.
    fs::path dir = ::mkdtemp(t.data());
    Vars::global().make_public("CPATHTMP", dir.string() + "/");

    Reception r;
    r.cMode = "0";
    r.NVID = 1;
    r.kind = &care_kind(1);
    r.lpu = 55;
    r.lpu_name = text::to_cp866("МО");
    r.CYEARMONTH = "202405";
    r.NOK = 10;
    r.ADELETED = {2, 1, 1};
    r.AFIX_NAT = {1, 0, 0, 2};
    r.NOBR = 4;
    r.NBRAK = 3;
    r.ABRAKDELETED = {1, 0, 0};
    r.dubl_guid1 = 2;
    r.foreign = 1;
    r.NKOLEDIT = 5;
    // The names end in 1 to 3, but just the first and third are marked written below. The text
    // expected therefore points to N0551 and N0553 and never to N0552.
    for (int i = 0; i < 3; ++i) r.protocols[i].file = dir.string() + "/n055" + std::to_string(i + 1) + ".txt";
    r.protocols[0].written = true;
    r.protocols[2].written = true;
    bool provisional = false;
    EXPECT_TRUE(write_statements(r, 14, provisional));
    EXPECT_TRUE(provisional);

    // Binary mode keeps the CR LF pairs as written, and the conversion from CP866 lets the
    // expected texts stand in UTF-8.
    auto read = [&](const char* name) {
        std::ifstream f(dir / name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return text::to_utf8(s.str());
    };
    std::string ruler;  // as long as the line above it: 19 characters
    // The character takes three bytes in UTF-8, so it is appended as a string and not repeated as
    // a char. The 19 includes the space that ends the line above.
    for (int i = 0; i < 19; ++i) ruler += "─";
    EXPECT_EQ(read("n055.txt"),
              "Расчетная ведомость по поликлинике\r\n"
              "МО(), Май 2024 год \r\n" +
                  ruler +
                  "\r\n"
                  "Всего записей подано     14\r\n"
                  "      из них принято     10 (в т.ч. 2 по МП сверх объемов МЗ, из них 1 повторно) (в т.ч. 1 зап., "
                  "снятых по МЭК) (в т.ч. 1 по досылке МП, оказанной ранее отч.периода) (в т.ч. 2 повторно поданных "
                  "записей, оплаченных ранее и снятых с оплаты на повторном МЭК)\r\n"
                  "    в т.ч. обращений      4\r\n"
                  "         отбраковано      3 (в т.ч. 1 по МП сверх объемов МЗ)\r\n"
                  "      дубли по GUID1      2\r\n"
                  "не соответствуют ЛПУ      1\r\n"
                  "     ранее удаленные      1\r\n"
                  "\r\n"
                  "ВНИМАНИЕ! Есть данные, которые забракованы по объективным причинам\r\n"
                  "          см.N0551.TXT\r\n"
                  "\r\n"
                  "ВНИМАНИЕ! Есть дубли по GUID1\r\n"
                  "          см.N0551.TXT\r\n"
                  "\r\n"
                  "ВНИМАНИЕ! У 5 записей была корректировка полей\r\n"
                  "          см.N0553.TXT\r\n");
    // Gives the heading line and the text from the first counter on, leaving out the lines between
    // them, which the whole statement has already covered.
    auto body = [&](const char* name) {
        std::string s = read(name);
        std::size_t first = s.find("\r\n");
        return std::make_pair(s.substr(0, first), s.substr(s.find("Всего")));
    };
    EXPECT_EQ(body("n055_1.txt"),
              std::make_pair(std::string("Расчетная ведомость по поликлинике (по мед.помощи, оказанной сверх объемов МЗ)"),
                             std::string("Всего записей подано      3\r\n"
                                         "      из них принято      2 (в т.ч. 1 по МП, снятой с оплаты повторно)\r\n"
                                         "         отбраковано      1\r\n")));
    // What remains after the other two parts: accepted 10 - 2 - 1 = 7, rejected 3 - 1 = 2,
    // submitted 14 - 3 - 1 = 10. A change to one part's counters must keep these sums.
    EXPECT_EQ(body("n055_0.txt").second, "Всего записей подано     10\r\n"
                                         "      из них принято      7\r\n"
                                         "         отбраковано      2\r\n");
    EXPECT_EQ(body("n055_4.txt"),
              std::make_pair(std::string("Расчетная ведомость по поликлинике (по мед.помощи, снятой с оплаты по МЭК "
                                         "(кроме превышения объемов МЗ))"),
                             std::string("Всего записей подано      1\r\n"
                                         "      из них принято      1\r\n"
                                         "         отбраковано      0\r\n")));

    // Without removed care only the whole file's statement is made.
    fs::remove_all(dir);
    // The directory is emptied first, otherwise the partial statements of the first call would
    // still be found by the checks below.
    fs::create_directories(dir);
    r.ADELETED = {};
    r.ABRAKDELETED = {};
    EXPECT_TRUE(write_statements(r, 14, provisional));
    EXPECT_TRUE(fs::exists(dir / "n055.txt"));
    EXPECT_FALSE(fs::exists(dir / "n055_1.txt") || fs::exists(dir / "n055_0.txt") || fs::exists(dir / "n055_4.txt"));

    // A statement that cannot be written is a failure, not a verdict.
    fs::remove_all(dir);
    // A directory bearing the statement's name makes opening the file for writing fail, whatever
    // rights the test runs with.
    fs::create_directories(dir / "n055.txt");
    EXPECT_FALSE(write_statements(r, 14, provisional));

    fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvel::intake
