// The patient's identification and the loop's own record checks, each over a small record and small books:
// СНИЛС and unified policy numbers with their check digits, policy kinds, names, documents by kind, the
// representative and the birth date, and the date and age rules at their month thresholds.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "intake/controls/ages.hpp"
#include "intake/controls/hospital.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lookups.hpp"
#include "intake/controls/patient.hpp"
#include "intake/controls/record_checks.hpp"
#include "mek_fixture.hpp"
#include "platform/value/vars.hpp"

namespace tarvel::intake {
namespace {

using namespace controls;

// The first nine digits are weighted 9 down to 1 and summed, and the last two must equal the sum
// modulo 101, with 100 written as 00. For 112233445 the sum is 95, so 95 passes and 96 fails. For
// 001001999, just above the exempt numbers, the sum is 7+4+27+18+9 = 65, so 12 fails.
TEST(Snils, ElevenDigitsWithTheirCheckNumber) {
    struct Case {
        const char* snils;
        // The two answers are kept apart: digits is what _FPERS_NUM must say about the shape,
        // check what _CHECKPF must say about the last two digits. A text of the wrong shape has to
        // fail both, so _CHECKPF is also tried on texts too short, too long or holding other
        // characters.
        bool digits, check;
    } cases[] = {
        {"11223344595", true, true},    // 1*9+1*8+2*7+2*6+3*5+3*4+4*3+4*2+5*1 = 95
        {"11223344596", true, false},
        {"00100199812", true, true},    // up to 001-001-998 any check number passes
        {"00100199912", true, false},
        {"12345678964", true, true},    // 165 mod 101 = 64
        {"00101998900", true, true},    // a weighted sum of 100 gives 00
        {"00102998500", true, true},    // 101 gives 00 too
        {"00102998501", true, false},
        {"1122334459", false, false},   // ten characters
        {"112233445951", false, false},
        {"1122334459a", false, false},
        {"112-233-445 95", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_FPERS_NUM(c.snils), c.digits) << c.snils;
        EXPECT_EQ(_CHECKPF(c.snils), c.check) << c.snils;
    }
}

// For 745641088400000 the digits at odd places, read right to left, make 80457, doubled 160914,
// with digit sum 21. The digits at even places add 4+6+1+8+4 = 23. The total of 44 needs 6 to
// reach the next ten, so the check digit is "6".
TEST(UnifiedPolicy, CheckDigitAndComplements) {
    struct Case {
        const char* first15;
        const char* check;
    } cases[] = {
        {"745641088400000", "6"},
        {"745613083700001", "6"},
        {"000000000000000", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FUIPCALCKR(c.first15), c.check) << c.first15;
    // FDOP9 replaces each digit by its difference from 9, so 43 becomes 56. The birth digits of
    // the unified numbers further down are complemented in the same way.
    EXPECT_EQ(FDOP9("0123456789"), "9876543210");
    EXPECT_EQ(FDOP9("43"), "56");
}

// The check digit written out with digit strings, as the rule reads: right to left, the digits at even
// places appended to the doubled number their odd neighbours make, summed digit by digit.
std::string check_digit_by_strings(const std::string& number) {
    // Fewer than fifteen characters, or a non-digit among the first fifteen, gives an empty text.
    // Characters after the fifteenth are not looked at, so a full sixteen-character number can be
    // passed too. The guard also keeps std::stoll from seeing a sign or a blank, which it would
    // accept.
    if (number.size() < 15 || number.substr(0, 15).find_first_not_of("0123456789") != std::string::npos) return "";
    std::string odd, even;
    // Places are counted from 1 at the left, while the string index starts at 0, hence pos - 1.
    // Going from 15 down to 1 leaves eight digits in odd and seven in even, both in reverse order.
    for (int pos = 15; pos >= 1; --pos) (pos % 2 ? odd : even) += number[static_cast<std::size_t>(pos - 1)];
    // The odd digits are doubled as one number, not digit by digit. At most this is 99999999 * 2,
    // far inside long long. Leading zeros are lost in the conversion, which leaves the digit sum
    // unchanged.
    const std::string whole = even + std::to_string(std::stoll(odd) * 2);
    int sum = 0;
    for (char c : whole) sum += c - '0';
    // A sum that is already a multiple of ten must give 0. Without that case the subtraction would
    // give 10, two characters instead of one digit.
    return std::to_string(sum % 10 == 0 ? 0 : 10 - sum % 10);
}

// FUIPCALCKR is compared with the plain calculation above on chosen edge texts and on 2000
// generated numbers. Both must also agree on the empty answer for texts that are not fifteen
// digits.
TEST(UnifiedPolicy, CheckDigitMatchesTheDigitStrings) {
    // The edges are all zeros, all nines, a single digit at either end, odd or even places only,
    // and sixteen characters. The malformed ones have fourteen characters, a letter, a trailing or
    // leading blank, or a minus sign. The last two would pass a check that relied on number
    // parsing alone.
    std::vector<std::string> numbers = {
        "000000000000000", "999999999999999", "000000000000001", "100000000000000", "000000000000009",
        "050505050505050", "505050505050505", "0000000000000005", "7456410884000006", "12345678901234",
        "1234567890123a5", "12345678901234 ", " 23456789012345", "-23456789012345",
    };
    // The fixed starting value makes each run test the same numbers, so a failure can be repeated.
    // It must not be zero, because the shifts and exclusive-ors below would then give zero for
    // ever.
    std::uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // The remainder keeps the value below 10 to the 15th, so its text has at most fifteen
        // characters. The count of padding zeros on the next line therefore cannot go below zero
        // and wrap around.
        std::string v = std::to_string(x % 1000000000000000ULL);
        numbers.push_back(std::string(15 - v.size(), '0') + v);
    }
    // The quotes in the failure text make leading and trailing blanks of a number visible.
    for (const auto& v : numbers) EXPECT_EQ(FUIPCALCKR(v), check_digit_by_strings(v)) << "'" << v << "'";
}

// A record of May 2024 with fields replaced, in the working copy; the record's state as the loop leaves it
// before these checks.
class PatientChecks : public testing::IntakeEnv {
protected:
    // The books hold just the rows the cases need, and what a book lacks matters as much: insurer
    // 44 and document kind 77 are absent on purpose. A test that needs other rows calls table
    // again after this, as the financing test does for SMO.
    void SetUp() override {
        IntakeEnv::SetUp();
        table("SMO", {{"NPP", 'N', 2, 0}, {"NAME", 'C', 60, 0}}, "STR(NPP,2)", {"NPP;NAME", "5;СМК", "33;Прежняя"});
        // A number listed here is accepted for the stated birth date and sex although its own
        // digits do not give them. The birth digits test uses the same number with this date and
        // with the day after.
        table("UIP_EXC", {{"UIP", 'C', 16, 0}, {"BDAY", 'D', 8, 0}, {"SEX", 'N', 1, 0}}, "UIP",
              {"UIP;BDAY;SEX", uip("740000000000000") + ";01.01.1970;1"});
        // Two number ranges of insurer 5 in the series ВС leave a gap between 199999 and 300000.
        // Number 150000 lies in the first range, and 250000 falls in the gap and must be rejected.
        table("SNP", {{"SMO_ID", 'N', 3, 0}, {"S", 'C', 3, 0}, {"NB", 'N', 9, 0}, {"NE", 'N', 9, 0}},
              "STR(SMO_ID,3)+S+STR(NB,9)", {"SMO_ID;S;NB;NE", "5;ВС;100000;199999", "5;ВС;300000;399999"});
        // КИМ with the one-letter name Е lets through a whole name that the length rule would
        // reject. ЗАБЛОЦКАЯ is the listed surname in -КАЯ that a man may bear without a
        // patronymic; the test's record keeps the name Сергей, not the ЯН of this row.
        table("FIO_EXC", {{"FAMILY", 'C', 40, 0}, {"NAME", 'C', 40, 0}, {"FATHER", 'C', 40, 0}}, "UPPER(FAMILY)",
              {"FAMILY;NAME;FATHER", "КИМ;Е;", "ЗАБЛОЦКАЯ;ЯН;"});
        // The second column is the template for the series, the third the template for the number.
        // The cases show how templates are read: 99 99 wants two digits, a blank and two digits,
        // R-ББ a Roman numeral, a hyphen and two Russian letters, and ЦЦ two digits or two Russian
        // capitals.
        table("DOCTYPE", {{"NPP", 'N', 2, 0}, {"SDOCTMPL", 'C', 20, 0}, {"NDOCTMPL", 'C', 20, 0}}, "STR(NPP,2)",
              {"NPP;SDOCTMPL;NDOCTMPL", "3;R-ББ;999999", "9;S1;SSSSSSSSSSSSSSSSSSSS", "14;99 99;999999",
               "13;ЦЦ;9999999", "15;S;99999999"});
    }
    // Appends the matching check digit, so a case about birth date or sex cannot fail for a wrong
    // check digit as well.
    static std::string uip(const std::string& first15) { return first15 + FUIPCALCKR(first15); }

