// The structure check against the period's template, the work fields of the working copy and the financing
// insurer groups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "intake/reception/structure.hpp"
#include "intake/reception/workcopy.hpp"
#include "platform/dbf/table.hpp"
#include "platform/text/cp866.hpp"
#include "statement_fixture.hpp"

namespace tarvel::intake {
namespace {

using testing::changed;
using testing::FieldChange;
using testing::template_fields;
using testing::template_list;

// The periods stand on both sides of each change of template: 202306 and 202307, 202307 and
// 202308, 202412 and 202501. NATIV13 serves 202307 alone, since the month before it gives NATIV12
// and the month after it NATIV14.
TEST(Structure, TemplateOfPeriod) {
    EXPECT_EQ(template_of("202201"), "NATIV12");
    EXPECT_EQ(template_of("202306"), "NATIV12");
    EXPECT_EQ(template_of("202307"), "NATIV13");
    EXPECT_EQ(template_of("202308"), "NATIV14");
    EXPECT_EQ(template_of("202412"), "NATIV14");
    EXPECT_EQ(template_of("202501"), "NATIV15");
}

// Each row starts from the template's own field list, applies its changes and compares the one
// fault reported. A change that gives only a name takes the field out, which is why such rows
// expect the text about an absent field or, where the period tolerates it, no fault.
TEST(Structure, FaultsAgainstTemplate) {
    struct Case {
        const char* what;
        std::string tmpl;
        std::vector<FieldChange> change;
        std::string period;
        bool korr;
        std::string fault;  // UTF-8; "" passes
    };
    // Tolerances that depend on the period come in pairs around their boundary: LEK_PR5 may be
    // absent in 202203 but not in 202204. REAB in 202406 depends on the file kind as well, so the
    // same period passes for a plain file and fails for a correcting one. In the last row SEX is
    // changed first, yet the fault names NUMBER, so the order of the changes does not decide what
    // is reported.
    const Case cases[] = {
        {"as the template", "NATIV15", {}, "202501", false, ""},
        {"missing field", "NATIV15", {{"GUID1"}}, "202501", false, "Отсутствует поле GUID1"},
        {"wrong type", "NATIV15", {{"COD_LPU", 'C', 4, 0}}, "202501", false, "Неверный тип поля COD_LPU"},
        {"wrong width", "NATIV15", {{"COD_SPEC", 'N', 5, 0}}, "202501", false, "Неверный размер поля COD_SPEC"},
        {"wrong decimals", "NATIV15", {{"TARIF", 'N', 10, 3}}, "202501", false, "Неверный размер поля TARIF"},
        {"long text shorter", "NATIV15", {{"NHISTORY", 'C', 40, 0}}, "202501", false, ""},
        {"long text longer", "NATIV15", {{"NHISTORY", 'C', 70, 0}}, "202501", false, "Неверный размер поля NHISTORY"},
        {"text under 50 shorter", "NATIV15", {{"FAMILY", 'C', 30, 0}}, "202501", false, "Неверный размер поля FAMILY"},
        {"254 text shorter", "NATIV15", {{"MEDUS_ID", 'C', 200, 0}}, "202501", false, ""},
        {"SP_DT shorter", "NATIV15", {{"SP_DT2", 'C', 4, 0}}, "202501", false, ""},
        {"KZ any size before 202301", "NATIV12", {{"KZ", 'N', 5, 2}}, "202212", false, ""},
        {"KZ from 202301", "NATIV12", {{"KZ", 'N', 5, 2}}, "202301", false, "Неверный размер поля KZ"},
        {"DET before 202408", "NATIV14", {{"DET"}}, "202407", false, ""},
        {"DET from 202408", "NATIV14", {{"DET"}}, "202408", false, "Отсутствует поле DET"},
        {"REAB up to 202405", "NATIV14", {{"REAB"}}, "202405", false, ""},
        {"REAB 202406 plain file", "NATIV14", {{"REAB"}}, "202406", false, ""},
        {"REAB 202406 correcting file", "NATIV14", {{"REAB"}}, "202406", true, "Отсутствует поле REAB"},
        {"K_ZP before 202401", "NATIV14", {{"K_ZP"}}, "202312", false, ""},
        {"LEK_PR5 before 202204", "NATIV12", {{"LEK_PR5"}}, "202203", false, ""},
        {"LEK_PR5 from 202204", "NATIV12", {{"LEK_PR5"}}, "202204", false, "Отсутствует поле LEK_PR5"},
        {"ONK_USL1 before 202202", "NATIV12", {{"ONK_USL1"}}, "202201", false, ""},
        {"ONK_USL1 from 202202", "NATIV12", {{"ONK_USL1"}}, "202202", false, "Отсутствует поле ONK_USL1"},
        {"first fault wins", "NATIV15", {{"SEX", 'C', 1, 0}, {"NUMBER"}}, "202501", false, "Отсутствует поле NUMBER"},
    };
    for (const auto& c : cases) {
        auto file = changed(template_fields(c.tmpl), c.change);
        // Only the period and the correcting flag vary between rows; the third member stays true
        // throughout the table.
        auto f = structure_fault(template_list(c.tmpl), file, Tolerance{c.period, c.korr, true});
        // No fault is an empty optional and is turned into an empty string, so rows that pass and
        // rows that fail go through one comparison. The fault is in CP866 and has to be converted
        // before it can equal the UTF-8 literals.
        EXPECT_EQ(f ? text::to_utf8(*f) : std::string(), c.fault) << c.what;
    }
    // The companion knows no period tolerances.
    auto x = changed(template_fields("XNATIVE"), {{"ONK_USL3", 'C', 200, 0}});
    // A default Tolerance carries no period, and the shortened ONK_USL3 still passes, so the
    // allowance for long texts does not hang on a period.
    EXPECT_FALSE(structure_fault(template_list("XNATIVE"), x, Tolerance{}));
    x = changed(template_fields("XNATIVE"), {{"GUID1"}});
    // With value_or a missing fault fails the comparison as an empty text, where reading an empty
    // optional directly would be undefined.
    EXPECT_EQ(text::to_utf8(structure_fault(template_list("XNATIVE"), x, Tolerance{}).value_or("")),
              "Отсутствует поле GUID1");
}

// The first argument is the result so far, and the return value joins it with the check of one
// field. A caller can therefore chain calls and learn at the end whether the structure was right
// from the start, while the list is brought into shape on the way.
TEST(Structure, CheckField) {
    std::vector<dbf::FieldInfo> f = {{"PR", 'C', 3, 0}, {"KOEFF", 'N', 6, 3}};
    EXPECT_TRUE(CHECKFIELD(true, f, "KOEFF", 'N', 6, 3));
    // PR is in the list but as text, so the call reports false and also rewrites the entry to the
    // wanted type.
    EXPECT_FALSE(CHECKFIELD(true, f, "PR", 'N', 3, 0));
    EXPECT_EQ(f[0], (dbf::FieldInfo{"PR", 'N', 3, 0}));  // corrected in place
    EXPECT_FALSE(CHECKFIELD(true, f, "SUMMA", 'N', 11, 2));
    // A field that is not in the list is added at its end, and the call still returns false
    // because it had to be added.
    EXPECT_EQ(f.back(), (dbf::FieldInfo{"SUMMA", 'N', 11, 2}));
    // KOEFF matches exactly here, so the false can come only from the first argument.
    EXPECT_FALSE(CHECKFIELD(false, f, "KOEFF", 'N', 6, 3));  // stays false
}

TEST(Structure, WorkFieldsByKindPeriodAndMo) {
    auto names = [](const std::vector<dbf::FieldInfo>& fs) {
        std::string s;
        for (auto& f : fs) s += f.name + " ";
        return s;
    };
    auto find = [](const std::vector<dbf::FieldInfo>& fs, const std::string& n) -> std::optional<dbf::FieldInfo> {
        for (auto& f : fs)
            if (f.name == n) return f;
        return std::nullopt;
    };
    // The same NATIV14 input is used for the 2022 and 2023 calls too, so differences in the result
    // come from the kind, the period and the МО number, not from the input structure.
    const auto input = template_fields("NATIV14");
    auto poly = work_fields(1, "202405", "2024", 1, input);
    auto stac = work_fields(2, "202405", "2024", 1, input);
    auto para = work_fields(3, "202405", "2024", 1, input);
    auto amb = work_fields(4, "202405", "2024", 1, input);
    EXPECT_EQ(find(poly, "DISP_TYP")->len, 2);
    // The width of a work field can depend on the period: DISP_TYP is 2 wide in 202405 and 1 wide
    // in 202305.
    EXPECT_EQ(find(work_fields(1, "202305", "2023", 1, input), "DISP_TYP")->len, 1);
    EXPECT_EQ(find(work_fields(2, "202205", "2022", 1, input), "OVER_BASE")->len, 1);
    EXPECT_TRUE(find(poly, "GZ") && find(poly, "SUMV2") && find(poly, "LVL"));
    EXPECT_FALSE(find(stac, "GZ"));
    EXPECT_TRUE(find(stac, "LVL") && find(stac, "BED_STAT"));
    EXPECT_FALSE(find(para, "DIAL") || find(para, "SPEC1_T"));
    EXPECT_FALSE(find(amb, "OVER_BASE") || find(amb, "LVL"));
    // Periods and МО.
    EXPECT_FALSE(find(poly, "DISPPERIOD") || find(poly, "KOEF_PRI") || find(poly, "SPEC1_FLD"));
    EXPECT_TRUE(find(work_fields(1, "202303", "2023", 1, input), "DISPPERIOD"));
    // TAR1_T2 needs both conditions at once. The next two calls change one of them each, the МО to
    // 134 and then the period to 202411, and the field is gone both times.
    EXPECT_TRUE(find(work_fields(1, "202412", "2024", 133, input), "TAR1_T2"));
    EXPECT_FALSE(find(work_fields(1, "202412", "2024", 134, input), "TAR1_T2"));
    EXPECT_FALSE(find(work_fields(1, "202411", "2024", 133, input), "TAR1_T2"));
    // A kind's field that the input already has is kept, except LVL; a period condition always holds.
    auto with = input;
    // The three added fields cover the three ways an input field is treated for kind 4: GZ stays,
    // LVL is dropped although the input has it, and DISPPERIOD is dropped because 202405 does not
    // meet its period condition.
    with.push_back({"GZ", 'C', 2, 0});
    with.push_back({"LVL", 'C', 3, 0});
    with.push_back({"DISPPERIOD", 'N', 1, 0});
    auto amb2 = work_fields(4, "202405", "2024", 1, with);
    EXPECT_TRUE(find(amb2, "GZ"));
    EXPECT_FALSE(find(amb2, "LVL"));
    EXPECT_FALSE(find(amb2, "DISPPERIOD"));
    EXPECT_NE(names(poly), names(amb));
}

// A number field's bytes are taken as they are only when they are exactly what the field writes for the
// value they read as; every other spelling is written anew from its value.
TEST(Structure, PlainNumberBytesAreTheFieldsOwn) {
    struct Case {
        const char* bytes;
        int dec;
        bool plain;
    } cases[] = {
        {"  123", 0, true},  {"    0", 0, true},    {"12345", 0, true},  {" 1.50", 2, true},  {" 0.05", 2, true},
        {"123  ", 0, false}, {"  012", 0, false},   {"     ", 0, false}, {"-12.5", 1, false}, {"  1.5", 2, false},
        {"  .50", 2, false}, {" 1,50", 2, false},   {"  1.5", 0, false}, {"+12.0", 1, false}, {" 00.5", 1, false},
        {"    1", 1, false}, {"00000", 0, false},   {"   -0", 0, false},
        // Fields wider than a machine word: blank runs across and up to its edges.
        {"        7", 0, true}, {"       7 ", 0, false}, {"                ", 0, false}, {"               9", 0, true},
        {"        12.50", 2, true}, {"         -1.00", 2, false}, {"        ", 0, false}, {"       1", 0, true},
        {"                 0.0", 1, true}, {"        \t5", 0, false},
    };
    for (const auto& c : cases) {
        const int len = static_cast<int>(std::strlen(c.bytes));
        EXPECT_EQ(plain_number(c.bytes, len, c.dec), c.plain) << "[" << c.bytes << "] " << c.dec;
        // The round trip is checked for plain rows only: "  123" reads as 123, and 123 written 5
        // wide gives "  123" again. Rows that are not plain are not required to come out
        // differently.
        if (c.plain) {
            EXPECT_EQ(str(Num::val(c.bytes), len, c.dec), c.bytes) << c.bytes;
        }
    }
}

// The working copy's way with a number field's bytes gives what the whole test gives: blank fields whose
// zero fits and whose zero does not, plain numbers, other spellings, bytes that are no number.
TEST(Structure, NumberCopyMatchesTheWholeTest) {
    // This is the reference that number_copy() has to agree with, written as the slow sequence of
    // full tests. The order matters: the blank test comes first, so a blank field whose zero fits
    // never reaches the number tests.
    const auto whole = [](std::string_view b, int dec, bool zero_fits) {
        // An empty view has no character other than a blank either, so a field of length 0 gives
        // Zero when the zero fits.
        if (zero_fits && b.find_first_not_of(' ') == std::string_view::npos) return NumberCopy::Zero;
        // Bytes are kept for two opposite reasons: they are already what the field would write, or
        // they hold something that is no number, such as "1A ", and have no value to write anew.
        if (plain_number(b.data(), static_cast<int>(b.size()), dec) ||
            (!text::alltrim(b).empty() && !Num::parse(b)))
            return NumberCopy::Bytes;
        // What is left are numbers in another spelling, such as "007", and blank fields whose zero
        // does not fit.
        return NumberCopy::Value;
    };
    struct Case {
        const char* bytes;
        int dec;
        NumberCopy blank_zero_fits;  // what zero_fits gives
    } cases[] = {
        {"   ", 0, NumberCopy::Zero},        {"  0", 0, NumberCopy::Bytes},    {"007", 0, NumberCopy::Value},
        {"-5 ", 0, NumberCopy::Value},       {" -0", 0, NumberCopy::Value},    {"1A ", 0, NumberCopy::Bytes},
        {" 1 ", 0, NumberCopy::Value},       {"  .5", 1, NumberCopy::Value},   {"12.50", 2, NumberCopy::Bytes},
        {"12.5 ", 2, NumberCopy::Value},     {" 0.00", 2, NumberCopy::Bytes},  {"-1.00", 2, NumberCopy::Value},
        {"1.2.3", 1, NumberCopy::Bytes},     {"\xff  ", 0, NumberCopy::Bytes}, {"  A", 0, NumberCopy::Bytes},
        {"           ", 2, NumberCopy::Zero}, {"        7 ", 0, NumberCopy::Value}, {"", 0, NumberCopy::Zero},
        {"+12", 0, NumberCopy::Value},       {"1e5", 0, NumberCopy::Bytes},    {"  \t", 0, NumberCopy::Bytes},
    };
    for (const auto& c : cases) {
        const int len = static_cast<int>(std::strlen(c.bytes));
        // The expected column applies to zero_fits being true. With false only the reference
        // decides, and a blank field then moves from Zero to Value.
        for (bool zero_fits : {true, false}) {
            const NumberCopy got = number_copy(c.bytes, len, c.dec, zero_fits);
            EXPECT_EQ(got, whole(std::string_view(c.bytes, static_cast<std::size_t>(len)), c.dec, zero_fits))
                << "[" << c.bytes << "] " << c.dec << " " << zero_fits;
            if (zero_fits) {
                EXPECT_EQ(got, c.blank_zero_fits) << "[" << c.bytes << "] " << c.dec;
            }
        }
    }
}

// The code alone does not settle the group. "3 " gives 3 in 202203 and 58 from 202204, and "58"
// itself has no group before that month. "1 " and "1" give the same group, so a trailing blank has
// no effect, and a code without a group, like an empty one, gives 0.
TEST(Structure, FinancingInsurerGroup) {
    struct Case {
        const char* code;
        const char* period;
        int group;
    };
    const Case cases[] = {{"57", "202405", 57}, {"30", "202405", 30}, {"36", "202405", 36}, {"1 ", "202405", 36},
                          {"1", "202405", 36},  {"3 ", "202203", 3},  {"44", "202203", 3},  {"58", "202203", 0},
                          {"3 ", "202204", 58}, {"45", "202204", 58}, {"58", "202204", 58}, {"31", "202405", 39},
                          {"38", "202405", 39}, {"39", "202405", 39}, {"12", "202405", 0},  {"", "202405", 0}};
    for (const auto& c : cases) EXPECT_EQ(FSMOFIN(c.code, c.period), c.group) << c.code << " " << c.period;
}


// A number field's bytes are refused only when the number they read as does not fit the field: blank
// fields, plain numbers and other spellings of numbers that fit pass, whatever their first and last bytes.
TEST(Structure, ValueFaultFindsNumbersTheirFieldCannotHold) {
    // mkdtemp() overwrites the six X characters in the string itself, so afterwards dir holds the
    // name of the directory that was made.
    std::string dir = ::testing::TempDir() + "value_fault_XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string file = dir + "/nums.dbf";
    struct Case {
        const char* a;  // N 3,0
        const char* b;  // N 4,1
        bool fault;
    } cases[] = {
        {"  1", "99.9", false}, {"   ", "    ", false}, {"1  ", " 9  ", false}, {"-99", "-9.9", false},
        {"007", "9  9", false}, {" 1 ", "  .5", false}, {"  1", "9999", true},  {"  1", "999 ", true},
        {"  1", "99  ", false}, {"1A ", "  1 ", false}, {"  1", "-999", true},  {"  1", "  0 ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.a + "] [" + c.b + "]");
        // The table is created again for every row, so the file holds just the one record under
        // test and a fault cannot come from an earlier row.
        ASSERT_TRUE(dbf::Table::create(file, {{"A", 'N', 3, 0}, {"B", 'N', 4, 1}}));
        auto t = dbf::Table::open(file, dbf::kExclusive);
        ASSERT_NE(t, nullptr);
        // The buffer starts as blanks, which also leaves the deletion mark in front of the fields
        // blank, so the record counts as live.
        std::vector<char> rec(t->record_len(), ' ');
        // The bytes are copied straight into the record because put() takes a value and could not
        // leave spellings such as "007" or "1  " in the file. Exactly 3 and 4 bytes go in, without
        // the terminator.
        std::memcpy(rec.data() + t->field_offset(0), c.a, 3);
        std::memcpy(rec.data() + t->field_offset(1), c.b, 4);
        ASSERT_EQ(t->append(rec.data()), 1u);
        // The first handle holds the file exclusively, so it has to be released before the second
        // open, which then reads the record from the file.
        t.reset();
        t = dbf::Table::open(file, dbf::kExclusive);
        ASSERT_NE(t, nullptr);
        // B has 4 characters with one decimal, so 99 fits as "99.0" while 9999 would need six
        // characters and 999 five. That is why "9999" and "999 " are faults although their bytes
        // fill the field without overflow.
        EXPECT_EQ(value_fault(*t).has_value(), c.fault);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvel::intake
