// The reception in interactive mode: its refusals are message boxes (lines separated by "|"), no result
// file is made, and the working copy is built in the program folder while the picked file stays as it came;
// and the order in which it hands the records to its sums and save steps.
#include <unistd.h>

#include <gtest/gtest.h>

#include "installation_vars.hpp"
#include "test_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "intake/reception/reception.hpp"
#include "intake/reception/stages.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/term/console.hpp"
#include "platform/term/headless.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/install.hpp"
#include "statement_fixture.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;
using testing::write_statement;

using test::slurp;

// The names pair by position with the semicolon-separated values rec() builds, so adding or moving
// a column here means changing rec() too.
const std::string kHead = "COD_LPU;PLACE;PURPOSE;USL_OK;GUID1;GUID2;FAMILY;DATE_BEG;DATE_END;DATE_VIPIS";
// With n from 10 to 19 or any other value from 0 to 89, 10 + n keeps two digits and the GUID stays
// at 32 characters. Different n give different GUIDs: rec(1, 1) ends in "11" and rec(1, 2) in
// "12".
std::string rec(int mo, int n, const std::string& my = "05.2024") {
    std::string g = "B2E1D3C5F6A70819203B4C5D6E7F80" + std::to_string(10 + n);
    // Both GUID columns get the same value, and the three dates are all the 3rd of the month `my`,
    // such as 03.05.2024 by default.
    return std::to_string(mo) + ";1;Л ;3;" + g + ";" + g + ";Иванов;03." + my + ";03." + my + ";03." + my;
}

// Each test gets its own installation in a temporary folder, with the register and place tables
// open and every message box caught in `boxes` instead of waiting for a person.
class Interactive : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "tarvel-intake-i-XXXXXX").string();
        // mkdtemp overwrites the X characters of its argument, so it needs the writable buffer of
        // `t`.
        root = ::mkdtemp(t.data());
        // The closing slash matters: paths below are made by plain concatenation, as in home +
        // "DAT/".
        home = root.string() + "/prg/";
        shell::InstallOptions o;
        o.data_dir = TARVEL_SOURCE_DIR "/data";
        o.target = home;
        o.today = Date::today();
        shell::build_installation(o);
        fs::create_directories(root / "tmp");
        term::install_headless(25, 80);
        vars.emplace(home);
        ui::prepare_desktop("03AP69");
        vars->folder("CPATHDAT", home + "DAT/");
        vars->folder("CPATHPRJ", home + "PRJ/");
        vars->folder("CPATHECO", home + "ECO/");
        vars->folder("CPATHIMP", home + "IMPORT/");
        // The temporary folder lies beside the program folder, not inside it, so the tests can
        // tell a result text from a working copy by where it appears.
        vars->folder("CPATHTMP", root.string() + "/tmp/");
        auto& v = Vars::global();
        v.make_public("LAUTO", false);
        v.make_public("MYPLACE", 1);
        auto& ws = dbf::Workspace::global();
        ws.select(0);
        dbf::Area* lpu = ws.use(home + "DAT/LPU", "LPU", dbf::kShared);
        ASSERT_NE(lpu, nullptr);
        // The order is what period() seeks through, so it has to be in place before a test chooses
        // its МО.
        ASSERT_TRUE(lpu->order_add(home + "DAT/LPU1"));
        ws.select(0);
        dbf::Area* plac = ws.use(home + "DAT/PLAC", "PLAC", dbf::kShared);
        ASSERT_NE(plac, nullptr);
        ASSERT_TRUE(plac->order_add(home + "DAT/PLAC1"));
        // The route keeps each box as UTF-8, so it compares directly with the literals here, and
        // answers with the `start` it was given. It holds `this`, so it must not outlive the
        // fixture.
        prev_route = ui::set_message_route([this](std::string_view text, std::string_view, int start, int) {
            boxes.push_back(text::to_utf8(text));
            return std::optional<int>(start);
        });
    }
    void TearDown() override {
        // Put back first, since the route installed by SetUp points into this fixture. The tables
        // are closed next, and the folder that holds them goes last.
        ui::set_message_route(prev_route);
        dbf::Workspace::global().close_all();
        term::uninstall();
        vars.reset();
        fs::remove_all(root);
    }

    // Positions the register on an МО and sets the working month.
    void period(int mo, const std::string& year, int month) {
        auto& v = Vars::global();
        v.make_public("CSETYEAR", year);
        v.make_public("NSETMONTH", month);
        dbf::Area* lpu = dbf::Workspace::global().area("LPU");
        // The key is the number padded on the left to four characters: МО 1 is sought as three
        // spaces and "1". A failed ASSERT here leaves only period(), and the calling test goes on.
        ASSERT_TRUE(lpu->seek(Value(str(Num(mo), 4))));
    }

    fs::path root;
    std::string home;
    std::optional<test::InstallationVars> vars;
    std::vector<std::string> boxes;
    ui::MessageRoute prev_route;
};

