// Console lines of the reception in automatic mode: a text written for a message box keeps its words, and
// its line breaks "|" become blanks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "intake/reception/report.hpp"
#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/text/cp866.hpp"
#include "test_files.hpp"

namespace tarvel::intake {
namespace {

// Sends console output to an alternate file under a headless 25 by 80 terminal, then compares the
// whole file at once, so the order of the lines and their breaks are checked along with the words.
TEST(ConsoleLine, BoxLineBreaksBecomeBlanks) {
    const auto log = std::filesystem::temp_directory_path() / ("console-line-" + std::to_string(::getpid()));
    term::install_headless(25, 80);
    auto& c = term::con();
    ASSERT_TRUE(c.set_alternate_file(log.string(), false));
    c.set_alternate(true);
    // The third pair has no "|" and must come out unchanged; the leading blanks have to survive in
    // all three.
    const std::pair<const char*, const char*> cases[] = {
        {"  Попытка осуществить запись на диск,|защищенный от записи",
         "  Попытка осуществить запись на диск, защищенный от записи"},
        {"  Отсутствует файл XN0012501.DBF, содержащий|сведения об услуге",
         "  Отсутствует файл XN0012501.DBF, содержащий сведения об услуге"},
        {"  Файл прошел проверку", "  Файл прошел проверку"},
    };
    std::string want;
    for (auto& [given, shown] : cases) {
        console_line(text::to_cp866(given));
        // The break comes before each line, so the file starts with one and ends without one.
        want += std::string("\r\n") + shown;
    }
    c.set_alternate(false);
    c.set_alternate_file("", false);
    term::uninstall();
    // The lines were given in CP866, so the file is converted back before comparing.
    EXPECT_EQ(text::to_utf8(test::slurp(log)), want);
    std::filesystem::remove(log);
}

}  // namespace
}  // namespace tarvel::intake