    // Builds a one-row source from a valid default person and the fields in over, then resets the
    // record's state. Only the accounting month follows ym: the care dates stay in May 2024 unless
    // a case replaces them. That is why a case for 202307 may hold dates of 2024.
    void record(const std::map<std::string, std::string>& over, const std::string& ym = "202405") {
        std::map<std::string, std::string> f = {
            {"FAMILY", "Петров"}, {"NAME", "Сергей"}, {"FATHER", "Иванович"}, {"SEX", "1"}, {"DATE", "12.03.1968"},
            {"COD_SMO", "5"}, {"VPOLIC", "3"}, {"NUMBER", uip("745613083700001")}, {"NOVOR", "0"},
            {"DATE_BEG", "02.05.2024"}, {"DATE_END", "02.05.2024"}, {"DATE_POST", "02.05.2024"},
            {"DATE_VIPIS", "02.05.2024"}, {"PLACE", "1"}, {"USL_OK", "3"}, {"COD_LPU", "1"},
        };
        // A field named in over replaces the default, and a name the defaults lack becomes a
        // further column. An empty text leaves the column in place with a blank value.
        for (auto& [k, v] : over) f[k] = v;
        std::string head, line;
        bool first = true;
        // The header and the row are filled in one pass over the map, so names and values stay in
        // step. The columns come out in alphabetical order.
        for (auto& [k, v] : f) {
            head += (first ? "" : ";") + k;
            line += (first ? "" : ";") + v;
            first = false;
        }
        // Kind 1 is set here for each record. A test about stays or the ambulance must therefore
        // call period again after record, or its kind would be overwritten.
        period(ym, 1);
        src({head, line});
        // A fresh state drops the errors, warnings and flags of the case before. Whatever a test
        // puts into the state, such as tags, rule dates or the history, has to be set after this
        // call.
        r.record = RecordState{};
        r.record.CYM2 = r.record.rule_month = ym;
    }
    // Each error becomes its code, a blank and its comment, so an error without a comment reads
    // "156 " with the blank at the end. The expected lists are compared in order, which fixes the
    // sequence in which the checks report as well as the codes.
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (auto& e : r.record.AERR) out.push_back(std::to_string(e.code) + " " + text::to_utf8(e.comment));
        return out;
    }
    RecordState& s() { return r.record; }
};

// The digits after 74 are nines' complements. For a woman born 15.03.1985, 56 gives 43, which is
// month 3 plus 40; 4108 gives 5891, the year 1985 backwards; 84 gives day 15. For a man 34 gives
// 65, the day plus 50. For a birth in 1950 the month part is 23, in 2005 it is 03.
TEST_F(PatientChecks, BirthDigitsOfTheUnifiedNumber) {
    struct Case {
        const char* what;
        std::string number, date, sex;
        // In these cases 154 goes with the month, 155 with the year and 156 with the sex. Letters
        // in the month part bring 154 alone, while the year 0985 brings 154 and 155, as neither
        // the month part nor the year then fits.
        std::vector<std::string> want;
    } cases[] = {
        {"woman born 15.03.1985", uip("745641088400000"), "15.03.1985", "0", {}},
        {"man born that day", uip("745641083400000"), "15.03.1985", "1", {}},
        {"a woman's number for a man", uip("745641088400000"), "15.03.1985", "1", {"156 "}},
        {"month and year of another birth", uip("745541078400000"), "15.03.1985", "0", {"154 ", "155 "}},
        {"born 1950: month + 20", uip("747694088400000"), "15.03.1950", "0", {}},
        {"born 2005: the month itself", uip("749649978400000"), "15.03.2005", "0", {}},
        {"listed with the person's birth date and sex", uip("740000000000000"), "01.01.1970", "1", {}},
        {"listed for another birth date", uip("740000000000000"), "02.01.1970", "1", {"154 ", "155 ", "156 "}},
        {"letters where the month stands", "74ab410884000006", "15.03.1985", "0", {"154 "}},
        {"a year of three digits", "745641088400000", "15.03.0985", "0", {"154 ", "155 "}},
    };
    for (const auto& c : cases) {
        record({{"NUMBER", c.number}, {"DATE", c.date}, {"SEX", c.sex}});
        PUIPDECODE(r, s(), c.number, 3);
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

// The month decides several cases: insurer 33 is accepted from 202212, certificates are compared
// with their ranges up to 202211, and a unified number beside an old policy is checked from
// 202407. Each of these thresholds is tried on both sides.
TEST_F(PatientChecks, InsurerAndPolicyKinds) {
    struct Case {
        const char* what;
        // The fields are replacements over the valid default, so an empty map stands for a correct
        // unified policy of insurer 5. In "letters in the number" the A sits among the first
        // fifteen characters, for which no check digit can be computed, so 148 follows 150.
        std::map<std::string, std::string> fields;
        std::string ym;
        std::vector<std::string> want;
    } cases[] = {
        {"unified number", {}, "202405", {}},
        {"unified number of 15 digits", {{"NUMBER", "745613083700001"}}, "202405", {"147 "}},
        {"wrong check digit", {{"NUMBER", "7456130837000010"}}, "202405", {"148 "}},
        {"letters in the number", {{"NUMBER", "74561308370000A6"}}, "202405", {"150 ", "148 "}},
        {"insurer not in the book", {{"COD_SMO", "44"}}, "202405", {"32 (Cod_Smo=44)"}},
        {"insurer with a leading zero", {{"COD_SMO", "05"}}, "202405", {"261 (Cod_Smo='05')"}},
        {"insurer 33 up to 202211", {{"COD_SMO", "33"}}, "202211", {"201 "}},
        {"insurer 33 from 202212", {{"COD_SMO", "33"}}, "202212", {}},
        {"no policy with an insurer", {{"VPOLIC", "0"}, {"NUMBER", "-1"}}, "202405", {"140 (Cod_Smo='5')", "153 "}},
        {"no policy, no insurer", {{"VPOLIC", "0"}, {"NUMBER", "-1"}, {"COD_SMO", "0"}}, "202405", {}},
        {"no policy, a number", {{"VPOLIC", "0"}, {"NUMBER", "12"}, {"COD_SMO", "0"}}, "202405", {"143 ", "152 "}},
        {"old policy", {{"VPOLIC", "1"}, {"NUMBER", "1234567"}}, "202405", {}},
        {"old policy above the range", {{"VPOLIC", "1"}, {"NUMBER", "19015001"}}, "202405", {"144 "}},
        {"old policy of 16 digits", {{"VPOLIC", "1"}, {"NUMBER", "1234567890123456"}}, "202405", {"210 "}},
        {"old policy with a bad UIP from 202407", {{"VPOLIC", "1"}, {"NUMBER", "1234567"}, {"UIP", "7456130837000010"}},
         "202407", {"148 (UIP=7456130837000010)"}},
        {"old policy with a bad UIP before 202407", {{"VPOLIC", "1"}, {"NUMBER", "1234567"}, {"UIP", "7456130837000010"}},
         "202406", {}},
        {"kind out of range", {{"VPOLIC", "7"}}, "202405", {"149 (VPolic='7')"}},
        {"series on a unified policy", {{"SPOLIC", "АБ"}}, "202405", {"141 "}},
        {"unified policy without an insurer", {{"COD_SMO", "0"}}, "202405", {"145 "}},
        {"certificate in its insurer's range", {{"VPOLIC", "2"}, {"SPOLIC", "ВС"}, {"NUMBER", "150000"}}, "202211", {}},
        {"certificate out of the range", {{"VPOLIC", "2"}, {"SPOLIC", "ВС"}, {"NUMBER", "250000"}}, "202211",
         {"146 ' 5'"}},
        {"certificate without a series", {{"VPOLIC", "2"}, {"NUMBER", "150000"}}, "202211", {"234 "}},
        {"certificate after 202211", {{"VPOLIC", "2"}, {"SPOLIC", "ВС"}, {"NUMBER", "250000"}}, "202212", {}},
    };
    for (const auto& c : cases) {
        record(c.fields, c.ym);
        FCHCOD_SMO(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

// The name check of a trimmed upper-case text (as the name checks make it) takes it as CHECKNAME does:
// upper case of upper case changes nothing, for every byte.
TEST(Names, UpperCaseTextIsCheckedAsItStands) {
    // One string holds all 256 byte values, so a single comparison covers the whole code page. The
    // counter is an int because a char could not reach 256 and the loop would not end.
    std::string every;
    for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
    EXPECT_EQ(text::upper(text::upper(every)), text::upper(every));
    // Russian letters plus a blank and a hyphen are allowed. Smith, the apostrophe and the digit
    // in the list below are there to reach the refusing branches as well.
    NameChars allowed;
    allowed.russian = true;
    allowed.separators = " -";
    for (const char* name : {"Петров", "петров-водкин", "Анна Мария", "ёлкина", "Smith", "Ив--анов", "-Ив", "Ив ",
                             " Ив", "О'Нил", "Ив1", ""}) {
        // The names are converted, trimmed and upper-cased before both calls, so "Ив " and " Ив"
        // both arrive as ИВ. The test asks only that the two functions agree; which names pass is
        // settled in the next test.
        const std::string v = text::upper(text::alltrim(text::to_cp866(name)));
        EXPECT_EQ(check_upper_name(v, allowed), CHECKNAME(v, allowed)) << name;
    }
}

// A man's surname in -КАЯ passes with a patronymic in -ИЧ or when the surname is listed; with
// Ивановна it gives 1465, and the patronymic itself 39. The default patronymic Иванович is also
// what makes the female case fail, as only her sex, surname and name are replaced.
TEST_F(PatientChecks, NamesWithTheAllowedCharacters) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        std::vector<std::string> want;
    } cases[] = {
        {"plain name", {}, {}},
        {"double surname", {{"FAMILY", "Петров-Водкин"}}, {}},
        {"blank inside", {{"FAMILY", "Де Голль"}}, {}},
        {"Latin letters", {{"FAMILY", "Petrov"}}, {"35 (Fam_P='Petrov')"}},
        {"digits", {{"NAME", "Сергей2"}}, {"37 (Im_P='Сергей2')"}},
        {"one letter", {{"NAME", "С"}}, {"37 (Im_P='С')"}},
        {"two separators", {{"FAMILY", "Петров--Водкин"}}, {"35 (Fam_P='Петров--Водкин')"}},
        {"separator at the end", {{"FAMILY", "Петров-"}}, {"35 (Fam_P='Петров-')"}},
        {"whole name listed", {{"FAMILY", "Ким"}, {"NAME", "Е"}, {"FATHER", ""}}, {}},
        {"no surname nor name", {{"FAMILY", ""}, {"NAME", ""}}, {"36 "}},
        {"patronymic НЕТ", {{"FATHER", "Нет"}}, {"38 (Ot_P='Нет')"}},
        {"male КАЯ with ИЧ", {{"FAMILY", "Высоцкая"}}, {}},
        {"male КАЯ with НА", {{"FAMILY", "Высоцкая"}, {"FATHER", "Ивановна"}},
         {"1465 (Fam_P='Высоцкая', Sex_P=1)", "39 (Ot_P='Ивановна', Sex_P=1)"}},
        {"male КАЯ listed", {{"FAMILY", "Заблоцкая"}, {"FATHER", ""}}, {}},
        {"female with ИЧ", {{"SEX", "0"}, {"FAMILY", "Петрова"}, {"NAME", "Анна"}}, {"39 (Ot_P='Иванович', Sex_P=0)"}},
    };
    for (const auto& c : cases) {
        record(c.fields);
        // The names and the sex are passed in as arguments, read here from the record just built.
        PCHECKFIO2(r, s(), t("FAMILY"), t("NAME"), t("FATHER"), n("SEX"));
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

// The passport number shows three separate refusals against the template 999999: seven digits give
// 268, five give 270, and six characters with a blank inside give 269. The series is compared as
// it stands, so 7508 without its blank fails the template 99 99.
TEST_F(PatientChecks, DocumentsByKind) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        std::string ym;
        // For the foreign passport a Latin A beside a Russian Б is refused as a mixture, yet XV-АБ
        // passes, because the Roman numeral counts as a number and not as Latin letters. A number
        // with a Russian Ж is refused even though the series may be Russian.
        std::vector<std::string> want;
    } cases[] = {
        {"passport", {{"DOCTYPE", "14"}, {"DOCSER", "75 08"}, {"DOCNUM", "123456"}}, "202405", {}},
        {"passport series without its blank", {{"DOCTYPE", "14"}, {"DOCSER", "7508"}, {"DOCNUM", "123456"}}, "202405",
         {"267  (DocType='14', DocSer='7508', шаблон серии='99 99')"}},
        {"passport number too long", {{"DOCTYPE", "14"}, {"DOCSER", "75 08"}, {"DOCNUM", "1234567"}}, "202405",
         {"268 (DocType='14', DocNum='1234567', шаблон номера='999999')"}},
        {"passport number too short", {{"DOCTYPE", "14"}, {"DOCSER", "75 08"}, {"DOCNUM", "12345"}}, "202405",
         {"270 : не соответствует шаблону номера для данного типа документа УДЛ(DocType='14', DocNum='12345', "
          "шаблон номера='999999')"}},
        {"number with a blank", {{"DOCTYPE", "14"}, {"DOCSER", "75 08"}, {"DOCNUM", "12 456"}}, "202405",
         {"269 (DocType='14', DocNum='12 456')"}},
        {"birth certificate", {{"DOCTYPE", "3"}, {"DOCSER", "IV-АБ"}, {"DOCNUM", "123456"}}, "202405", {}},
        {"birth certificate with an Arabic numeral", {{"DOCTYPE", "3"}, {"DOCSER", "4-АБ"}, {"DOCNUM", "123456"}},
         "202405", {"267  (DocType=' 3', DocSer='4-АБ', шаблон серии='R-ББ')"}},
        {"foreign passport, Latin", {{"DOCTYPE", "9"}, {"DOCSER", "AB"}, {"DOCNUM", "X12345"}}, "202405", {}},
        {"foreign passport, Russian and Latin", {{"DOCTYPE", "9"}, {"DOCSER", "AБ"}, {"DOCNUM", "X12345"}}, "202405",
         {"267 : cерия может состоять из цифр, пробелов, тире, букв русского (или) латинского алфавитов "
          "(одновременно русские и латинские запрещены) (DocType=' 9', DocSer='AБ', шаблон серии='S1')"}},
        {"foreign passport, a Roman numeral is a number", {{"DOCTYPE", "9"}, {"DOCSER", "XV-АБ"}, {"DOCNUM", "7"}},
         "202405", {}},
        {"foreign number with Russian letters", {{"DOCTYPE", "9"}, {"DOCSER", "AB"}, {"DOCNUM", "Ж12345"}}, "202405",
         {"270 : номер может состоять из цифр и прописных букв латинского алфавита (DocType=' 9', DocNum='Ж12345')"}},
        {"two letters or two digits", {{"DOCTYPE", "13"}, {"DOCSER", "А1"}, {"DOCNUM", "1234567"}}, "202405",
         {"267 : серия должна состоять из двух цифр или двух русских заглавных букв (DocType='13', DocSer='А1', "
          "шаблон серии='ЦЦ')"}},
        {"type not in the book", {{"DOCTYPE", "77"}}, "202405", {"264  : код не найден в справочнике (DocType='77')"}},
        {"no type from 202305", {{"VPOLIC", "1"}, {"NUMBER", "1"}}, "202305", {"1969 "}},
        {"no type but a series", {{"DOCSER", "75 08"}, {"VPOLIC", "1"}, {"NUMBER", "1"}}, "202304",
         {"262 (DocSer='75 08')"}},
        {"no type with a unified policy", {}, "202405", {}},
        {"a child's passport", {{"DOCTYPE", "14"}, {"DOCSER", "75 08"}, {"DOCNUM", "123456"}, {"DATE", "01.01.2012"}},
         "202405", {"1970 пациента (DocType='14')"}},
    };
    for (const auto& c : cases) {
        record(c.fields, c.ym);
        // The series, number, date and issuer are checked only when the kind of document lets the
        // checks go on. A refused kind therefore does not bring further errors about a template
        // that cannot be found, as the case of kind 77 shows.
        if (_CHECKCDOC(r, s())) {
            _CHECKSDOC(r, s());
            _CHECKNDOC(r, s());
            _CHDOCDATE(r, s());
            _CHDOCORG(r, s());
        }
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

TEST_F(PatientChecks, IssueDateAndIssuerFrom202305) {
    // The policy is changed to kind 1 on purpose. With the default unified policy the passport
    // cases above state no issue date or issuer either and yet expect no error.
    record({{"DOCTYPE", "14"}, {"DOCSER", "75 08"}, {"DOCNUM", "123456"}, {"VPOLIC", "1"}, {"NUMBER", "1"}}, "202305");
    // A false answer here ends the test at once, since the two checks after it are meant for a
    // kind of document that has been accepted.
    ASSERT_TRUE(_CHECKCDOC(r, s()));
    _CHDOCDATE(r, s());
    _CHDOCORG(r, s());
    EXPECT_EQ(errors(), (std::vector<std::string>{"1971 ", "1972 "}));
}

TEST_F(PatientChecks, RepresentativeAndBirthDate) {
    // The sign 12004241 restates the child: 1 for a boy, then 20, 04 and 24 for the birth date
    // 20.04.2024. The child's own name fields are empty and the mother stands in the fields ending
    // in _P. In the last case 22104241 states a girl born on the 21st, so both 250 and 251 follow.
    const std::map<std::string, std::string> rep = {{"FAMILY", ""}, {"NAME", ""}, {"FATHER", ""}, {"FAM_P", "Петрова"},
                                                    {"IM_P", "Анна"}, {"OT_P", "Ивановна"}, {"SEX_P", "0"},
                                                    {"DATE_P", "05.06.1990"}, {"DATE", "20.04.2024"},
                                                    {"NOVOR", "12004241"}};
    // emplace leaves a key that is already there untouched, so the case's own fields win over
    // those of the newborn record. The map is taken by value and returned, and rep itself stays
    // unchanged for the next case.
    auto with = [&](std::map<std::string, std::string> m) {
        for (auto& [k, v] : rep) m.emplace(k, v);
        return m;
    };
    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        // Ages are counted in full years and months. A child born 01.03.2024 is two months and a
        // day old on 02.05.2024, which is already too old for the newborn sign. A mother born
        // 05.06.2011 has completed 12 years on 20.04.2024, below the 14 the message asks for.
        std::vector<std::string> want;
    } cases[] = {
        {"patient", {}, {}},
        {"born 30.12.1899", {{"DATE", "30.12.1899"}}, {"62 "}},
        {"no birth date", {{"DATE", ""}}, {"62 "}},
        {"born after the care", {{"DATE", "03.05.2024"}}, {"64 "}},
        {"born 131 years before", {{"DATE", "01.01.1893"}}, {"63 "}},
        {"newborn sign without a representative", {{"NOVOR", "12004241"}}, {"248 (Novor=12004241 )"}},
        {"newborn with its mother", with({}), {}},
        {"newborn's own name filled", with({{"NAME", "Иван"}}),
         {"507 (данные представителя: Петрова Анна Ивановна, 05.06.1990, жен)"}},
        {"child older than two months from 202203", with({{"DATE", "01.03.2024"}, {"NOVOR", "10103241"}}), {"1859 "}},
        {"mother 13 years older", with({{"DATE_P", "05.06.2011"}}),
         {"5 Разница в возрасте у представителя и пациента не должна быть меньше 14 лет. (Date_P=05.06.2011)"}},
        {"mother's birth date blank", with({{"DATE_P", ""}, {"FAM_P", "Петрова"}}), {"4 "}},
        {"newborn sign of another sex and day", with({{"NOVOR", "22104241"}}),
         {"250 (Novor='22104241')", "251 (Novor='22104241')"}},
    };
    for (const auto& c : cases) {
        record(c.fields);
        // The end of the care is set by hand, because record has just emptied the state and these
        // checks run here without the loop that would fill it. A case that moves DATE_END would
        // have to move this date too.
        s().DDATE_END0 = Date::ymd(2024, 5, 2);
        patient(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

// The same two-day visit is tried with months 202307 and 202308: only the second brings 1981. The
// care dates do not change between the two cases, so the accounting month alone decides.
TEST_F(PatientChecks, DatesOfTheRecordAtTheirMonthThresholds) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        std::string ym;
        std::vector<std::string> want;
    } cases[] = {
        {"single visit of one day", {}, "202309", {}},
        {"single visit over two days from 202308", {{"DATE_END", "03.05.2024"}}, "202308",
         {"1981 (Date_Beg=02.05.2024, Date_End=03.05.2024)"}},
        {"single visit over two days before 202308", {{"DATE_END", "03.05.2024"}}, "202307", {}},
        {"start after the end", {{"DATE_BEG", "04.05.2024"}}, "202405", {"294 "}},
        {"no start", {{"DATE_BEG", ""}}, "202405", {"289 "}},
        {"no end", {{"DATE_END", ""}}, "202405", {"293 "}},
        {"visit of an appeal outside it", {{"OBR_VIS", "2"}, {"DATE_POST", "03.05.2024"}}, "202405", {"1983 "}},
    };
    for (const auto& c : cases) {
        record(c.fields, c.ym);
        record_dates(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
    // A stationary stay of 400 days: rejected for a pregnancy pathology, else only warned.
    for (const char* tags : {"{BEREM=1}", ""}) {
        // The stay is built without a month argument and so belongs to 202405. The source, the
        // kind and the tags are set up anew for each of the two passes, because the first pass
        // leaves errors in the state.
        record({{"PLACE", "5"}, {"PURPOSE", "К "}, {"USL_OK", "1"}, {"BED_STAT", "400"}, {"DATE_BEG", "28.03.2023"}});
        period("202405", 2);
        s().CPARAM_EX = tags;
        record_dates(r, s());
        // The tag text is tested by its first character, which is the terminating zero for the
        // empty text. Each branch looks at both outputs, so a stay that was rejected and warned
        // about at once would fail the test.
        if (*tags) {
            EXPECT_EQ(errors(), (std::vector<std::string>{"731    400 к/дн.стат."}));
            EXPECT_EQ(s().CERRVARNING, "");
        } else {
            EXPECT_EQ(errors(), std::vector<std::string>{});
            EXPECT_EQ(text::to_utf8(s().CERRVARNING), "\r\n        Период лечения в стационаре > года -   400 к/дн.");
        }
    }
}

// A 19-year-old at a children's specialty gives 1545 in 202307, 1978 in 202407 and 2163 in 202408.
// The ranges in the tags are tried from outside: born 01.01.1950 the patient is 74, beyond 18-64,
// and born 01.01.2024 the child is 122 days old, beyond 0-28.
TEST_F(PatientChecks, AgeAtTheSpecialtyFromAugust2024) {
    // In the cases TYPED 1 goes with children's specialties, and SEX 0 refuses a man while SEX 2
    // accepts him. The ranges of age in years and in days are carried as tags in PARAM_EX.
    table("DOC", {{"NPP", 'N', 4, 0}, {"TYPED", 'N', 1, 0}, {"SEX", 'N', 1, 0}, {"PARAM_EX", 'C', 200, 0}}, "STR(NPP,4)",
          {"NPP;TYPED;SEX;PARAM_EX", "1002;1;2;", "1003;0;0;", "1004;0;2;{AGE=18-64}", "1005;1;2;{DAY=0-28}"});
    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        std::string ym;
        std::vector<std::string> want;
    } cases[] = {
        {"19 years at a children's specialty", {{"COD_SPEC", "1002"}, {"DATE", "01.01.2005"}}, "202408", {"2163 "}},
        {"... with the child sign", {{"COD_SPEC", "1002"}, {"DATE", "01.01.2005"}, {"DET", "1"}}, "202408",
         {"2163 ", "2168 (Det=1)"}},
        {"... before August 2024", {{"COD_SPEC", "1002"}, {"DATE", "01.01.2005"}}, "202407", {"1978 "}},
        {"... before period 202308", {{"COD_SPEC", "1002"}, {"DATE", "01.01.2005"}}, "202307", {"1545 "}},
        {"child without the child sign", {{"COD_SPEC", "1002"}, {"DATE", "01.01.2015"}}, "202408", {"2166 (Det=0)"}},
        {"man at a women's specialty", {{"COD_SPEC", "1003"}}, "202408", {"41 "}},
        {"age outside the specialty's ranges", {{"COD_SPEC", "1004"}, {"DATE", "01.01.1950"}}, "202408", {"2161 "}},
        {"days outside the specialty's ranges", {{"COD_SPEC", "1005"}, {"DATE", "01.01.2024"}, {"DET", "1"}}, "202408",
         {"2162 "}},
        {"no such specialty", {{"COD_SPEC", "9999"}}, "202408", {"40 (Cod_Spec=9999)"}},
    };
    for (const auto& c : cases) {
        record(c.fields, c.ym);
        // The tags of the specialty must be in the state before the check, which looks there for
        // the age ranges. They are read after record, since the specialty comes from the record
        // just built.
        s().CPARAM_EX = FSEEKDOC(n("COD_SPEC"));
        specialty_sex_age(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

// Before August 2024 a dialysis service given on a bed of a stay is aged at the start of that bed.
TEST_F(PatientChecks, AgeOfADialysisServiceAtItsBed) {
    table("DOC", {{"NPP", 'N', 4, 0}, {"TYPED", 'N', 1, 0}, {"SEX", 'N', 1, 0}, {"PARAM_EX", 'C', 200, 0}}, "STR(NPP,4)",
          {"NPP;TYPED;SEX;PARAM_EX", "1002;1;2;"});
    // This identifier links the two sides: the service carries it in GUID3, the bed in guid1. The
    // second case differs from it in the first character only, so no bed is found and the age is
    // taken at the session, 18, which gives 2016.
    const std::string bed = "A1F0C2D4E5B60718293A4B5C6D7E8F11";
    // Born 10.05.2006: 17 at the start of the bed, 18 at the session.
    struct Case {
        const char* what;
        std::string ym, guid3;
        std::vector<std::string> want;
    } cases[] = {
        {"a session on a bed begun at 17", "202407", bed, {}},
        {"a session on a bed of no stay", "202407", "B1F0C2D4E5B60718293A4B5C6D7E8F11", {"2016 "}},
        {"before period 202308", "202307", bed, {"1545 "}},
    };
    for (const auto& c : cases) {
        record({{"COD_SPEC", "1002"}, {"DATE", "10.05.2006"}, {"USL_OK", "1"}, {"PLACE", "5"}, {"DETAIL", "3"},
                {"GUID3", c.guid3}, {"DATE_BEG", "12.05.2024"}, {"DATE_END", "12.05.2024"}},
               c.ym);
        // The kind must be set to a stay after record, which leaves it at 1.
        period(c.ym, 2);
        StayBed b;
        b.recno = 7;
        b.guid1 = bed;
        b.date_beg = Date::ymd(2024, 5, 2);
        b.rslt = 1;
        // The stay consists of one bed begun on 02.05.2024, eight days before the patient's 18th
        // birthday. It is placed in the state anew for each case, because record has cleared the
        // history.
        s().AHISTORY = assemble_history({b}).slots();
        s().CPARAM_EX = FSEEKDOC(n("COD_SPEC"));
        specialty_sex_age(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

// A dialysis service given on a bed of the stay lies within the bed's dates, and before period 202308 is
// paid by the bed's adult or children's tariff; a service whose bed the stay does not hold is not compared.
TEST_F(PatientChecks, DialysisServiceAgainstItsBed) {
    table("DOC", {{"NPP", 'N', 4, 0}, {"TYPED", 'N', 1, 0}, {"SEX", 'N', 1, 0}, {"PARAM_EX", 'C', 200, 0}}, "STR(NPP,4)",
          {"NPP;TYPED;SEX;PARAM_EX", "1002;1;2;", "1003;0;2;"});
    const std::string bed = "A1F0C2D4E5B60718293A4B5C6D7E8F11";
    struct Case {
        const char* what;
        std::string ym, guid3, usl_ok, beg, end;
        // An empty bed_end is a bed that has not ended. It sets no upper limit, so a service up to
        // 20.05.2024 passes. The first day of the bed itself is inside, as the same case begins on
        // 02.05.2024 with the bed.
        Date bed_beg, bed_end;
        // 1 is a children's bed, 0 an adult one and -1 a bed whose speciality was not found. The
        // last must not be compared at all, so the case for 202307 with -1 expects no error
        // although a children's bed there gives 1185.
        long bed_typed;
        std::vector<std::string> want;
    } cases[] = {
        {"within the bed's dates", "202405", bed, "1", "05.05.2024", "10.05.2024", Date::ymd(2024, 5, 2),
         Date::ymd(2024, 5, 20), 0, {}},
        {"from the bed's first day, the bed not ended", "202405", bed, "2", "02.05.2024", "20.05.2024",
         Date::ymd(2024, 5, 2), Date(), 0, {}},
        {"before the bed began", "202405", bed, "1", "01.05.2024", "10.05.2024", Date::ymd(2024, 5, 2),
         Date::ymd(2024, 5, 20), 0, {"835 (дата нач.леч. на койке, на которой проводился диализ, 02.05.2024)"}},
        {"after the bed ended", "202405", bed, "1", "05.05.2024", "21.05.2024", Date::ymd(2024, 5, 2),
         Date::ymd(2024, 5, 20), 0, {"836 (дата оконч.леч. на койке, на которой проводился диализ, 20.05.2024)"}},
        {"around the whole bed", "202405", bed, "2", "01.05.2024", "21.05.2024", Date::ymd(2024, 5, 2),
         Date::ymd(2024, 5, 20), 0,
         {"835 (дата нач.леч. на койке, на которой проводился диализ, 02.05.2024)",
          "836 (дата оконч.леч. на койке, на которой проводился диализ, 20.05.2024)"}},
        {"a bed of no stay", "202405", "B1F0C2D4E5B60718293A4B5C6D7E8F11", "1", "01.05.2024", "21.05.2024",
         Date::ymd(2024, 5, 2), Date::ymd(2024, 5, 20), 0, {}},
        {"a children's bed before period 202308", "202307", bed, "1", "05.05.2024", "10.05.2024",
         Date::ymd(2024, 5, 2), Date::ymd(2024, 5, 20), 1,
         {"1185 (на записи по услуге диализа - 'взр', на койке, на которой она выполнялась - 'дет')"}},
        {"a children's bed from period 202308", "202308", bed, "1", "05.05.2024", "10.05.2024",
         Date::ymd(2024, 5, 2), Date::ymd(2024, 5, 20), 1, {}},
        {"a bed of an unknown speciality", "202307", bed, "1", "05.05.2024", "10.05.2024", Date::ymd(2024, 5, 2),
         Date::ymd(2024, 5, 20), -1, {}},
    };
    for (const auto& c : cases) {
        // An adult born in 1960 at the adult specialty 1003 gives no age or sex error of his own.
        // SEX is 2 for that row in this test, unlike in the age test above, so a man passes and
        // what remains in the list comes from the bed.
        record({{"COD_SPEC", "1003"}, {"DATE", "10.05.1960"}, {"USL_OK", c.usl_ok}, {"PLACE", "5"}, {"DETAIL", "3"},
                {"GUID3", c.guid3}, {"DATE_BEG", c.beg}, {"DATE_END", c.end}},
               c.ym);
        period(c.ym, 2);
        StayBed b;
        b.recno = 7;
        b.guid1 = bed;
        b.date_beg = c.bed_beg;
        b.date_end = c.bed_end;
        // The sign of bed_typed is turned into the flag for a found speciality. The -1 is still
        // copied into spec_typed, so the flag has to be looked at first.
        b.spec_found = c.bed_typed >= 0;
        b.spec_typed = c.bed_typed;
        b.rslt = 1;
        s().AHISTORY = assemble_history({b}).slots();
        s().CPARAM_EX = FSEEKDOC(n("COD_SPEC"));
        // Both checks add to the same list, so the expected errors cover the tariff and the dates
        // together. A case with nothing expected proves that neither check objects.
        specialty_sex_age(r, s());
        record_dates(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

// A doctor's number is the letter s followed by a СНИЛС. Without the s it is refused with 373,
// with ten digits after it with 282, and with 96 in place of 95 as check number with 283. Units
// must be absent at a visit and greater than zero at the dentist, place 7.
TEST_F(PatientChecks, DoctorSingleVisitAndUnits) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        std::vector<std::string> want;
    } cases[] = {
        {"doctor with a valid СНИЛС", {{"IDDOCT", "s11223344595"}}, {}},
        {"doctor without s", {{"IDDOCT", "11223344595"}}, {"373 "}},
        {"doctor of ten digits", {{"IDDOCT", "s1122334459"}}, {"282 "}},
        {"doctor's check number", {{"IDDOCT", "s11223344596"}}, {"283 "}},
        {"no doctor", {}, {"281 "}},
        {"units at a visit", {{"IDDOCT", "s11223344595"}, {"UET", "2.5"}}, {"1703 (UET= 2.50)"}},
        {"no units at the dentist", {{"IDDOCT", "s11223344595"}, {"PLACE", "7"}}, {"76 "}},
        {"negative units at the dentist", {{"IDDOCT", "s11223344595"}, {"PLACE", "7"}, {"UET", "-1"}},
         {"77 (UET=-1.00)"}},
    };
    for (const auto& c : cases) {
        record(c.fields);
        doctor_id(r, s());
        dental_units(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

// A missing patronymic needs sign 2 in OS_SLUCH and sign 1 in DOST. Signs are joined by an
// underscore in rising order, so 2_1 and 4_1 are refused. Sign 5 says only the year of birth is
// known, so the date has to be the first of January: 12.03.1968 fails and 01.01.1968 passes.
TEST_F(PatientChecks, SpecialCaseAndReliabilitySigns) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        std::vector<std::string> want;
    } cases[] = {
        {"no signs", {}, {}},
        {"no patronymic without its sign", {{"FATHER", ""}}, {"254  (Os_Sluch='')"}},
        {"no patronymic with both signs", {{"FATHER", ""}, {"OS_SLUCH", "2"}, {"DOST", "1"}}, {}},
        {"signs out of order", {{"OS_SLUCH", "2_1"}, {"DOST", "4_1"}}, {"255  (Os_Sluch='2_1')", "508 (DOST='4_1')"}},
        {"sign 2 with a patronymic", {{"OS_SLUCH", "2"}}, {"256 "}},
        {"only the year known, born 12.03", {{"DOST", "5"}}, {"510 (DOST='5')"}},
        {"only the year known, born 01.01", {{"DOST", "5"}, {"DATE", "01.01.1968"}}, {}},
        {"sign 6 alone", {{"DOST", "6"}}, {"510 (DOST='6')"}},
        {"representative's signs on the patient's record", {{"DOST_P", "1"}}, {"553 (Dost_P=1         )"}},
    };
    for (const auto& c : cases) {
        record(c.fields);
        PCHOS_SLUCH(r, s());
        // The name of the field and the person's data are passed separately, so the check is told
        // whose signs it is judging. Here it is the patient's own.
        PCHDOST(r, s(), "DOST", t("FAMILY"), t("NAME"), t("FATHER"), d("DATE"));
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

TEST_F(PatientChecks, OutcomeAndInterruption) {
    // The key puts the conditions of care before the outcome, so an outcome is found only under
    // the conditions of the record. Outcome 104 exists under 1 but the visit has conditions 3,
    // which gives 302.
    table("V012", {{"IDIZ", 'N', 3, 0}, {"IZNAME", 'C', 254, 0}, {"DL_USLOV", 'N', 2, 0}}, "STR(DL_USLOV,2)+STR(IDIZ,3)",
          {"IDIZ;IZNAME;DL_USLOV", "101;Выздоровление;1", "104;Ухудшение;1", "201;Выздоровление;2", "304;Без перемен;3",
           "402;Без эффекта;4", "403;Ухудшение;4"});
    table("PRER", {{"NPP", 'N', 2, 0}, {"NAME", 'C', 254, 0}}, "STR(NPP,2)", {"NPP;NAME", "0;Нет", "1;Отказ"});
    struct Case {
        const char* what;
        int nvid;
        std::map<std::string, std::string> fields;
        bool bed;
        // Outcome and result have to agree: a stay with result 105, a death, needs the worsening
        // 104, and an ambulance call with 405 needs 403. Recovery 101 together with the transfer
        // 102 is refused under the same code 1612. A result without an outcome gives 106.
        std::vector<std::string> want;
    } cases[] = {
        {"visit", 1, {{"ISHOD", "304"}}, false, {}},
        {"visit without an outcome", 1, {}, false, {"301 "}},
        {"outcome of other conditions", 1, {{"ISHOD", "104"}}, false, {"302   3 (Ishod=104)"}},
        {"stay recovered with a transfer", 2, {{"USL_OK", "1"}, {"ISHOD", "101"}, {"RSLT", "102"}}, true,
         {"1612 (Ishod=101, Rslt=102)"}},
        {"stay died but not worse", 2, {{"USL_OK", "1"}, {"ISHOD", "101"}, {"RSLT", "105"}}, true,
         {"1612 (Ishod=101, Rslt=105)"}},
        {"stay died with worsening", 2, {{"USL_OK", "1"}, {"ISHOD", "104"}, {"RSLT", "105"}}, true, {}},
        {"stay with a result only", 2, {{"USL_OK", "1"}, {"RSLT", "101"}}, true, {"106 (Ishod=  0, Rslt=101)"}},
        {"ambulance died without outcome 3", 4, {{"USL_OK", "4"}, {"ISHOD", "402"}, {"RSLT", "405"}}, false,
         {"1631 (Ishod=402, Rslt=405)"}},
        {"ambulance died with outcome 3", 4, {{"USL_OK", "4"}, {"ISHOD", "403"}, {"RSLT", "405"}}, false, {}},
        {"visit of an appeal", 1, {{"ISHOD", "304"}, {"OBR_VIS", "2"}}, false,
         {"894 (Ishod=304 \"Без перемен\")"}},
        {"interruption on a visit", 1, {{"ISHOD", "304"}, {"COD_PRER", "1"}}, false, {"304 (Cod_Pre= 1)"}},
        {"unknown interruption of a bed", 2, {{"USL_OK", "1"}, {"ISHOD", "101"}, {"RSLT", "101"}, {"COD_PRER", "7"}},
         true, {"107 (Cod_Pre= 7)"}},
    };
    for (const auto& c : cases) {
        record(c.fields);
        period("202405", c.nvid);
        // The bed flag and the kind are set separately after record, since the reset state has no
        // bed. The unknown interruption 7 is reported as 107 on a bed.
        s().bed = c.bed;
        outcome_interruption(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

TEST_F(PatientChecks, CareDaysReferralAndOverBase) {
    table("LPU", {{"NPP", 'N', 4, 0}, {"MASTER", 'N', 1, 0}}, "STR(NPP,4)", {"NPP;MASTER", "1;0", "2;1"});
    struct Case {
        const char* what;
        int nvid;
        std::map<std::string, std::string> fields;
        std::string tags;
        // The days of care may not exceed the days of the stay less those in reanimation. With 5
        // and 1 that leaves 4, so 3 days of care pass and 5 give 2102.
        std::vector<std::string> want;
    } cases[] = {
        {"care days at a visit", 1, {{"BED_CARE", "2"}}, "", {"2101 (Bed_Care=   2)"}},
        {"care days within the stay", 2, {{"USL_OK", "1"}, {"BED_CARE", "3"}, {"BED_STAT", "5"}, {"BED_REAN", "1"}}, "", {}},
        {"care days beyond the stay", 2, {{"USL_OK", "1"}, {"BED_CARE", "5"}, {"BED_STAT", "5"}, {"BED_REAN", "1"}}, "",
         {"2102 (Bed_Care=   5)"}},
        {"psychologist without fund-holding", 1, {}, "{PSYCHOLOG=1}", {"2068 "}},
        {"over-base 10 not resubmitted", 1, {{"OVER_BASE", "10"}}, "", {"2036 (PR_NOV=0, DEL_PREV=0)"}},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> f = c.fields;
        // emplace adds the two resubmission fields as zero only where a case does not state them.
        // They are thereby present in the source of each case, and the message of 2036 can show
        // their values.
        f.emplace("PR_NOV", "0");
        f.emplace("DEL_PREV", "0");
        record(f);
        period("202405", c.nvid);
        s().CPARAM_EX = c.tags;
        s().DDATE_END = Date::ymd(2024, 5, 2);
        s().LKSG = c.nvid == 2;
        // The three checks run on each case, so a case also shows that the two it is not about
        // stay silent.
        care_days(r, s());
        referral_tags(r, s());
        over_base_covid(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

// Before April 2024 the care days of a КСГ bed are weighed against the days of its case, summed over the
// case's КСГ beds of the assembled stay; from April 2024 against the bed's own.
TEST_F(PatientChecks, CareDaysOfTheCase) {
    // Beds 1 and 2 are one case, bed 3 another; bed 2, under control, states 5 days of care.
    const std::vector<std::array<long, 4>> beds = {{1, 4, 1, 0}, {1, 3, 0, 5}, {2, 10, 0, 0}};  // case, days, rean, care
    struct Case {
        const char* what;
        std::string ym;
        bool alone;  // the other beds are no КСГ beds
        // Beds 1 and 2 give 4 + 3 = 7 days, less 1 in reanimation, so 6 cover the 5 days of care.
        // From 202404 only the bed's own 3 days count and 5 is too many. As the only КСГ bed it
        // has just those 3 days in 202403 as well, but the code is then 644.
        std::vector<std::string> want;
    } cases[] = {
        {"the case's 7 days, 1 in reanimation", "202403", false, {}},
        {"the bed's own 3 days from April 2024", "202404", false, {"2102 (Bed_Care=   5)"}},
        {"the only КСГ bed of the stay", "202403", true, {"644 (Bed_Care=   5)"}},
    };
    for (const auto& c : cases) {
        // This call serves to reset the state and the month; its one-row source is replaced
        // further down by the three beds.
        record({{"USL_OK", "1"}, {"BED_CARE", "0"}, {"BED_STAT", "0"}, {"BED_REAN", "0"}}, c.ym);
        const std::string head = "FAMILY;PLACE;USL_OK;BED_STAT;BED_REAN;BED_CARE;DATE_VIPIS;TARIF";
        std::vector<std::string> lines = {head};
        std::vector<StayBed> hosp;
        for (std::size_t i = 0; i < beds.size(); ++i) {
            const auto [id, days, rean, care] = beds[i];
            lines.push_back("Петров;5;1;" + std::to_string(days) + ";" + std::to_string(rean) + ";" +
                            std::to_string(care) + ";02.03.2024;30010.00");
            StayBed b;
            // Record numbers start at 1 while the vector starts at 0. They tie a bed of the stay
            // to its row in the source and, below, to its line in beds.
            b.recno = static_cast<std::uint32_t>(i + 1);
            b.ksg = 185;
            b.bed_stat = days;
            b.bed_rean = rean;
            // The tag takes beds 1 and 3 out of the КСГ beds and leaves the second, the one under
            // control.
            if (c.alone && i != 1) b.spec_tags = "{KPG=0}";
            hosp.push_back(b);
        }
        hosp.back().rslt = 1;
        // The source is left standing on row 2, the bed that states the 5 days. The recno set in
        // the state below must name the same row.
        src(lines)->go(2);
        StayHistory h = assemble_history(hosp);
        // The case number is looked up through the bed's own record number and not its position in
        // the list, which may hold fewer beds than the stay when some are no КСГ beds. It is
        // filled in before slots is called, so that the history handed to the state is made with
        // it.
        for (KsgBed& k : h.ksg_beds) k.id_sluch = beds[k.recno - 1][0];
        s().AHISTORY = h.slots();
        s().recno = 2;
        s().LKSG = true;
        s().DDATE_END = Date::ymd(2024, 3, 2);
        period(c.ym, 2);
        care_days(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

TEST_F(PatientChecks, ConsultativeCentreReferrals) {
    // Centre 1 is listed without an end and МО 4 only until 31.12.2023, both with type 2, while МО
    // 2 stands under type 3. So in May 2024 the listing of МО 4 no longer helps it, and before
    // 01.01.2022 none of the rows applies.
    table("LPUFROM",
          {{"TYP", 'N', 1, 0}, {"RSRCH_ID", 'C', 10, 0}, {"COD_LPU", 'N', 4, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0}},
          "STR(COD_LPU,4)",
          {"TYP;RSRCH_ID;COD_LPU;DATE_BEG;DATE_END", "2;;1;01.01.2022;", "2;;4;01.01.2022;31.12.2023", "3;;2;01.01.2022;"});
    dbf::Area* from = ws().area("LPUFROM");
    ASSERT_TRUE(from->order_create((dir / "LPUFROM2.NTX").string(), "STR(TYP,1)+LEFT(RSRCH_ID,5)+STR(COD_LPU,4)+DTOS(DATE_BEG)"));
    // The orders are cleared and added again so that both are open in a known sequence, first the
    // one by МО code made with the table, then the one that begins with the type.
    from->order_clear();
    ASSERT_TRUE(from->order_add((dir / "LPUFROM1.NTX").string()) && from->order_add((dir / "LPUFROM2.NTX").string()));
    struct Case {
        const char* what;
        long lpu_from, attach_vis, sg;
        bool master_from;
        // An empty optional stands for interactive reception, a text for the automatic variant.
        // Error 1636 is expected with variant "0" and kind 1, whereas "5", no variant or kind 2
        // let the same referral through.
        std::optional<std::string> variant;
        int kind;
        Date rule_date;
        // 1636 concerns a patient attached elsewhere: referrer 2 with attachment 3 fails, 2 with 2
        // passes, and the sign SG lifts it. 486 concerns the centre's own listing at the rule
        // date, so 31.12.2021 gives both codes, while an empty date gives 486 alone.
        std::vector<std::string> want;
    } cases[] = {
        {"fund-holder refers its own attached patient", 2, 2, 0, true, "0", 1, Date::ymd(2024, 5, 2), {}},
        {"fund-holder refers a patient attached elsewhere", 2, 3, 0, true, "0", 1, Date::ymd(2024, 5, 2),
         {"1636 (Lpu_From=   2, Attach_Vis=   3)"}},
        {"the same with the sign SG", 2, 3, 1, true, "0", 1, Date::ymd(2024, 5, 2), {}},
        {"referring МО without per-capita financing", 5, 3, 0, false, "0", 1, Date::ymd(2024, 5, 2), {}},
        {"referring МО 63 needs no fund-holding", 63, 3, 0, false, "0", 1, Date::ymd(2024, 5, 2),
         {"1636 (Lpu_From=  63, Attach_Vis=   3)"}},
        {"referring МО whose listing ended", 4, 3, 0, true, "0", 1, Date::ymd(2024, 5, 2),
         {"1636 (Lpu_From=   4, Attach_Vis=   3)"}},
        {"interactive reception", 2, 3, 0, true, std::nullopt, 1, Date::ymd(2024, 5, 2), {}},
        {"automatic variant 5", 2, 3, 0, true, "5", 1, Date::ymd(2024, 5, 2), {}},
        {"executors' file", 2, 3, 0, true, "0", 2, Date::ymd(2024, 5, 2), {}},
        {"listed centre refers its own attached patient to itself", 1, 1, 0, true, "0", 1, Date::ymd(2024, 5, 2),
         {"491 "}},
        {"listed centre refers a patient attached elsewhere", 1, 2, 0, true, "0", 1, Date::ymd(2024, 5, 2), {}},
        {"centre not yet listed at the rule date", 2, 3, 0, true, "0", 1, Date::ymd(2021, 12, 31),
         {"486 ", "1636 (Lpu_From=   2, Attach_Vis=   3)"}},
        {"no rule date", 2, 3, 0, true, "0", 1, Date(), {"486 "}},
    };
    for (const auto& c : cases) {
        record({{"LPU_FROM", std::to_string(c.lpu_from)}, {"ATTACH_VIS", std::to_string(c.attach_vis)},
                {"SG", std::to_string(c.sg)}});
        // The mode and the kind lie in r and not in its record part, so the new state made by
        // record does not clear them. Each case sets both.
        r.cMode = c.variant;
        r.nKind = c.kind;
        s().LKDC = true;
        s().LMASTER_FROM = c.master_from;
        s().DDATE_END = c.rule_date;
        referral_tags(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
    // Other records are not checked against the list.
    record({{"LPU_FROM", "2"}, {"ATTACH_VIS", "3"}, {"SG", "0"}});
    r.cMode = "0";
    s().LMASTER_FROM = true;
    s().DDATE_END = Date::ymd(2021, 12, 31);
    referral_tags(r, s());
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(PatientChecks, StartOfCareBeforeTheInclusionOfTheMo) {
    // The register holds no start of its own: the start comes from its history.
    table("LPU", {{"NPP", 'N', 4, 0}, {"DATE_END", 'D', 8, 0}}, "STR(NPP,4)", {"NPP;DATE_END", "1;", "2;"});
    // A history row names the field it concerns in NAME_FLD and holds a date value in VAL_D. МО 1
    // thus gets the start 01.03.2024, and МО 2 has no row and so no start.
    table("LPUHIST",
          {{"NPP", 'N', 4, 0}, {"NAME_FLD", 'C', 10, 0}, {"DATE_BEG", 'D', 8, 0}, {"DATE_END", 'D', 8, 0},
           {"TYPE_FLD", 'C', 1, 0}, {"VAL_D", 'D', 8, 0}},
          "STR(NPP,4)+NAME_FLD+DTOS(DATE_BEG)",
          {"NPP;NAME_FLD;DATE_BEG;DATE_END;TYPE_FLD;VAL_D", "1;DATE_BEG;01.03.2024;;D;01.03.2024"});
    struct Case {
        const char* what;
        long lpu;
        std::string beg, end;
        // Care from the day of the inclusion passes, and 26.02.2024 is before it. A missing start
        // is refused too, with a blank date in the message, and does not count as an unlimited
        // one.
        std::vector<std::string> want;
    } cases[] = {
        {"care after the inclusion", 1, "04.03.2024", "06.03.2024", {}},
        {"care from the day of the inclusion", 1, "01.03.2024", "06.03.2024", {}},
        {"care begun before the inclusion", 1, "26.02.2024", "06.03.2024", {"1043 (даты включения МО в справочник 01.03.2024)"}},
        {"МО without a start", 2, "04.03.2024", "06.03.2024", {"1043 (даты включения МО в справочник   .  .    )"}},
    };
    for (const auto& c : cases) {
        // The admission and discharge dates repeat the start and the end of the care, so that no
        // other rule about dates can add an error of its own.
        record({{"USL_OK", "1"}, {"PLACE", "5"}, {"DATE_BEG", c.beg}, {"DATE_POST", c.beg}, {"DATE_END", c.end},
                {"DATE_VIPIS", c.end}},
               "202403");
        period("202403", 2);
        r.lpu = c.lpu;
        s().DDATE_END = Date::from_text(c.end);
        record_dates(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

// The record has no КСГ flag set, so a group and a coefficient on it are removed and reported as
// an edit, not as an error. KPG and KSG are cleared together, and the note gives the old value of
// both even though only KSG was filled.
TEST_F(PatientChecks, FieldsOfGroupedStaysAreClearedOnOtherRecords) {
    record({{"KSG", "12"}, {"KZ", "1.5"}});
    clear_ksg_fields(r, s());
    EXPECT_EQ(text::to_utf8(s().CERREDIT),
              "\r\n        Очищены поля KPG и(или) KSG (было KPG=  0, KSG= 12). Поля запоняются только при оплате МП, "
              "оказанной в стационаров всех типов, по КСГ\r\n        Очищено поле KZ (было KZ=1.500). Поле запоняется только "
              "при оплате МП, оказанной в стационаров всех типов, по КСГ");
    // The fields of the record itself must be zero afterwards; the note alone would not show that
    // the values are gone.
    EXPECT_EQ(n("KSG"), 0);
    EXPECT_TRUE(f("KZ").num().is_zero());
}

// The sex read through its kept bytes is the sex read anew, row by row, back again and after a write.
TEST_F(PatientChecks, SexFollowsTheFieldBytes) {
    // The rows cover one-digit values, blanks, a negative value and a value of two digits, the
    // last two in the wider SEX_P. The two widths matter because the kept bytes are compared field
    // by field.
    dbf::Area* a = table("SRC", {{"SEX", 'N', 1, 0}, {"SEX_P", 'N', 2, 0}}, "",
                         {"SEX;SEX_P", "1;0", "0;1", ";", "1;-1", "0;10"});
    // This is the plain way to read the sex: a field that is no valid number gives -1, any other
    // its value. sex_of must give the same, also for NONE, which is no field of the table.
    auto slow = [&](const char* name) { return bad_number(name).empty() ? n(name) : -1; };
    // After the five rows in turn, rows 1, 3 and 5 are visited again, so an answer kept from
    // another row would show.
    for (std::uint32_t row : {1u, 2u, 3u, 4u, 5u, 1u, 3u, 5u}) {
        ASSERT_TRUE(a->go(row));
        for (const char* name : {"SEX", "SEX_P", "NONE"}) EXPECT_EQ(sex_of(name), slow(name)) << row << " " << name;
    }
    // The source still stands on row 5, where SEX is already 0. The second write changes the value
    // without moving to another row, so an answer tied to the row number instead of the bytes
    // would be out of date.
    put("SEX", Value(Num(0)));
    EXPECT_EQ(sex_of("SEX"), 0);
    put("SEX", Value(Num(1)));
    EXPECT_EQ(sex_of("SEX"), 1);
}

// The insurer financing a record in automatic mode, record after record: each record's insurer and the
// population its key is chosen for give the answer, whatever the records before asked.
TEST_F(PatientChecks, FinancingInsurerOfEachRecord) {
    Vars::global().make_public("CSETYEAR", "2024");
    table("SMO", {{"NPP", 'N', 2, 0}, {"NAME", 'C', 60, 0}}, "STR(NPP,2)", {"NPP;NAME", "1;Первая", "5;СМК"});
    // Insurer 1 has a contract for its working patients, insurer 5 for its working ones only.
    table("FNS",
          {{"NPPLPU", 'N', 4, 0}, {"SMOFIN", 'N', 2, 0}, {"SMO", 'N', 2, 0}, {"STAC", 'N', 1, 0}, {"POP", 'N', 1, 0},
           {"YEARBEG", 'N', 4, 0}, {"MONTHBEG", 'N', 2, 0}, {"YEAREND", 'N', 4, 0}, {"MONTHEND", 'N', 2, 0}},
          "STR(NPPLPU,4)+STR(SMO,2)+STR(STAC,1)+STR(POP,1)",
          {"NPPLPU;SMOFIN;SMO;STAC;POP;YEARBEG;MONTHBEG;YEAREND;MONTHEND", "0;1;1;2;0;2010;1;0;0",
           "0;5;5;2;0;2010;1;0;0"});
    // The insurers alternate, and insurer 5 comes twice running with only the representative flag
    // changed. An answer carried over from the record before would put error 326 on insurer 1 or
    // drop it from insurer 5.
    struct Case {
        const char* smo;
        bool representative;
        std::vector<std::string> want;
    } cases[] = {
        {"1", false, {}},
        {"5", false, {"326 (Cod_Smo=' 5, СМК)"}},
        {"1", false, {}},
        {"5", true, {"326 (Cod_Smo=' 5, СМК)"}},
        {"5", false, {"326 (Cod_Smo=' 5, СМК)"}},
        {"1", true, {}},
    };
    for (const auto& c : cases) {
        record({{"COD_SMO", c.smo}, {"MUT_FD", "1"}, {"ATTACH", "1"}});
        r.cMode = "0";
        r.nKind = 1;
        r.lpu = 1;
        // The insurer's code is written to the state as well as to the source, because the step
        // that would copy it there is not run in this test.
        s().smo_code = c.smo;
        s().LPREDST = c.representative;
        CHFINANSPF(r, s());
        EXPECT_EQ(errors(), c.want) << c.smo << " " << c.representative;
    }
}

// Russian and Latin letters, digits and the separators in "12-34/5" and "A1б.Ж" are accepted, but
// zeros and separators alone do not make a number: 000 fails and 0Я passes. The double backslash
// in the source text is a single character. A blank field has its own code, 272.
TEST_F(PatientChecks, CaseHistoryNumberOfDigitsAndLetters) {
    struct Case {
        const char* number;
        std::vector<std::string> want;
    } cases[] = {
        {"12-34/5", {}},
        {"A1б.Ж", {}},
        {"0Я", {}},
        {"", {"272 "}},
        {"000", {"402 (NHistory=000)"}},
        {"0-/\\.", {"402 (NHistory=0-/\\.)"}},
        {"12 34", {"402 (NHistory=12 34)"}},
        {"12#", {"402 (NHistory=12#)"}},
        {"#0", {"402 (NHistory=#0)"}},
    };
    for (const auto& c : cases) {
        record({{"NHISTORY", c.number}});
        snils_history_hmp(r, s());
        EXPECT_EQ(errors(), c.want) << c.number;
    }
}

// From 202308 the admission is compared with the start of care and the discharge with its end;
// before that both are compared with VISIT_DATE, so one wrong visit date gives two errors. Two
// blank dates count as equal, but a blank against a filled one gives 1986 or 1987.
TEST_F(PatientChecks, SingleVisitDatesBeforeAndFrom202308) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> fields;
        std::string ym;
        std::vector<std::string> want;
    } cases[] = {
        {"same day", {}, "202308", {}},
        {"admitted another day from 202308", {{"DATE_POST", "01.05.2024"}}, "202308",
         {"1986 (DATE_POST=01.05.2024, DATE_BEG=02.05.2024)"}},
        {"before 202308 the visit date counts", {{"VISIT_DATE", "01.05.2024"}}, "202307",
         {"1527 (DATE_POST=02.05.2024, VISIT_DATE=01.05.2024)", "1528 (DATE_VIPIS=02.05.2024, VISIT_DATE=01.05.2024)"}},
        {"blank dates alike", {{"DATE_POST", ""}, {"DATE_BEG", ""}, {"DATE_VIPIS", ""}, {"DATE_END", ""}}, "202308", {}},
        {"one blank date", {{"DATE_POST", ""}, {"DATE_END", ""}}, "202308",
         {"1986 (DATE_POST=  .  .    , DATE_BEG=02.05.2024)", "1987 (DATE_VIPIS=02.05.2024, DATE_END=  .  .    )"}},
    };
    for (const auto& c : cases) {
        // The case is constant, so its fields are copied before the visit date is added. emplace
        // keeps the visit date of a case that states one.
        std::map<std::string, std::string> fields = c.fields;
        fields.emplace("VISIT_DATE", "02.05.2024");
        record(fields, c.ym);
        single_visit_dates(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

TEST_F(PatientChecks, PerCapitaSignAndFundHoldingOfDispensaryRecords) {
    struct Sign {
        const char* what;
        std::string ym;
        std::map<std::string, std::string> fields;
        bool fund_holder, urgent;
        // The sign becomes 1 only for a fund-holder, without urgent care and not at the dentist. A
        // dispensary record loses it from 202301 for type 1, while type 9 is already refused in
        // 202210.
        long want;
    } signs[] = {
        {"plain visit of a fund-holder", "202405", {}, true, false, 1},
        {"not a fund-holder", "202405", {}, false, false, 0},
        {"urgent care", "202405", {}, true, true, 0},
        {"at the dentist", "202405", {{"PLACE", "7"}}, true, false, 0},
        {"dispensary record from 202301", "202405", {{"DISP_TYP", "1"}}, true, false, 0},
        {"dispensary record before 202301", "202212", {{"DISP_TYP", "1"}}, true, false, 1},
        {"type 9 before 202211", "202210", {{"DISP_TYP", "9"}}, true, false, 0},
    };
    for (const auto& c : signs) {
        record(c.fields, c.ym);
        // Both flags are set after record, which would clear them. The sign is not returned by the
        // function but written to the record, hence the reading of the field below.
        s().LMASTER2 = c.fund_holder;
        s().LNEOTLOG = c.urgent;
        MUT_FD(r, s());
        EXPECT_EQ(n("MUT_FD"), c.want) << c.what;
    }
    // МО 1, 63 and 55 hold no funds and МО 2 does. МО 63 and 55 are there for their exceptions,
    // and МО 1 shows the plain refusal 449.
    table("LPU", {{"NPP", 'N', 4, 0}, {"MASTER", 'N', 1, 0}}, "STR(NPP,4)", {"NPP;MASTER", "1;0", "63;0", "55;0", "2;1"});
    struct Holding {
        const char* what;
        int mo;
        std::string ym, type;
        // The exceptions depend on the type and the month together: МО 63 may do type 1 from
        // 202405 but not in 202404, and type 8 already in 202301. МО 55 in 202303 may do types 2
        // and 4 but gets 1691 for type 3. Type 10 has its own code, 2055.
        std::vector<std::string> want;
    } holdings[] = {
        {"dispensarisation", 1, "202405", "1", {"449 "}},
        {"dispensarisation at МО 63 from 202405", 63, "202405", "1", {}},
        {"dispensarisation at МО 63 before 202405", 63, "202404", "1", {"449 "}},
        {"type 8 at МО 63", 63, "202301", "8", {}},
        {"type 10", 63, "202405", "10", {"2055 "}},
        {"examination at МО 55 from 202303", 55, "202303", "2", {}},
        {"examination of type 4 at МО 55", 55, "202303", "4", {}},
        {"examination of type 3 at МО 55", 55, "202303", "3", {"1691 "}},
        {"a fund-holder", 2, "202405", "1", {}},
    };
    for (const auto& c : holdings) {
        record({{"DISP_TYP", c.type}}, c.ym);
        // The МО is taken from r, not from the COD_LPU of the record, which keeps its default of 1
        // here.
        r.lpu = c.mo;
        dispensary_fund_holder(r, s());
        EXPECT_EQ(errors(), c.want) << c.what;
    }
}

}  // namespace
}  // namespace tarvel::intake
