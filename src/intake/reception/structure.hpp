// The statement file against the template of its period, and the work fields of the working copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/reception/context.hpp"
#include "platform/dbf/table.hpp"
#include "shell/dictionary.hpp"

namespace tarvel::intake {

// The template of a period "YYYYMM": "NATIV15" from 202501, "NATIV14" from 202308, "NATIV13" for 202307,
// "NATIV12" before.
std::string template_of(std::string_view yyyymm);

// What the template check forgives in a period.
struct Tolerance {
    std::string yyyymm;   // empty: no period tolerances (the companion)
    bool korr = false;    // a correcting file
    bool empty_check = true;
};

// The first fault of a file's fields against a template, as the text of the refusal ("Отсутствует поле
// NAME", "Неверный тип поля NAME", "Неверный размер поля NAME"), or nothing.
std::optional<std::string> structure_fault(const std::vector<shell::FieldList>& tmpl,
                                           const std::vector<dbf::FieldInfo>& file, const Tolerance& tol);

// The first number of the table, deleted rows included, that reads but does not fit its own field when
// written back ("999999" in N 6.2): "Неверное значение поля " + name + " в записи " + number.
std::optional<std::string> value_fault(dbf::Table& t);
// The same check one row at a time, for a pass that reads every row anyway. The table's fields must stay
// as they are while the check is used.
class ValueCheck {
public:
    explicit ValueCheck(const dbf::Table& t);
    // Whether the table has numbers to check.
    bool any() const { return !numbers_.empty(); }
    // The fault of the row numbered `recno`, whose bytes begin at `rec` (its deletion flag), or nothing.
    std::optional<std::string> fault(const char* rec, std::uint32_t recno) const;

private:
    struct Number {
        int field;
        std::size_t at;  // where its bytes begin in the row
        int len, dec;    // its field's width and decimals
        bool zero_fits;  // a blank reads as zero: whether zero fits the field
    };
    const dbf::Table& t_;
    std::vector<Number> numbers_;
};

// Whether the bytes of a number field of width `len` with `dec` decimals are already those its field
// writes for the value they read as (a plain number that is not negative, right-aligned, without leading
// zeros): such a value fits its field, and copying the bytes copies the value as written.
bool plain_number(const char* p, int len, int dec);

// How the working copy takes the bytes of a number field into a field of the same definition: as they are
// (a plain number, or no number at all, which the controls must see as the МО sent it), as the field's zero
// (a blank field, when zero fits the field: `zero_fits`), or by the value they read as (another spelling of
// a number: a sign, leading zeros, a blank field whose zero does not fit).
enum class NumberCopy { Bytes, Zero, Value };
// The spellings other than a plain number and a blank field (see number_copy).
NumberCopy number_copy_other(const char* p, int len, int dec);
inline NumberCopy number_copy(const char* p, int len, int dec, bool zero_fits) {
    // A plain number ends in a digit, a blank field in a blank: the last byte tells which to try first.
    if (len > 0 && p[len - 1] != ' ') {
        if (plain_number(p, len, dec)) return NumberCopy::Bytes;
    } else if (zero_fits) {
        int i = 0;
        while (i < len && p[i] == ' ') ++i;
        if (i == len) return NumberCopy::Zero;
    }
    return number_copy_other(p, len, dec);
}

// `CHECKSTRUCT`: the open `SRC` against the template; a fault sounds three tones and is reported (result
// file or box) with "Прием файла перс.учета " + kind text + " невозможен...". A file whose structure is
// right but which holds a number its own field cannot hold (value_fault) is refused the same way, before
// any other refusal; that refusal is also told on the console (refuse_value). The numbers are not read
// here: the file is left with `values_unchecked` set, and the working copy checks each row as it copies
// it, so the file is read once. Any refusal between the two, and a copy that cannot begin, asks for the
// numbers first (refused_for_values).
[[nodiscard]] bool CHECKSTRUCT(const std::vector<shell::FieldList>& tmpl, Reception& r);
// The refusal of a file for a number its own field cannot hold (`fault` as value_fault gives it).
void refuse_value(Reception& r, const std::string& fault);
// Checks every number of `t` now (value_fault); true when that refused the file.
[[nodiscard]] bool refused_for_values_of(dbf::Table& t, Reception& r);
// When the numbers of the open `SRC` are still unchecked: checks them now (and no more later); true when
// that refused the file.
[[nodiscard]] bool refused_for_values(Reception& r);
// `CHSTRUCTX`: the open companion `XSRC` against its template.
[[nodiscard]] bool CHSTRUCTX(const std::string& file, const std::vector<shell::FieldList>& tmpl, Reception& r);

// `CHECKFIELD`: adds the field to the structure or corrects the type, length and decimals of the field of
// that name; false when it changed anything, else `same`.
bool CHECKFIELD(bool same, std::vector<dbf::FieldInfo>& fields, std::string_view name, char type, int len,
                int dec);

// The work fields that the working copy of a reception gets, in order, given the input's fields: kind of
// care, period, working year and МО decide.
std::vector<dbf::FieldInfo> work_fields(int nvid, std::string_view yyyymm, std::string_view year, int lpu,
                                        const std::vector<dbf::FieldInfo>& input);

}  // namespace tarvel::intake