// The file name stays N0012405 in every case, even where the working period is 2021 or January
// 2025. The companion named in the last box therefore follows the picked file's name, not the
// period.
TEST_F(Interactive, RefusalsAreBoxes) {
    const std::string file = home + "IMPORT/N0012405.DBF";
    const std::string mo1 = "'ГАУЗ \"Городская клиническая больница № 1 г. Светлограда\"' (код 1).";
    struct Case {
        const char* what;
        std::string year;
        int month;
        std::string tmpl;
        // Only the first record is written to the statement, so each case needs at least one.
        std::vector<std::string> records;
        // Field definitions that differ from the template. The structure case widens GUID1 to 36,
        // while rec() supplies 32 characters.
        std::vector<testing::FieldChange> change;
        std::string box;
    } cases[] = {
        {"closed year", "2021", 5, "NATIV12", {rec(1, 1, "05.2021")}, {},
         "Сообщение|Прием файлов перс.учета ранее 2022 года закрыт!|Отмена приема"},
        {"another МО", "2024", 5, "NATIV14", {rec(2, 1)}, {},
         "Сообщение|Данные файла перс.учета оказанной МП " + file + "|не соответствуют выбранной МО|" + mo1 +
             "|Прием данных по поликлинике невозможен..."},
        {"structure", "2024", 5, "NATIV14", {rec(1, 1)}, {{"GUID1", 'C', 36, 0}},
         "Сообщение|Неверный размер поля GUID1|Прием файла перс.учета по поликлинике невозможен..."},
        {"companion", "2025", 1, "NATIV15", {rec(1, 1, "01.2025")}, {},
         "Сообщение|Отсутствует файл " + home + "IMPORT/XN0012405.DBF, содержащий|сведения об услуге при лечении "
         "онкологического заболевания (ONK_USL)..|Прием данных по поликлинике невозможен..."},
    };
    for (const auto& c : cases) {
        // Boxes pile up over the whole test, so they are emptied for the comparison below to cover
        // this case alone.
        boxes.clear();
        period(1, c.year, c.month);
        write_statement(file, c.tmpl, {kHead, c.records[0]}, c.change);
        const std::string sent = slurp(file);
        EXPECT_FALSE(LOADDATA(Stages{}, file, std::nullopt)) << c.what;
        // Comparing the whole list also proves that a refusal shows exactly one box, with no
        // second message after it.
        EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.what;
        EXPECT_EQ(slurp(file), sent) << c.what;
    }
    // No result file in interactive mode.
    EXPECT_FALSE(fs::exists(root / "tmp" / "N001.TXT"));
}

// The exclusion date 15.04.2024 goes with a financing end of 31.03.2024, the last day of the month
// before, so a May statement comes too late.
TEST_F(Interactive, FinancingEndedBox) {
    dbf::Area* lpu = dbf::Workspace::global().area("LPU");
    // This must precede the put below, which writes to whichever row the register stands on.
    period(4, "2024", 5);
    // SetUp opened the register shared, so its row is locked before it is changed.
    ASSERT_TRUE(lpu->lock());
    EXPECT_TRUE(lpu->put("DATE_END", Value(Date::from_text("15.04.2024"))));
    lpu->unlock();
    write_statement(home + "IMPORT/N0042405.DBF", "NATIV14", {kHead, rec(4, 1)});
    EXPECT_FALSE(LOADDATA(Stages{}, home + "IMPORT/N0042405.DBF", std::nullopt));
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "Сообщение|МО 'ГБУЗ \"Озерская районная больница\"' (код    4)|больше не финансируется в "
                         "системе ОМС.|Дата исключения из справочника 15.04.2024, дата прекращения финансирования по "
                         "ОМС 31.03.2024.|Прием данных по поликлинике невозможен."});
}

