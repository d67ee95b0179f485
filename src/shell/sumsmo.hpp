// The sums the insurers withhold from or owe an МО per month (`SUMSMO`), and in 2011-2012 the sums of the
// modernisation programme (`SUMSMOM`): their browses from the МО's parameter menu, the entry form, the closing
// of the input of an insurer's month, and the insurer picker of the forms.
//
// A row's key is year, МО, month, kind of care (`STAC`), part of care (`TYP_STAC`), population, paying insurer
// and contract (`SMO`: the insurer, a contract kind 96 to 99, or 0 for rows not covered by contracts), and from
// 2024 the financial flow. The amounts lie between the key and the audit stamp (the last three fields). Every
// change is made under the row's lock and stamped; a row left without amounts, or entered onto the key of
// another row, is stamped and deleted (it stays in the table as a deleted row).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/value/value.hpp"

namespace tarvel::ui {
struct PTTABLE;
}

namespace tarvel::shell {

// The year the operator works in (`CSETYEAR`), this year when none is set.
int working_year();

// A column of a sums browse and its line in the entry form.
struct SumColumn {
    std::string caption;  // the browse's caption, "|" between lines (code page 866)
    std::string field;    // empty for the financial flow's name
    int width = 10, decimals = 2;
    bool editable = true;
    std::string label;    // the form's label (code page 866)
};

// The amount columns of a `SUMSMO` browse in a year for a kind and part of care (after the insurer and the
// population), and those of a `SUMSMOM` browse (2011, 2012) for `STAC` 0 or 1.
std::vector<SumColumn> sums_columns(int year, int stac, int typ);
std::vector<SumColumn> sumsm_columns(int year, int stac);

// `FNAMEMP`: the text of a kind and part of care in the protocols.
std::string FNAMEMP(int stac, int typ);
// The name of a financial flow (1 to 14), "" for another code; the flows of a kind of care: 8 to 14 for the
// paraclinic (`STAC` 2), else 1 to 7.
std::string flow_name(int flow);
std::vector<int> flows_of(int stac);
// The label of a row's contract: "незадейств.договорами" for 0, the kind's label for 96 to 99, else "фин.СМО".
std::string contract_label(int smo);

// `FILLALLVAR`: the values of every field of the current row of `alias` but the audit stamp;
// `CHECKALLVAR`: stamps the current row (held by the caller) when any of them differs now; true when stamped.
std::vector<Value> FILLALLVAR(const std::string& alias);
bool CHECKALLVAR(const std::string& alias, const std::vector<Value>& snapshot);

// Whether the current row of `alias` carries any amount.
bool sums_has_amount(const std::string& alias);

// F2: appends a row of the МО's month with the kind and part of care (insurer 3, population 2, contract 3,
// from 2024 for part 2 the first flow of the kind), stamped and released. The row is written deleted: it
// becomes live only when its form ends with amounts (sums_finish), so a form left or killed leaves no live row.
// False when no row could be added.
bool sums_append(const std::string& alias, int year, int month, int lpu, int stac, int typ);

// What became of a row after its form or its cell: kept (stamped when changed), deleted without amounts, deleted
// as a duplicate of another row's key after the message, or put back as it was before the change (a row just
// added: deleted) because another workstation is changing a row of its key.
enum class SumsEnd { Kept, Empty, Duplicate, Refused };
// Ends the change of the current row of `alias` (held by the caller; `snapshot` is FILLALLVAR before the change)
// as the form's step 4 says, and so one live row stands per key: `added` for a row appended by F2 (the duplicate
// message says "Добавленная"); `drop_empty` deletes a row left without amounts (the form's end; a cell's end
// keeps it). A twin free here makes this row the duplicate, unless this row holds amounts and the twin none: the
// empty twin is then dropped and this row kept. A twin another workstation holds with amounts that was there
// before this row (an earlier record) is being changed there: this change is refused with "Кто-то редактирует
// эту запись ..." and the row put back. A twin held that came later, or without amounts, is no twin: its own end
// meets this one. A row added by F2 (deleted until here) becomes live when it is kept. A row kept is let go.
SumsEnd sums_finish(const std::string& alias, const std::vector<Value>& snapshot, bool added, bool drop_empty = true);

// F5: closes the input of an insurer's month (`PR_FINISH` 1) in every МО's row of the year, insurer, month,
// kind, part and population whose lock is granted. The rows closed and the rows another workstation held.
struct SumsClosed {
    int closed = 0, held = 0;
    bool made = true;  // false: the group could not be made and went back (or is left to the next look)
};
SumsClosed sums_close_input(int year, int smofin, int month, int stac, int typ, int pop);

// `GETSMO`: the insurer picker over the current row of `alias` ("SUMSMO", "SUMSMOM" or "FNS"): the chosen
// code, or the former one on Esc; the contracts table refuses code 0 with its message and keeps the former.
int GETSMO(const std::string& alias);
// `GETSMOF`: stores the choice in `SMOFIN` (and in `SMO` when that named the former insurer itself);
// returns 402 (the form redisplays).
int GETSMOF(const std::string& alias);
// `SAY_SMO`: the insurer's name at row 1, column 20 of the current window; true.
bool SAY_SMO(int code);

// `EDITSUMSMO`: the key handler of both browses; `EDITSUMSMO_FORM` the entry form of the current row
// ("Суммы на снятие"), true when saved.
void EDITSUMSMO(int key, ui::PTTABLE& t, int month, int stac, int typ, const std::string& alias, bool edit);

// The browses of the current МО from its parameter menu item (3, 6, 8, 16, 17), and F4 in 2011-2012.
void VIEWSUMSMO(int item, int lpu, const std::string& name);
void VIEWSUMSMOM(int lpu, const std::string& name);

// The read-only browses of the financing contracts: of the fund level (0) or an МО.
void VIEWFNS(int lpu, const std::string& title);
// The contracts of the МО on which the register `LPU` stands (F4 of the МО list before 2010).
void MO_CONTRACTS(const std::string& title);

}  // namespace tarvel::shell
