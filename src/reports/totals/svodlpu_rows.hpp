// The one-МО monthly report: its row helpers (empty rows, subtotal rows as text, insurer groups, the
// fund-holder's blocks), its rules (kind of care, blocks, the dialog's opening values and fields) and the
// texts of its titles and messages. Texts are code page 866.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/value/value.hpp"
#include "reports/dialog/params.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports::totals {

using Rows = std::vector<std::vector<Value>>;
using Cols = std::vector<shell::MGCOLUMN>;

// `STREMPTYN`: appends a row of zeros as wide as `cols`, whose first three cells are empty texts unless
// their columns are totalled.
void STREMPTYN(Rows& rows, const Cols& cols);
// `CHANGEN_C`: turns the numbers of the totalled columns of row `nRow` (from 1), from column 2 on, into
// trimmed text: STR(x,7) for whole numbers, STR(x,14,2) otherwise. A row outside the list is left alone.
void CHANGEN_C(Rows& rows, const Cols& cols, std::size_t nRow);
// An empty row: empty texts as wide as `cols`.
void empty_row(Rows& rows, const Cols& cols);

// `FILLPRN2`: the sorted rows with insurer groups (cell `group_cell`, from 1), each opened by a row labelled
// with the group's value and closed by its subtotal as text; optionally sub-groups (`sub_cell`, labelled " -"
// + value) and, on the first row of place 9 (`place_cell`), the note " --Пролеч.с реанимацией--". Each row
// follows labelled "  " + its label. Cells beyond `cols` are kept on the copied rows.
Rows FILLPRN2(const Rows& rows, const Cols& cols, int group_cell, int place_cell = 0, int sub_cell = 0);

// `ADDPRN`: appends block `block` (1 "МО-Фондодержатель", 2 "МО-Исполнитель", 3 "Незастрахованные") to
// `out`: a separator before any block but the first, and for a fund-holder (block 3 only with
// `block3_header`) a header row that sums the block's numeric rows from cell `first_number` on, as text.
void ADDPRN(int block, Rows& out, const Rows& rows, const Cols& cols, bool fund_holder, bool block3_header,
            int first_number = 4);

// The kind of care of a place: 1 polyclinic, 2 hospital, 3 paraclinic, 4 ambulance.
int mo_kind(int place);
// A fund-holder МО in the month `ym` ("YYYYMM").
bool fund_holder(long master, long nor_pay, const std::string& ym, const std::string& cbegattach,
                 const std::string& cendattach);
// The block of a line: 1 for other МО and for lines attached to the МО, 3 for the uninsured, else 2.
int mo_block(bool holder, long attach, long mo, long nppsmo);
// Whether the working and non-working columns are filled (`LSTATUS`).
bool status_split(const std::string& cbegstatus, const std::string& ym);
// The quarter's or the chosen months of the paraclinic period.
std::pair<int, int> para_months(int kvart, int beg, int end);

// What the report's dialog depends on besides the stored row.
struct MoEnv {
    std::string year;              // `CSETYEAR`
    std::string ym;                // `CYEARMONTH`
    int kind = 1;                  // mo_kind of the place
    std::string purpose;           // `MYPURPOSE` (paraclinic)
    bool lextmain = false;
    std::string cbegident, cendident, cbegpens, cendpens;
};
// The values of a first use in the year.
ReportValues mo_defaults(const std::string& year);
// The values the dialog opens with: the stored row (a value the form could not give is not taken), or the
// defaults; from 2014 the report kind 3 and outside the hospital no out-of-region.
ReportValues mo_opening(const std::optional<ReportValues>& stored, const MoEnv& e);

// Which fields the form shows and when they can be edited.
bool shows_vidtar(const MoEnv& e);   // "~МП оплачена по   "
bool shows_vidmz(const MoEnv& e);    // "~Объемы мед.услуг "
bool shows_vidved(const MoEnv& e);   // "~Оплата мед.услуг "
bool shows_ident(const MoEnv& e);    // the identified-persons options of the report kind before 2014
bool vidoth_editable(const MoEnv& e, const ReportValues& v);
bool vidtar_editable(const MoEnv& e);
bool viddog_editable(const ReportValues& v);
bool vidext_editable(const MoEnv& e, const ReportValues& v);
bool vidreg_editable(const ReportValues& v);
bool vidcateg_editable(const ReportValues& v);
// The options of "~МП оплачена по   " for the year and kind.
std::vector<Option> vidtar_options(const MoEnv& e);
// The options of the report kind.
std::vector<Option> vidoth_options(const MoEnv& e);

// What the titles and messages say.
struct MoTexts {
    int kind = 1;
    std::string year;      // `CSETYEAR`
    std::string fileyear;  // `CFILEYEAR`
    int month = 1;
    std::string name;      // the МО's trimmed name
    int vidfin = 1, vidoth = 3, vidmz = 2, vidtar = 1, vidext = 0, vidreg = 0;
};
// The parts of the conditions: the financing's name, ", " + the volumes (none for all), the single-channel
// note.
std::string avidfin_text(int vidfin);
std::string volumes_text(int vidmz);
std::string single_text(int vidtar);
// The Russian name of a month as the report prints it.
std::string mo_month(int month);
// The message when nothing was found (polyclinic and hospital).
std::string empty_message(const MoTexts& t);
// The three header lines of the document.
std::vector<std::string> header_lines(const MoTexts& t);
// The third header line of a table with insurer columns ("(по пол-ке, ..., в разрезе СМП...)").
std::string insurer_line(const MoTexts& t, const char* kind_short);
// The pensioner variant: the refusal for a self-standing stomatology, the header lines, the empty message.
std::string pens_refusal(const std::string& name);
std::vector<std::string> pens_header_lines(const MoTexts& t);
std::string pens_empty_message(const MoTexts& t);
// Lines 1 to 3 of a document replaced by `head`, each centred in the widest line of the document.
void set_head(std::vector<std::string>& doc, const std::vector<std::string>& head);

}  // namespace tarvel::reports::totals