TEST_F(Interactive, WorkingCopyInProgramFolder) {
    period(1, "2024", 5);
    // The picked name tells neither МО nor period, yet the copy expected below is n0012405.dbf:
    // 001 for the МО, 24 for the year and 05 for the month.
    const std::string file = home + "IMPORT/mine.dbf";
    write_statement(file, "NATIV14", {kHead, rec(1, 1), rec(1, 2)});
    const std::string sent = slurp(file);
    EXPECT_TRUE(LOADDATA(Stages{}, file, std::nullopt));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(slurp(file), sent);
    EXPECT_TRUE(fs::exists(home + "n0012405.dbf"));
    EXPECT_TRUE(fs::exists(root / "tmp" / "n001.txt"));
    // The areas and rows the reception found are as it left them.
    EXPECT_EQ(dbf::Workspace::global().area("SRC"), nullptr);
    // period() left the register on МО 1, and the reception must give that row back.
    EXPECT_EQ(dbf::Workspace::global().area("LPU")->field("NPP").num(), Num(1));
    EXPECT_FALSE(Vars::global().exists("CYEARMONTH"));
}

// The statement of each part goes to the viewer under its title once its text is written.
TEST_F(Interactive, StatementIsShownInTheViewer) {
    period(1, "2024", 5);
    const std::string file = home + "IMPORT/N0012405.DBF";
    write_statement(file, "NATIV14", {kHead, rec(1, 1)});
    Stages s;
    std::vector<std::pair<std::string, std::string>> shown;  // title, the text's first line
    // The checks run inside the callback because the order matters: looking for the file after
    // LOADDATA returns would not show that it was written before the viewer was called.
    s.show_statement = [&](const std::string& title, const std::string& text, const std::vector<std::string>& lines) {
        EXPECT_TRUE(fs::exists(text)) << "written before it is shown";
        // An empty text is recorded as an empty first line, as front() must not be called on an
        // empty vector. The comparison below then fails plainly.
        shown.emplace_back(text::to_utf8(title), lines.empty() ? "" : text::to_utf8(lines.front()));
    };
    EXPECT_TRUE(LOADDATA(s, file, std::nullopt));
    const std::string text = root.string() + "/tmp/n001.txt";
    // An ASSERT, because the lines below index the first element.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Протокол приема данных " + text);
    EXPECT_EQ(shown[0].second, "Расчетная ведомость по поликлинике");
}

// The save step gets every record once and in record order, and a record of a case (here record 3) and
// every record after it only once the case sums are written, however the sums pass and the save pass
// share the work.
TEST_F(Interactive, RecordsAreSavedInOrderAndAfterTheCaseSums) {
    period(1, "2024", 5);
    const std::string file = home + "IMPORT/N0012405.DBF";
    const struct Case {
        const char* what;
        // Record numbers start at 1, so 0 matches no record.
        std::uint32_t in_case;  // the record the case sums take (0: none)
        const char* variant;
        // With record 3 in a case, 1 and 2 may be saved at once, but the sums must come before 3.
        // With none, the sums are still written, after record 5 and before the end.
        std::vector<std::string> steps;
    } cases[] = {
        {"no record of a case", 0, "0", {"1", "2", "3", "4", "5", "case sums", "end"}},
        {"record 3 of a case", 3, "0", {"1", "2", "case sums", "3", "4", "5", "end"}},
        {"record 1 of a case", 1, "0", {"case sums", "1", "2", "3", "4", "5", "end"}},
        {"no case sums in variant 5", 3, "5", {"1", "2", "3", "4", "5", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_statement(file, "NATIV14", {kHead, rec(1, 1), rec(1, 2), rec(1, 3), rec(1, 4), rec(1, 5)});
        std::vector<std::string> steps;
        Stages s;
        // The pair returned is a question and an action: whether the record SRC stands on belongs
        // to a case, and the writing of the sums. The question depends on SRC's position at the
        // time of the call.
        s.case_sums = [&](Reception&) {
            return Stages::CaseSumsSteps{
                [&] { return dbf::Workspace::global().area("SRC")->recno() == c.in_case; },
                [&] { steps.push_back("case sums"); }};
        };
        s.save_record = [&](Reception&) {
            // The record number is read from SRC itself, so the log shows where the table really
            // stood when the save step was called.
            steps.push_back(std::to_string(dbf::Workspace::global().area("SRC")->recno()));
            return true;
        };
        s.save_end = [&](Reception&) {
            steps.push_back("end");
            return true;
        };
        // The result is not checked; the case is judged by the order of steps alone.
        LOADDATA(s, file, std::string(c.variant));
        EXPECT_EQ(steps, c.steps);
    }
}

}  // namespace
}  // namespace tarvel::intake
