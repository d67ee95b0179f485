// Documents in a temporary folder: a headless console with the desktop, CPATHTMP and CPATHDOC set, the print
// tables FRM and DEN and an operator row open, and readers of what was written (as UTF-8).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/text/cp866.hpp"
#include "shell/gener.hpp"
#include "ui/ui_fixture.hpp"

namespace tarvel::shell::testing {

namespace fs = std::filesystem;

// Literals in the tests are UTF-8, so text passes through here before it meets CP866 data. CP866
// has one byte per character, so a width in bytes is also a width in characters.
inline std::string cp(std::string_view utf8) { return text::to_cp866(utf8); }

class DocTest : public ui::testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        tmp_ = dir_.string() + "/tmp/";
        fs::create_directories(tmp_);
        fs::create_directories(dir_ / "doc");
        // Both folder variables end in a slash, so a file name can be appended to them directly.
        vars_.folder("CPATHTMP", tmp_);
        vars_.folder("CPATHDOC", dir_.string() + "/doc/");
    }
    // Tables opened under dir_ are closed before the base class tears down its own part.
    void TearDown() override {
        dbf::ws().close_all();
        UiTest::TearDown();
    }

    // The print tables with the densities given as rows {type, paper, orientation, length, density, page,
    // vmi, height}, and an operator of printer type `type` on a locked row.
    void print_tables(const std::vector<std::vector<double>>& den, int type = 0) {
        const std::string d = dir_.string() + "/";
        dbf::create_table(d + "FRM.DBF", {{"NPP", 'N', 4, 0}, {"LEN_LINE", 'N', 3, 0}, {"SHEMA", 'L', 1, 0},
                                          {"SIZE_PAPER", 'N', 1, 0}, {"ORNT_PAPER", 'N', 1, 0}, {"LEFT", 'N', 2, 0},
                                          {"DIV_PAGE", 'L', 1, 0}, {"STREMPTY", 'L', 1, 0}});
        dbf::Area* frm = dbf::ws().use(d + "FRM.DBF", "FRM");
        // STR(NPP,4) pads on the left, so the text order of the keys is the numeric order. FRM
        // gets no rows here.
        frm->order_create(d + "FRM1.NTX", "STR(NPP,4)");
        dbf::create_table(d + "DEN.DBF", {{"TYPE_PRN", 'N', 1, 0}, {"SIZE_PAPER", 'N', 1, 0}, {"ORNT_PAPER", 'N', 1, 0},
                                          {"LEN_LINE", 'N', 3, 0}, {"DENSITY", 'N', 5, 2}, {"SIZE_PAGE", 'N', 3, 0},
                                          {"VMI", 'N', 5, 2}, {"HEIGHT", 'N', 5, 2}});
        dbf::Area* a = dbf::ws().use(d + "DEN.DBF", "DEN");
        const char* names[] = {"TYPE_PRN", "SIZE_PAPER", "ORNT_PAPER", "LEN_LINE", "DENSITY", "SIZE_PAGE", "VMI", "HEIGHT"};
        for (const auto& r : den) {
            EXPECT_TRUE(a->append());
            // Values go in by position in names, so a row may hold at most eight; in a shorter one
            // the remaining fields are not set.
            for (std::size_t i = 0; i < r.size(); ++i) EXPECT_TRUE(a->put(names[i], Value(Num::from_double(r[i]), 2)));
            EXPECT_TRUE(a->commit());
        }
        a->unlock();
        // The four parts have fixed widths and join into six characters: type 0, paper 1,
        // orientation 1 and length 80 give "011 80".
        a->order_create(d + "DEN1.NTX", "STR(TYPE_PRN,1)+STR(SIZE_PAPER,1)+STR(ORNT_PAPER,1)+STR(LEN_LINE,3)");
        dbf::create_table(d + "OPER.DBF", {{"NPP", 'N', 3, 0}, {"TYPE_PRN", 'N', 2, 0}, {"FILE_ON", 'C', 60, 0},
                                           {"FILE_OFF", 'C', 60, 0}});
        dbf::Area* opr = dbf::ws().use(d + "OPER.DBF", "OPR");
        // The && chain stops at the first step that fails. No unlock follows, unlike for DEN,
        // which leaves the operator row locked.
        EXPECT_TRUE(opr->append() && opr->put("NPP", Value(1)) && opr->put("TYPE_PRN", Value(type)) && opr->commit());
    }

    static std::string read(const fs::path& p) {
        // Binary mode keeps line ends and control bytes as written. A file that cannot be opened
        // gives an empty string, not an error.
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static std::string utf8(const std::string& cp866) { return text::to_utf8(cp866); }
    static std::string golden(const std::string& name) { return read(fs::path(TARVEL_TEST_DIR) / "shell/golden" / name); }

    // The worked example of the report layout.
    MGREPORT example(std::vector<std::vector<Value>>* rows_out = nullptr) {
        std::vector<MGCOLUMN> cols(3);
        cols[0] = {cp("Название"), 10};
        cols[1] = {cp("Кол."), 5, 0, false, true};
        cols[2] = {cp("Сумма"), 8, 2, false, true};
        std::vector<std::vector<Value>> rows{{Value("A"), Value(2), Value(*Num::parse("10.5"), 1)},
                                             {Value("B"), Value(3), Value(1)}};
        MGREPORT r = MYGENER1(cp("Пример"), {{cp("Итого"), {2, 3}}}, {}, cols, rows);
        // Copied after the call, so the caller gets the rows as they stand once the report is
        // built.
        if (rows_out) *rows_out = rows;
        return r;
    }

    std::string tmp_;
};

}  // namespace tarvel::shell::testing
