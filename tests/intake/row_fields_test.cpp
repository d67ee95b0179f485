// The listed fields of a pass read what the fields by name read, over bytes a statement file can hold, while
// the rows change under them, a field is written and the area read becomes another table.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "intake/reception/row_fields.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"

namespace tarvel::intake {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNames[] = {"NUM", "MONEY", "FLT", "DAY", "TXT", "FLAG", "NONE"};
using Fields = RowFields<kNames>;

dbf::Workspace& ws() { return dbf::Workspace::global(); }

// A table of the listed fields (but NONE) whose rows hold the given bytes, field by field.
class RowFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "tarvel-rowfields-XXXXXX").string();
        dir = ::mkdtemp(t.data());
    }
    void TearDown() override {
        ws().close("T");
        fs::remove_all(dir);
    }
    // Creates `name` with `fields`, one row per entry of `rows` (each the bytes of every field in order), and
    // opens it as "T".
    dbf::Area* table(const std::string& name, const std::vector<dbf::FieldInfo>& fields,
                     const std::vector<std::vector<std::string>>& rows) {
        const std::string file = dir + "/" + name + ".dbf";
        EXPECT_TRUE(dbf::Table::create(file, fields));
        ws().close("T");
        ws().select(0);
        dbf::Area* a = ws().use(file, "T", dbf::kExclusive);
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(a->append());
        EXPECT_TRUE(a->commit());
        std::size_t header = a->table().header_len(), len = a->table().record_len();
        std::vector<std::size_t> offsets;
        for (int i = 0; i < a->fcount(); ++i) offsets.push_back(a->table().field_offset(i));
        ws().close("T");
        std::FILE* f = std::fopen(file.c_str(), "r+b");
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t i = 0; i < rows[r].size(); ++i) {
                EXPECT_EQ(rows[r][i].size(), static_cast<std::size_t>(fields[i].len))
                    << name << " row " << r << " field " << i;
                std::fseek(f, static_cast<long>(header + r * len + offsets[i]), SEEK_SET);
                std::fwrite(rows[r][i].data(), 1, rows[r][i].size(), f);
            }
        std::fclose(f);
        ws().select(0);
        return ws().use(file, "T", dbf::kExclusive);
    }
    // Every listed field of the current row read both ways.
    static void same(Fields& F, dbf::Area* a, const std::string& where) {
        F.on(a);
        auto check = [&](Fields::Name f, const char* name) {
            SCOPED_TRACE(where + " " + name);
            EXPECT_EQ(F.num(f), fld::num(a, name));
            EXPECT_EQ(F.n(f), fld::n(a, name));
            EXPECT_EQ(F.date(f), fld::date(a, name));
            EXPECT_EQ(std::string(F.text(f)), fld::text(a, name));
            EXPECT_TRUE(F.get(f).exact_equals(fld::get(a, name)) || (F.get(f).is_nil() && fld::get(a, name).is_nil()));
            EXPECT_EQ(F.has(f), a->field_pos(name) != 0);
        };
        check("NUM", "NUM");
        check("MONEY", "MONEY");
        check("FLT", "FLT");
        check("DAY", "DAY");
        check("TXT", "TXT");
        check("FLAG", "FLAG");
        check("NONE", "NONE");
    }
    std::string dir;
};

TEST_F(RowFieldsTest, ReadsWhatTheFieldsByNameReadRowAfterRow) {
    const std::vector<dbf::FieldInfo> fields = {{"NUM", 'N', 5, 0}, {"MONEY", 'N', 9, 2}, {"FLT", 'N', 8, 3},
                                                {"DAY", 'D', 8, 0}, {"TXT", 'C', 6, 0},   {"FLAG", 'L', 1, 0}};
    // NUM, MONEY, FLT, DAY, TXT, FLAG
    const std::vector<std::vector<std::string>> rows = {
        {"    1", "   100.50", "   1.250", "20240229", "ab    ", "T"},
        {"    1", "   100.50", "   1.250", "20240229", "ab    ", "T"},  // the same bytes on another row
        {"     ", "         ", "        ", "        ", "      ", " "},   // blanks
        {"00007", " -0000.01", "  -0.000", "00000000", "\x01\xff  x ", "F"},  // leading zeros, signs, bad date
        {"   1A", "   **.** ", "1e3     ", "99991399", "      ", "?"},   // bytes that are no number or date
        {"-9999", "999999.99", "-999.999", "19000101", "\x86\x86\x86\x86\x86\x86", "t"},  // edges of the widths
        {"   -0", "     -.50", "    .5  ", "20241231", "   a  ", "y"},
    };
    dbf::Area* a = table("t1", fields, rows);
    ASSERT_NE(a, nullptr);
    Fields F;
    for (std::uint32_t r : {1u, 2u, 3u, 1u, 4u, 4u, 5u, 6u, 2u, 7u, 3u}) {
        ASSERT_TRUE(a->go(r));
        same(F, a, "row " + std::to_string(r));
    }
    // A field written: the row's new bytes are read, on this row and on the next with the old bytes.
    ASSERT_TRUE(a->go(1));
    same(F, a, "before the write");
    ASSERT_TRUE(a->put(a->field_pos("NUM"), Value(Num(42))));
    ASSERT_TRUE(a->put(a->field_pos("DAY"), Value(Date::ymd(2025, 1, 31))));
    same(F, a, "after the write");
    ASSERT_TRUE(a->go(2));
    same(F, a, "the row with the old bytes");
    ASSERT_TRUE(a->go(1));
    same(F, a, "the written row again");
}

TEST_F(RowFieldsTest, AnotherTableUnderTheSameAliasIsReadByItsOwnFields) {
    Fields F;
    dbf::Area* a = table("t1", {{"NUM", 'N', 8, 0}, {"DAY", 'D', 8, 0}}, {{"20240101", "20240101"}});
    ASSERT_TRUE(a->go(1));
    same(F, a, "first table");
    // The same bytes, the types swapped, and a field more: nothing read from the first table is given.
    a = table("t2", {{"DAY", 'N', 8, 0}, {"NUM", 'D', 8, 0}, {"TXT", 'C', 8, 0}},
              {{"20240101", "20240101", "20240101"}});
    ASSERT_TRUE(a->go(1));
    same(F, a, "second table");
    ws().close("T");
    F.on(nullptr);
    EXPECT_EQ(F.num("NUM"), Num());
    EXPECT_EQ(F.date("DAY"), Date());
    EXPECT_EQ(F.text("TXT"), "");
    EXPECT_TRUE(F.put("NUM", Value(Num(1))));
}

}  // namespace
}  // namespace tarvel::intake
