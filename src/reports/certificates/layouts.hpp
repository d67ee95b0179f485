// The layouts of the consolidated payment certificate: sixteen print forms whose columns come and go by year
// and period. They are data (layouts.txt beside this file, compiled into the program); one interpreter turns a
// form, a period and the report's choices into the table generator's columns and groups, the title and the
// viewer suffix.
//
//   LayoutVars v{"201906"_ym};
//   v.kind = 1;
//   const LayoutBook& book = certificate_layouts();
//   LayoutColumns c = book.columns(book.choose(v), v);   // form 1201: 72 columns
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/yearmonth.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports::certificates {

// What a layout's conditions read.
struct LayoutVars {
    YearMonth period;        // the year and the last month of the report period
    int kind = 0;            // 1 polyclinic, 2 hospital, 3 paraclinic, 4 ambulance, 10 pol.+hosp.+amb., 14 all care
    int part = 0;            // the care part ("Вид МП")
    int paid_by = 1;         // "МП оплачена по"
    bool per_mo = false;     // "В разрезе" 1: self-standing polyclinics
    bool paraclinic = false; // paraclinic data are included
    bool supplement = true;  // the supplement for the unidentified is included
    int attach = 1;          // the attachment view
};

// The columns and the two group levels of a layout for one period.
struct LayoutColumns {
    int form = 0;
    std::vector<shell::MGGROUP> groups1, groups2;
    std::vector<shell::MGCOLUMN> columns;
};

// A line of the layout text that does not read; what() names the line.
struct LayoutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class LayoutBook {
public:
    // Reads a layout text (UTF-8); throws LayoutError naming the first line that does not read.
    static LayoutBook parse(std::string_view text);

    LayoutBook(LayoutBook&&) noexcept;
    LayoutBook& operator=(LayoutBook&&) noexcept;
    ~LayoutBook();

    // The form numbers in the order of the text.
    std::vector<int> forms() const;
    // The first form whose choice holds; 0 when none does.
    int choose(const LayoutVars& v) const;
    // Throws LayoutError for a form the text lacks or a "that column" without a caption.
    LayoutColumns columns(int form, const LayoutVars& v) const;
    // The title (code page 866) with `common` (the certificate's common title) in its place.
    std::string title(int form, const LayoutVars& v, std::string_view common) const;
    // The viewer suffix (code page 866).
    std::string suffix(int form) const;

private:
    struct Data;
    explicit LayoutBook(std::unique_ptr<Data> d);
    std::unique_ptr<Data> d_;
};

// The layout text built into the program (UTF-8).
std::string_view certificate_layout_text();
// The layouts built into the program, read on first use.
const LayoutBook& certificate_layouts();

// The title, form number and viewer suffix of a chosen layout.
struct LayoutChoice {
    std::string title;
    int form = 0;
    std::string suffix;
};

// The polyclinic + hospital + ambulance layouts (1203 before 2015, 1209 from 2015, 1403 for paidBy 2) for a
// period "YYYYMM" (year and last month); money decimals follow the period's year.
LayoutChoice FSVOD10_10(std::vector<shell::MGGROUP>& groups1, std::vector<shell::MGGROUP>& groups2,
                        std::vector<shell::MGCOLUMN>& columns, std::string_view title, std::string_view period,
                        bool withSupplement, int paidBy);
// The all-care layouts (1207 for care part 3, otherwise 1205).
LayoutChoice FSVOD10_14(std::vector<shell::MGGROUP>& groups1, std::vector<shell::MGGROUP>& groups2,
                        std::vector<shell::MGCOLUMN>& columns, std::string_view title, int carePart,
                        std::string_view period, int attachView, bool withParaclinic);

}  // namespace tarvel::reports::certificates
