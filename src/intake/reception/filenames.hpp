// Every file a reception makes, named in one place: the result file of an automatic run, the three
// protocols, the statement's parts, the working copies and their indexes, the МЭК table, the statement
// lines, and the journal of an acceptance beside the year's table. Files of the temporary folder carry the folder (`CPATHTMP`); the working copies' names are given
// without one.
#pragma once

#include <string>
#include <string_view>

#include "intake/reception/context.hpp"

namespace tarvel::intake::filenames {

// The result file of an automatic reception of `statement` (a path): the temporary folder + the name rule of
// the automatic run (the first four characters of the file's name, upper case, + ".TXT"); "" when the name
// gives none.
std::string result(std::string_view statement);
// Protocol `n` (0 rejected records, 1 warnings, 2 corrections): kind letter + МО in 3 digits + n + 1 + ".txt".
std::string protocol(const Reception& r, int n);
// The statement's part 2 (the whole), 1, 0 or 4: kind letter + МО in 3 digits [+ "_" + part] + ".txt".
std::string statement_part(const Reception& r, int part);
// The companion file of a statement file from 202501, beside it: "X" + its name and extension in upper case.
std::string companion(std::string_view statement);

// The working copy's file names (without folder): {name, alternative name}. Own file: kind letter + МО in
// 3 digits + YYMM of the period + ".dbf" (alternative: the second letter); executors' file: "i" (or "j") +
// МО in 3 digits + YY + insurer in 2 digits + ".dbf".
struct CopyNames {
    std::string name;
    std::string alternative;
};
CopyNames copy_names(const Reception& r);
// The kept name of an automatic statement file (a program path, "<folder>N0012611.DBF"): the alternative
// name of its working copy in the same folder ("<folder>a0012611.dbf"), which the file as sent takes at its
// acceptance; "" for a name of another form.
std::string kept_name(std::string_view statement);
// The indexes of the working copy ("SRC1.NTX" ... "SRC4.NTX") and of the companion's ("XSRC1.NTX").
std::string work_index(int n);
std::string companion_index();
// The МЭК table and its index.
std::string mek_table();
std::string mek_index();
// The year's statement table of a kind of care, without extension: "par" + year for paraclinic receptions
// (`NVID` 3), "ved" + year for the others, in `CPATHDAT`.
std::string year_table(int nvid, std::string_view year);
// The journal of an acceptance beside it: table + "_" + МО + "_" + month + "_" + kind of care + kind of file
// + "_" + insurer + ".jrn".
std::string journal(int nvid, std::string_view year, int lpu, int month, int kind, int smo);
// The statement lines "LOADDAT.DBF" and their grouping index `key_file` ("LOADDAT1" ...) + ".NTX".
std::string ldat_table();
std::string ldat_index(std::string_view key_file);

}  // namespace tarvel::intake::filenames
