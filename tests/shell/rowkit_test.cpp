// The row kit of documents over large tables: keys compare as their values, groups past the few found by
// scanning are found through their index, lines read by place, a missing field as empty, and fields read
// straight from a row's bytes give what the engine's readers give, for every field type and odd bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fixture.hpp"
#include "shell/rowkit.hpp"

namespace tarvel::shell {
namespace {

namespace fs = std::filesystem;

TEST(RowKey, OrdersAsItsParts) {
    auto integer = [](long long v) { return RowKey().integer(v); };
    auto stri = [](long long v) { return RowKey().str(Num(v), 10); };
    // Whole numbers: negative ones first, across the sign and the byte boundaries.
    const std::vector<long long> ordered = {-1000000000000LL, -256, -255, -1, 0, 1, 255, 256, 65536, 1LL << 40};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_TRUE(integer(ordered[i]) < integer(ordered[i + 1])) << ordered[i];
        EXPECT_FALSE(integer(ordered[i + 1]) < integer(ordered[i])) << ordered[i];
    }
    // STR(n, width) as the key expressions write it, fractions and overflow included.
    EXPECT_EQ(stri(7).view(), "         7");
    EXPECT_EQ(stri(-12).view(), "       -12");
    EXPECT_EQ(RowKey().str(Num::val("2.5"), 4).view(), str(Num::val("2.5"), 4));
    EXPECT_EQ(RowKey().str(Num(123456), 4).view(), str(Num(123456), 4));
    // Texts cut or padded to their width, so a later part starts at the same place.
    EXPECT_EQ(RowKey().text("AB", 4).flag(true).view(), "AB  1");
    EXPECT_EQ(RowKey().text("ABCDEF", 4).flag(false).view(), "ABCD0");
    EXPECT_TRUE(RowKey().text("A", 2).byte('9') < RowKey().text("AB", 2).byte('0'));
}

TEST(KeyedGroups, FindsEveryGroupOnceAndSortsThem) {
    // Enough keys to pass from the scan of the first few to the index, met in a shuffled order many times.
    std::vector<int> keys;
    for (int k = 0; k < 200; ++k)
        for (int n = 0; n <= k % 5; ++n) keys.push_back(k * 7 % 200 - 100);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
    KeyedGroups<int> groups;
    std::map<int, int> want;
    int made = 0;
    RowKey key;
    for (int k : keys) {
        key.clear().integer(k);
        groups.at(key, [&] {
            ++made;
            return 0;
        }) += 1;
        ++want[k];
    }
    EXPECT_EQ(made, 200);
    ASSERT_EQ(groups.size(), want.size());
    auto it = want.begin();
    for (auto* g : groups.sorted()) {
        EXPECT_EQ(g->first, RowKey().integer(it->first));
        EXPECT_EQ(g->second, it->second) << it->first;
        ++it;
    }
}

TEST(FieldPlaces, ReadsByPlaceAndAMissingFieldAsEmpty) {
    const fs::path dir = fs::temp_directory_path() / ("tarvel-rowkit-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "LINES.DBF").string();
    ASSERT_TRUE(dbf::Table::create(file, {{"NAME", 'C', 6, 0}, {"SUM", 'N', 10, 2}, {"DAY", 'D', 8, 0}}));
    {
        dbf::Workspace ws;
        dbf::Area* a = ws.use(file, "L", dbf::kExclusive);
        ASSERT_NE(a, nullptr);
        for (auto [name, sum] : std::vector<std::pair<const char*, const char*>>{{"ab", "1.25"}, {"cdef", "-3.50"}}) {
            ASSERT_TRUE(a->append());
            EXPECT_TRUE(a->put("NAME", Value(name)));
            EXPECT_TRUE(a->put("SUM", Value(Num::val(sum), 2)));
            EXPECT_TRUE(a->put("DAY", Value(Date::ymd(2024, 5, 1))));
            EXPECT_TRUE(a->commit());
        }
    }
    dbf::Workspace ws;
    dbf::Area* a = ws.use(file, "L", dbf::kReadOnly);
    ASSERT_NE(a, nullptr);
    enum { SUM, GONE, NAME, DAY, kF };
    const FieldPlaces<kF> in(a, {"SUM", "GONE", "NAME", "DAY"});
    EXPECT_EQ(in[GONE], 0);
    LineRow<kF> row;
    std::vector<std::string> names;
    Num total;
    for (bool more = a->top(); more; more = a->skip()) {
        in.read(row);
        names.emplace_back(row.t(NAME));
        total += row.n(SUM);
        EXPECT_TRUE(row.n(GONE).is_zero());
        EXPECT_EQ(row.t(GONE), "");
        EXPECT_EQ(row.d(DAY), Date::ymd(2024, 5, 1));
        EXPECT_EQ(row.recno, a->recno());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ab    ", "cdef  "}));
    EXPECT_EQ(total, Num::val("-2.25"));
    ws.close_all();
    fs::remove_all(dir);
}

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
    dbf::test::TempDir dir;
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
}  // namespace tarvel::shell
