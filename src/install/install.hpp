// The installation's readable source: the data dictionary as text ("data/dictionary.txt") and the rows of
// the demo installation as ";"-separated UTF-8 files ("data/demo/*.csv"); and the building of an
// installation folder (the dictionary tables in "PRJ", the settings in "DAT", the reference books, the
// sample statement file in "IMPORT") from them. Not part of the program: the tool tarvel-mkdata and the tests
// use it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/value/date.hpp"

namespace tarvel::install {

// A malformed source file; the message (UTF-8, for people) names the file and line.
struct InstallError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SourceField {
    std::string name;  // upper case
    char type = 'C';
    int len = 0;
    int dec = 0;
    std::string text;  // code page 866
};

struct SourceIndex {
    int n = 0;
    std::string key;  // code page 866
};

// One entry of the dictionary source.
struct SourceEntry {
    int npp = 0;
    std::string name;     // ALIAS: the entry name, base name of the table's file unless `file` names it
    std::string file;     // FILE: the table's file name when it is not the entry's name (empty: the name)
    std::string path;     // folder expression (empty: not created by a rebuild)
    std::string myalias;  // work-area alias at start-up (empty: not opened then)
    std::string text;     // description, code page 866
    std::vector<SourceIndex> indexes;
    std::vector<SourceField> fields;
};

// The file name of an entry's table in its folder: `file`, or the entry's name; ".dbf" added when it has no
// extension.
std::string table_file_name(const SourceEntry& e);

// Reads the dictionary source (host path). Every entry is checked: names, types and sizes of the fields,
// index numbers, and that every key expression compiles; a fault throws InstallError naming the entry and,
// for a key, the expression.
std::vector<SourceEntry> read_dictionary_source(const std::string& host_file);

// Rows of a ";"-separated file: the first line (after "#" lines) names the fields; cells are texts as
// written (UTF-8). Lines beginning with "#" are notes; a note "#template NAME" is returned in `tmpl`.
struct SourceRows {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::string tmpl;
};
SourceRows read_rows_source(const std::string& host_file);

// Replaces the date tokens of a demo text: {Y} the current year, {Y-1} the previous year, {PY} and {PYY}
// the year (four and two digits) of the previous month, {PY-1} the year before it, {PM} the previous month
// (two digits).
std::string expand_tokens(const std::string& s, Date today);

struct InstallOptions {
    std::string data_dir;  // host path of "data"
    std::string target;    // host path of the installation folder (created; must be empty or missing)
    Date today;            // the date the demo rows are laid out for
    // Host path of a folder of rows laid over the demo's (empty: none): an entry's "<ENTRY>.csv" there takes
    // the place of the demo's file of that entry, and its year tables are filled as the demo's are.
    std::string rows_dir;
};

// Lays out an installation: PRJ (the dictionary tables and their indexes), DAT/SETUP.DBF, every table of
// an entry with a folder in the folder its expression names (with its indexes), filled from
// "data/demo/<ENTRY>.csv" when there is one, the year tables (entries without a folder, as "VED", "PAR",
// "EXT") of every year that has rows "<ENTRY><YEAR>.csv" ("VED2013.csv" fills "DAT/ved2013.dbf"), the
// statement tables "ved" and "par" of the year of the previous month (empty when no rows name that year),
// and the sample statement files of "data/demo/import" in the import folder, so that the program creates
// nothing at its first start.
// Throws InstallError on a fault of the sources or a table that could not be written.
void build_installation(const InstallOptions& opt);

}  // namespace tarvel::install
