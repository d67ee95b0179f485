// Fields read straight from a row's bytes give what the engine's readers give, for every field type and
// for the odd bytes a table may hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fixture.hpp"
#include "reports/dialog/line_fields.hpp"

namespace tarvel::reports {
namespace {

using dbf::test::TempDir;

// The bytes of one row: N(5,0), N(8,2), D, C(4), L.
struct RawRow {
    const char* whole;
    const char* money;
    const char* date;
    const char* text;
    const char* flag;
};

TEST(LineFields, SameValuesAsTheEngine) {
    const RawRow rows[] = {
        {"    7", "  123.45", "20240131", "L   ", "T"},
        {"   -7", "   -0.01", "        ", "  ab", "F"},
        {"  +12", "    5   ", "2024013x", "    ", " "},
        {"     ", "        ", "00000000", "-1  ", "Y"},
        {"*****", "********", "20241301", "12  ", "?"},
        {"  1.5", " 1.23456", "19991231", "1 2 ", "t"},
        {"99999", "99999.99", "20000229", "9999", "N"},
        {"-    ", "  -     ", "2024 131", "    ", " "},
        {" 1 2 ", "  1 2.00", "        ", "x   ", " "},
        {"12345", "-9999.99", "20240101", "    ", " "},
    };
    TempDir dir;
    const std::string file = dir / "lines";
    ASSERT_TRUE(dbf::create_table(file, {{"WHOLE", 'N', 5, 0}, {"MONEY", 'N', 8, 2}, {"DATED", 'D', 8, 0},
                                          {"TEXT", 'C', 4, 0}, {"FLAG", 'L', 1, 0}}));
    {
        dbf::Workspace ws;
        dbf::Area* a = ws.use(file, "", dbf::kExclusive);
        ASSERT_NE(a, nullptr);
        for (std::size_t i = 0; i < std::size(rows); ++i) ASSERT_TRUE(a->append());
    }
    // The rows' bytes are laid in the file as another program might have written them.
    std::string bytes = dbf::test::slurp(file + ".dbf");
    ASSERT_GT(bytes.size(), 12u);
    const std::size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    const std::size_t width = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        const std::string row = std::string(" ") + rows[r].whole + rows[r].money + rows[r].date + rows[r].text + rows[r].flag;
        ASSERT_EQ(row.size(), width);
        bytes.replace(header + r * width, width, row);
    }
    dbf::test::spit(file + ".dbf", bytes);

    dbf::Workspace ws;
    dbf::Area* a = ws.use(file, "", dbf::kExclusive);
    ASSERT_NE(a, nullptr);
    std::size_t seen = 0;
    for (bool ok = a->top(); ok; ok = a->skip(), ++seen) {
        for (int pos = 0; pos <= a->fcount() + 1; ++pos) {
            SCOPED_TRACE("row " + std::to_string(a->recno()) + ", field " + std::to_string(pos));
            const RowField f = row_field(a, pos);
            EXPECT_EQ(row_num(a, f), a->field_num(pos));
            EXPECT_EQ(row_int(a, f), a->field_num(pos).to_int());
            EXPECT_EQ(row_date(a, f), a->field_date(pos));
            EXPECT_EQ(row_text(a, f), a->field_text(pos));
        }
    }
    EXPECT_EQ(seen, std::size(rows));
    // A name the table does not have reads as nothing.
    const RowField none = row_field(a, "NOSUCH");
    a->top();
    EXPECT_EQ(row_num(a, none), Num());
    EXPECT_EQ(row_int(a, none), 0);
    EXPECT_TRUE(row_date(a, none).empty());
    EXPECT_TRUE(row_text(a, none).empty());
}

}  // namespace
}  // namespace tarvel::reports
