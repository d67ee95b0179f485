// A reception context for the tests of the МЭК recording, the periods and the record loop, without the
// program around it: a temporary folder as `CPATHTMP`, small reference tables opened in the global
// workspace under their aliases, a working copy `SRC` written from readable lines (the template's fields
// and the work fields the loop uses), the МЭК table and the three protocol files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "intake/reception/context.hpp"
#include "intake/loop/mek.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "statement_fixture.hpp"

namespace tarvel::intake::testing {

namespace fs = std::filesystem;

// A cell as the value of a field (UTF-8 text, dates dd.mm.yyyy).
inline Value cell_value(char type, const std::string& cell) {
    if (type == 'N') return Value(Num::val(cell));
    if (type == 'D') return Value(Date::from_text(cell));
    if (type == 'L') return Value(cell == "T");
    return Value(text::to_cp866(cell));
}

class IntakeEnv : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "tarvel-mek-XXXXXX").string();
        dir = ::mkdtemp(t.data());
        Vars::global().make_public("CPATHTMP", Value(dir.string() + "/"));
        r.CREDSTR = "\r\n" + std::string(8, ' ');
        r.lpu = 1;
        period("202405", 1);
    }
    void TearDown() override {
        for (auto& p : r.protocols)
            if (p.handle >= 0) ::close(p.handle);
        ws().close_all();
        fs::remove_all(dir);
    }
    static dbf::Workspace& ws() { return dbf::Workspace::global(); }

    void period(const std::string& ym, int nvid) {
        r.CYEARMONTH = ym;
        int y = std::stoi(ym.substr(0, 4)), m = std::stoi(ym.substr(4, 2));
        r.first_day = Date::ymd(y, m, 1);
        r.last_day = (m == 12 ? Date::ymd(y + 1, 1, 1) : Date::ymd(y, m + 1, 1)) - 1;
        r.NVID = nvid;
        r.kind = &care_kind(nvid);
    }

    // A table in the folder, opened under `alias` with its one index (key expression), filled from lines:
    // the first names the fields, cells separated by ";".
    dbf::Area* table(const std::string& alias, const std::vector<dbf::FieldInfo>& fields, const std::string& key,
                     const std::vector<std::string>& lines) {
        std::string file = (dir / (alias + ".DBF")).string();
        ws().close(alias);
        EXPECT_TRUE(dbf::Table::create(file, fields));
        ws().select(0);
        dbf::Area* a = ws().use(file, alias, dbf::kExclusive);
        EXPECT_NE(a, nullptr);
        fill(a, lines);
        if (!key.empty()) {
            EXPECT_TRUE(a->order_create((dir / (alias + "1.NTX")).string(), key));
        }
        return a;
    }
    static void fill(dbf::Area* a, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        auto head = split_cells(lines[0]);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            auto cells = split_cells(lines[i]);
            ASSERT_TRUE(a->append());
            for (std::size_t c = 0; c < head.size() && c < cells.size(); ++c) {
                int p = a->field_pos(head[c]);
                ASSERT_NE(p, 0) << head[c];
                EXPECT_TRUE(a->put(p, cell_value(a->structure()[static_cast<std::size_t>(p - 1)].type, cells[c])));
            }
            EXPECT_TRUE(a->commit());
        }
    }

    // The working copy `SRC` of template NATIV14 with the loop's work fields.
    dbf::Area* src(const std::vector<std::string>& lines) {
        auto fields = template_fields("NATIV14");
        for (dbf::FieldInfo f : std::vector<dbf::FieldInfo>{{"DISP_TYP", 'N', 2, 0}, {"DISP_SPEC", 'N', 4, 0},
                                                             {"DETAIL", 'N', 1, 0}, {"OVER_BASE", 'N', 2, 0},
                                                             {"CATEGORY", 'N', 1, 0}, {"DIAL", 'N', 1, 0},
                                                             {"KVAL", 'C', 1, 0}, {"LVL", 'C', 3, 0},
                                                             {"GZ", 'C', 2, 0}, {"DISP_LEVEL", 'N', 1, 0},
                                                             {"LPU_FROM", 'N', 4, 0}, {"CNT_VISIT", 'N', 2, 0},
                                                             {"SPEC1_T", 'N', 1, 0}, {"SPEC1_V", 'N', 4, 0},
                                                             {"MUT_FD", 'N', 1, 0}, {"BED_STAT", 'N', 4, 0}})
            fields.push_back(f);
        dbf::Area* a = table("SRC", fields, "", lines);
        a->top();
        return a;
    }

    // `ERR_NAT` with the rows given (NPP;DATE_BEG;DATE_END;MEK_ID;NAME).
    void err_nat(std::vector<std::string> rows) {
        rows.insert(rows.begin(), "NPP;DATE_BEG;DATE_END;MEK_ID;NAME");
        table("ERR_NAT",
              {{"NPP", 'N', 4, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}, {"MEK_ID", 'N', 3, 0},
               {"NAME", 'C', 250, 0}},
              "STR(NPP,4)+DTOS(DATE_BEG)", rows);
    }

    void protocols() {
        for (int i = 0; i < 3; ++i) {
            auto& p = r.protocols[static_cast<std::size_t>(i)];
            if (p.handle >= 0) ::close(p.handle);
            p.written = false;
            p.file = (dir / ("n001" + std::to_string(i + 1) + ".txt")).string();
            p.handle = ::open(p.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(p.handle, 0);
        }
    }
    // A protocol's text so far, in UTF-8.
    std::string protocol(int i) const {
        std::ifstream f(r.protocols[static_cast<std::size_t>(i)].file, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return text::to_utf8(s.str());
    }

    // The МЭК rows as "N_REC PRIZN MEK_ID NPP_ERR COMMENT" lines (UTF-8), in index order.
    std::vector<std::string> mek_rows() {
        std::vector<std::string> out;
        dbf::Area* m = ws().area("MEK");
        if (!m) return out;
        for (bool more = m->top(); more; more = m->skip())
            out.push_back(std::to_string(m->field("N_REC").num().to_int()) + " " +
                          std::to_string(m->field("PRIZN").num().to_int()) + " " +
                          std::to_string(m->field("MEK_ID").num().to_int()) + " " +
                          std::to_string(m->field("NPP_ERR").num().to_int()) + " " +
                          text::to_utf8(text::rtrim(m->field("COMMENT").text())));
        return out;
    }

    fs::path dir;
    Reception r;
};

}  // namespace tarvel::intake::testing
