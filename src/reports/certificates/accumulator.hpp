// The certificate accumulator `FSPRAVKA`: reads the accepted statement lines of one МО, month and kind of
// care into rows per financing key (two sets: the fund-holder's and the executor's, Part of every payment
// certificate), adds the deductions and supplements, and orders, rounds and closes the sets. It writes no
// table; what it moves (the orders of `VED` and `PAR` in the two passes of the attachment view 2) the
// certificate builders put back.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "reports/certificates/sprrow.hpp"
#include "reports/certificates/ved_line.hpp"

namespace tarvel::reports::certificates {

// The arguments of `FSPRAVKA` (the dialog's values of a certificate and what its builder walks).
struct SpravkaArgs {
    int kind = 1;         // 1 polyclinic, 2 hospital, 3 paraclinic, 4 ambulance
    int report_kind = 1;  // "Вид отчета" 1-3
    int line_kind = 1;    // 1 statement lines (no treatment date), 2 lines with a treatment date
    int mo = 0;
    std::string mo_name;
    std::string head_text;  // the walked territory's name, for cell n+1 of a set's first row
    int n = 24;             // the width of the layout (cell 1 counts)
    int month = 1;
    int attach_view = 1;
    bool with_supplement = true;  // "Вкл.доплату за п/о неидент.Iкварт?"
    const RowSet* index_rows = nullptr;
    bool by_insurer = false;  // "Договора по СМО объединять ?"
    int mode = 9;
    int programme = 1;
    int paid_by = 1;      // "МП оплачена по"
    int volume_part = 2;  // "Объемы МП"
    int mo_filter = -1;   // "Мед.организации"
    bool show_executors = true;
    int care_part = 0;
    int dialog_kind = 1;
    int dialog_care_part = 0;
    bool with_paraclinic = true, with_extra_funds = false, repeated_volumes = true;
    // The bonus of each executor's own index method by (code, month), kept by the builder over its walk.
    std::map<std::pair<int, int>, Num>* index_cache = nullptr;
};

// The report context the accumulator reads (`NBEG`, `NEND`, `LIDENT`).
struct SpravkaContext {
    int nbeg = 1, nend = 1;
    bool lident = false;
};

// The extra cells a template gets: 48 for the polyclinic and 16 for the hospital's care parts 0, 1, 4, 5,
// 6 of the territorial programme, else none.
int extra_cells(int kind, int programme, int care_part);

// `FSPRAVKA`: adds the МО's month into `rows` and returns it, or with `by_insurer` a new pair merged by
// insurer. `ident` is the identified section (`AIDENT`) the builder keeps.
Accum FSPRAVKA(Accum& rows, const SpravkaArgs& a, Accum& ident, const SpravkaContext& ctx);

// `FADDVED`: the number of the key's row in the set, created (after the set's total row and, for the
// hospital, its two head rows) as a copy of `tmpl` labelled `mo_name`.
int FADDVED(int kind, RowSet& set, const std::string& key, const SprRow& tmpl, const std::string& mo_name);
// `FADDIDENT`: the executor's sub-row of the identified section's "-1" row (created with the set's total
// row and head rows when the set is empty); nullptr for executor -1.
SprRow* FADDIDENT(int kind, RowSet& set, int executor, const SprRow& tmpl, const std::string& mo_name);
// The executor's sub-row of a row, appended as a copy of `tmpl` when missing; its label and code are set.
SprRow& executor_row(SprRow& r, int executor, const SprRow& tmpl);

// `FSUM`: the amount of a line's half (0 the working half, 1 the rest) as paid by `paid_by`.
Num FSUM(const VedLine& l, std::size_t half, int paid_by, const std::string& year);

// `PWORK9_M`: adds an МО's pair into an accumulating pair; cells 2..n and n+6..width are added.
void PWORK9_M(int kind, const Accum& result, Accum& target, int width, int attach_view, int care_part,
              const std::string& year);
// `FILLISP`: adds sub-rows into a list, matched by the executor's code.
void FILLISP(const std::vector<SprRow>& from, std::vector<SprRow>& to, int width);

// Adds `from`'s number cells (2 to n, and the tail from n + 6 to `width`) into `to`.
void add_cells(SprRow& to, const SprRow& from, int width);
inline void add_cells(SprRow& to, const SprRow& from) { add_cells(to, from, from.width()); }
// Adds the keyed rows of `from`, from row `first` on, into `to`: a key `to` lacks gets a zeroed row at the
// end, and with `subs` the executors' sub-rows are merged too. `width` 0: each row's own width. True when a
// row was appended.
bool merge_keyed_rows(const RowSet& from, RowSet& to, int first, int width, bool subs);
// `PWORK9_IDENT`: negates the identified section so that `PWORK9_M` takes it off.
void PWORK9_IDENT(int kind, Accum& ident, int width, int attach_view);

}  // namespace tarvel::reports::certificates
