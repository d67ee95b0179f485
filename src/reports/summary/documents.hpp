// The documents of the summary report: the summary rows of a run grouped by financing key, by МО or
// territory, by partner, by month of care and by the patients' settlements, each a table of the run's column
// set, offered in a menu of documents. The grouping routines take rows of n + 12 cells (the name, the numeric
// cells 2..n, the keys and labels n+1 .. n+12) and give table rows as wide as the columns: a number is a
// detail row's cell and is totalled, a group row is turned into text, so the totals line counts each summary
// row once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/value/value.hpp"
#include "reports/summary/svod6.hpp"
#include "reports/summary/table_routines.hpp"
#include "shell/gener.hpp"

namespace tarvel::reports::summary {

// What the grouping routines depend on besides the rows.
struct DocContext {
    int vid = 1;
    int vidatt = 1;
    int year = 0;
    int n = 0;            // the last numeric cell of the rows
    bool lpens = false;   // the pensioner surcharges are present
    std::vector<shell::MGCOLUMN> cols;
    shell::ReportWindow* window = nullptr;  // the time shown as progress, when given
};

// `CHANGEN_C`: turns cells `first` .. the last column of row `nRow` (from 1) into text: whole in a column of
// no decimals ("5"), with two decimals otherwise ("12.50", "0.00"); a one-decimal column keeps its one decimal,
// as its numbers print. Texts stay; a row outside the list is left alone.
void CHANGEN_C(TableRows& rows, const std::vector<shell::MGCOLUMN>& cols, std::size_t nRow, int first = 2);

// The group routines: `doc` 611, 612 or 614 cut the rows into groups of equal key; 622, 623, 632 or 633 into
// groups of equal code (МО or territory), with the grand total when `lter` or not `ltotal`.
TableRows FILLPRNSMO(const DocContext& d, int doc, const TableRows& rows);
TableRows FILLPRNLPU(const DocContext& d, int doc, const TableRows& rows, bool lter, bool ltotal);

// The part builders: rows `from` .. `to` (from 1) of `rows` as part `part` of a group (0 a whole group, 1
// the fund-holder's rows, 2 the executors', 3 the whole split group again).
TableRows FILL611(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to);
TableRows FILL612(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to);
TableRows FILL614(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to);
TableRows FILL622(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to);
TableRows FILL623(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to);
TableRows FILL623_ISP(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to);
TableRows FILL632(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to);
TableRows FILL633(const DocContext& d, const TableRows& rows, int part, std::size_t from, std::size_t to);

// The whole-document builders.
TableRows FILLILL1(const DocContext& d, const TableRows& rows);
TableRows FILLILL2(const DocContext& d, const TableRows& rows);
TableRows FILLPRN625(const DocContext& d, const TableRows& rows);
TableRows FILLPRN626(const DocContext& d, const TableRows& rows);
// Sub-rows by key; with `seventh` by cell n+8 named by n+7, with `ninth` by n+10 named by n+9.
TableRows FILLPRN632(const DocContext& d, const TableRows& rows, bool seventh = false, bool ninth = false);
TableRows FILLID622(const DocContext& d, const TableRows& rows);
TableRows FILLID614(const DocContext& d, const TableRows& rows);

// The groupings of the out-of-region summary, whose rows hold the patients' settlement in cells n+7 (name)
// and n+8 (code). `FILLPRN611`: one row per settlement, or with `by_key` one row per financing key.
TableRows FILLPRN611(const DocContext& d, const TableRows& rows, bool by_key = false);
// `FILLPRN612`: per settlement ("-" + name, an empty row) a row per МО; a settlement of one МО has its numbers
// blanked, otherwise its row is text; an empty row after each.
TableRows FILLPRN612(const DocContext& d, const TableRows& rows);
// `FILLPRN614`: per key (an empty row, "-" + the key label as text, an empty row) a row per settlement named
// by the settlement's name padded to 25.
TableRows FILLPRN614(const DocContext& d, const TableRows& rows);
// `FILLPRN622`: one row per МО.
TableRows FILLPRN622(const DocContext& d, const TableRows& rows);

// The rows a run's documents are worded for.
enum class RowKind { Territories, Mo, OneMo };
// The word of document `index` (from 1) of a run: by the rows, `VIDFIN` and `VIDATT` (code page 866); "" for
// a document the run has no word for.
std::string summary_word(RowKind kind, int vidfin, int vidatt, int year, int index);

// The rows in the order of their sort texts `key(row)`, each made once; rows of equal texts keep their order.
TableRows sorted_rows(TableRows rows, const std::function<std::string(const std::vector<Value>&)>& key);

// The key class of a financing key for the sorts: "" for the uninsured "-1", two blanks for the fund's own
// keys " 3...", one blank otherwise.
std::string key_class(const std::string& key);

// What a run shows besides its rows.
struct Report6 {
    int vid = 1, vidfin = 1, vidatt = 1, year = 0, n = 0;
    bool single = false, lter = false, lpens = false;
    std::string title;  // code page 866
    BuiltSet set;
};
// One document of a run: its menu title, file name (in the temporary folder) and table.
struct Document6 {
    std::string title, file, table_title;
    TableRows rows;
    std::vector<shell::MGCOLUMN> cols;
};
// A document of the columns `cols`: titled "Сводный отчет в разрезе " + `word`, in file `file` of the temporary
// folder, its table titled `table_title` and its first column captioned `caption`.
Document6 summary_document(TableRows rows, const std::string& word, const std::string& file,
                           const std::string& table_title, const std::string& caption,
                           const std::vector<shell::MGCOLUMN>& cols);
// The documents of a run in the order of the menu.
std::vector<Document6> summary_documents(const std::vector<SummaryRow>& rows, const std::vector<SummaryRow>& dated,
                                         const std::vector<SummaryRow>& settl, const Report6& r,
                                         shell::ReportWindow* window = nullptr);
// `PREPORT6`: builds the documents of a run (the window "Формирование отчета" showing the time meanwhile) and
// offers them in a menu, each shown in the viewer with print form 6; the document of a territory's
// settlements, when it is the only one, is shown at once. The documents' files are deleted at the end.
void PREPORT6(const std::vector<SummaryRow>& rows, const std::vector<SummaryRow>& dated,
              const std::vector<SummaryRow>& settl, const Report6& r);

}  // namespace tarvel::reports::summary
