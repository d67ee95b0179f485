/*
 * Checks how errors become text: system error numbers turned into DOS codes and their messages,
 * the box text of a run-time error, the names worked out from a file to be created, and the log of
 * a fatal stop. Box texts are single strings with "|" between their lines. write_fatal_log takes
 * such a string, leaves out its first part and writes the rest, followed by the call levels, to a
 * file and to standard error. The log tests change the working directory, because the file is
 * looked for there under a fixed name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/text/cp866.hpp"
#include "ui/errsys.hpp"

namespace tarvel::ui {
namespace {

namespace fs = std::filesystem;

// Expected texts stand here in UTF-8 while the functions under test return code page 866, so
// Cyrillic results are converted before they are compared.
std::string u(std::string_view cp) { return text::to_utf8(cp); }

TEST(ErrSys, DosErrorTexts) {
    EXPECT_EQ(u(DOSERRORST(2)), "|'Файл не найден'");
    EXPECT_EQ(u(DOSERRORST(19)), "|'Попытка осуществить запись на диск, защищенный от записи'");
    EXPECT_EQ(u(DOSERRORST(32)), "|'Нарушение совместного использования'");
    // A code without a text still gives the separator, not an empty string.
    EXPECT_EQ(DOSERRORST(7), "|");
    EXPECT_EQ(DOSERRORST(0), "|");
}

// The system's error numbers reach the box as the codes whose texts the table has.
TEST(ErrSys, SystemErrorsMapToTheirTexts) {
    struct Case {
        int err;
        const char* text;
    } cases[] = {
        {ENOENT, "|'Файл не найден'"},
        {ENOTDIR, "|'Маршрут не найден'"},
        {EMFILE, "|'Открыто слишком много файлов'"},
        {EACCES, "|'Доступ невозможен'"},
        {EBADF, "|'Ошибочное управление'"},
        {ENOMEM, "|'Недостаточно памяти'"},
        {ENODEV, "|'Ошибочно задан дисковод'"},
        {EROFS, "|'Попытка осуществить запись на диск, защищенный от записи'"},
        {ENXIO, "|'Дисковод не готов'"},
        {EIO, "|'Ошибка чтения'"},
        {EAGAIN, "|'Нарушение совместного использования'"},
        {ENOLCK, "|'Нарушение защиты'"},
        {ENOSPC, "|"},  // disk full has a code of its own and no text
    };
    // Two steps run together: os_code turns errno into the DOS number and DOSERRORST finds its
    // text. The number streamed at the end tells which case failed.
    for (const auto& c : cases) EXPECT_EQ(u(DOSERRORST(sys::os_code(c.err))), c.text) << c.err;
}

TEST(ErrSys, BoxText) {
    sys::RtError e;
    e.gen = sys::EG_OPEN;
    e.os = 2;
    e.severity = 2;
    e.subsystem = "DBFNTX";
    e.subcode = 1003;
    e.description = "Open error";
    e.filename = "C:\\DATA\\PAR20241.NTX";
    e.operation = "DBSETINDEX";
    EXPECT_EQ(u(error_box_text(e)),
              "Ошибка|Ошибка Морвель:|'Open error C:\\DATA\\PAR20241.NTX' ( Код DBFNTX/1003 )"
              "|Код ошибки DOS = 2|'Файл не найден'");
    // Severity 1 changes the heading, code 0 drops the DOS line, an empty file name lets the
    // operation through, and an empty subsystem prints as three question marks.
    e.severity = 1;
    e.os = 0;
    e.filename.clear();
    e.subsystem.clear();
    EXPECT_EQ(u(error_box_text(e)), "Предупреждение|Ошибка Морвель:|'Open error DBSETINDEX' ( Код ??" "?/1003 )");
}

TEST(ErrSys, CreatePlanOfAFile) {
    struct Case {
        const char* file;
        const char* entry;
        const char* target;
        std::vector<int> indexes;
    } cases[] = {
        {"C:\\DATA\\PAR20241.NTX", "PAR", "C:\\DATA\\PAR2024", {1}},
        {"/data/ved2024.dbf", "VED", "/data/ved2024", {}},
        {"data/ext20253.ntx", "EXT", "data/ext2025", {3}},
        {"D:\\KTR\\SPR\\lpu.dbf", "LPU", "D:\\KTR\\SPR\\lpu", {}},
        {"spr/lpu2.ntx", "LPU", "spr/lpu", {2}},
        {"nativ12.dbf", "NATIV12", "nativ12", {}},
        {"vedomost.dbf", "VEDOMOST", "vedomost", {}},
    };
    // PAR20241.NTX splits into PAR, the year 2024 and index 1: the entry loses both numbers, the
    // target just the index digit. A .dbf name has no index digit, and the 12 of nativ12 is no
    // year, so it stays in both.
    for (const auto& c : cases) {
        CreatePlan p = plan_create(c.file);
        EXPECT_EQ(p.entry, c.entry) << c.file;
        EXPECT_EQ(p.target, c.target) << c.file;
        EXPECT_EQ(p.indexes, c.indexes) << c.file;
        EXPECT_EQ(p.is_index, !c.indexes.empty()) << c.file;
    }
}

class FatalLog : public ::testing::Test {
protected:
    void SetUp() override {
        old = fs::current_path();
        dir = fs::temp_directory_path() / ("tarvel-errlog-" + std::to_string(::getpid()));
        // A directory left by an earlier process with the same number would bring its old log into
        // the test.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override {
        // Go back before deleting, or the process would stand in a removed directory and later
        // relative paths would fail.
        fs::current_path(old);
        fs::remove_all(dir);
    }
    std::string log() const {
        std::ifstream f(dir / kFatalLog, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    fs::path old, dir;
};

TEST_F(FatalLog, LayoutWithAndWithoutCutLevels) {
    static const char* kFuncs[] = {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
                                   "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20"};
    std::string rule;
    for (int i = 0; i < 79; ++i) rule += "─";
    // 19 levels is the limit: 2 stays below it, 19 fills it without the closing line, 21 prints 19
    // levels and then that line.
    for (int depth : {2, 19, 21}) {
        std::vector<sys::CallLevel> stack;
        // Odd levels carry a path to show that the directory is cut off; the bare name is padded
        // to 12 columns.
        for (int i = 0; i < depth; ++i) stack.push_back({i % 2 ? "/src/shell/main.cpp" : "errsys.cpp", kFuncs[i], 100 + i});
        ::testing::internal::CaptureStderr();
        write_fatal_log(text::to_cp866("Ошибка|Ошибка Морвель:|'Open error ved2024.dbf' ( Код DBFNTX/1001 )"), stack);
        std::string err = ::testing::internal::GetCapturedStderr();

        std::string want = "\r\nОшибка Морвель:\r\n'Open error ved2024.dbf' ( Код DBFNTX/1001 )\r\n" + rule;
        for (int i = 0; i < depth && i < 19; ++i)
            want += std::string("\r\nВызов из ") + (i % 2 ? "main.cpp    " : "errsys.cpp  ") + " -> " + kFuncs[i] + "(" +
                    std::to_string(100 + i) + ")  ";
        if (depth > 19) want += "\r\nИ т.д. ...";

        // The whole file is compared in each round, so a call has to replace the log of the round
        // before, not add to it.
        std::string got = log();
        std::smatch m;
        // The date line "dd.mm.yyyy hh:mm:ss" has 10 + 1 + 8 = 19 characters and changes with the
        // clock, so its form alone is checked.
        std::string head = got.substr(0, 19);
        EXPECT_TRUE(std::regex_match(head, m, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)"))) << head;
        EXPECT_EQ(u(got.substr(19)), want) << depth;
        EXPECT_EQ(got.substr(19), text::to_cp866(want)) << "the file is code page 866";

        // standard error: the same lines in UTF-8 with LF line ends, without the date line
        std::string want_err;
        for (char c : want)
            if (c != '\r') want_err += c;
        EXPECT_EQ(err, want_err + "\n") << depth;
    }
    EXPECT_TRUE(fatal_log_written());
}

}  // namespace
}  // namespace tarvel::ui
