// The data dictionary: the tables "list.dbf" (`LST`), "Ntx.dbf" (`NTX`) and "Struct.dbf" (`STR`) describe
// every table of the installation: its folder expression, its work-area alias, its index keys and its fields.
// Start-up opens every listed table through it (`OPENFILES`); the creation routines create a missing table,
// bring a table whose structure changed to the described one (keeping its rows) and build its indexes.

// Conversions of a table to a changed structure are in convert.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.hpp"
#include "platform/value/value.hpp"
#include "shell/convert.hpp"

namespace tarvel::shell {

// Tables are created, converted and indexed by one process at a time. A creation holds the dictionary's
// creation lock for writing; a start that looks for missing tables and opens them holds it for reading, so
// that it never sees a table half made. Both wait for the other side, at most kCreationWaitSeconds. The lock
// lies on bytes of the dictionary's "list.dbf" far beyond its end, next to the table engine's own lock
// bytes; it ends with the process that holds it. Within one process the holds nest: an inner hold asks for
// more when it needs it and gives back only what it took.
inline constexpr int kCreationWaitSeconds = 300;
class CreationLock {
public:
    enum Mode { Read, Write };
    // `folder`: the dictionary's folder (default as for OPENFOP).
    explicit CreationLock(Mode mode, std::optional<std::string> folder = std::nullopt);
    ~CreationLock();
    CreationLock(const CreationLock&) = delete;
    CreationLock& operator=(const CreationLock&) = delete;
    // False when the wait ran out (the holder is another process that does not finish).
    explicit operator bool() const { return ok_; }

private:
    std::string file_;
    int before_ = 0;
    bool ok_ = true;
};

// Opens every listed table at start-up under its alias with its index files (order 1 controlling). A table
// whose first index file is missing is first created or brought to its structure and indexed, by one
// starting process while the others wait for it and then open what it made. A table that cannot be opened
// shared ends the program with its message.
void OPENFILES();

// Opens the dictionary in `folder` (default: `CPATHPRJ`, or the program folder + "PRJ/" before it is set):
// "list.dbf" as `LST` with "list1.ntx", "Ntx" as `NTX` with "Ntx1", "Struct" as `STR` with "Struct1"; for
// exclusive use unless `exclusive` is false (the readers of templates share it). The caller's selected area
// stays selected. On any failure: what was opened is closed, the message "Ошибка при открытии проекта !" and
// false.
[[nodiscard]] bool OPENFOP(std::optional<std::string> folder = std::nullopt, bool exclusive = true);
// Closes `LST`, `NTX`, `STR` and selects `area` (an alias or a number) when given and not empty.
void CLOSEFOP(const Value& area = Value());
// Positions `LST` on the entry whose name is `name` (the whole name, any case), searching in the order of
// "list1.ntx". Not found, or `LST` not open: its message and false. The caller's area stays selected.
[[nodiscard]] bool FINDAIP(std::string_view name);
// The field lists of the current `LST` entry in the order of "Struct1"; an entry without fields gives its
// message and an empty list.
std::vector<FieldList> GETSFP();

// Rebuild of every table of the dictionary in `folder`.
void MAKEAFBP(std::string_view folder);
// Creation or conversion of one entry's table and the building of its indexes (see the module comment of
// dictionary.cpp). `target` is folder + file base name ("/data/ved2024"); absent: the entry's name in the
// current folder. An empty `indexes` creates or converts the table and builds all its indexes; otherwise
// only the listed indexes are built. `keep_open`: the table is the one open in the caller's current area,
// which gets the index and every existing index file of the entry attached again and stays selected.
// True when the entry was found and the steps ran.
bool MAKEOFBP(std::optional<std::string> folder, std::string_view name, std::optional<std::string> target,
              const std::vector<int>& indexes, bool keep_open = false);
// The steps of the two above.
void MAKEDBP(std::string_view folder, std::string_view name, const std::vector<FieldList>& fields,
             bool keep_open);
void MAKEAIBP(std::string_view folder, std::string_view name, const std::vector<int>& indexes, bool keep_open);
[[nodiscard]] bool MAKEIBP(std::string_view file_base, int n);
// True while MAKEAFBP or MAKEOFBP runs.
bool ISCREATINPROCESS();

// A rebuild of several tables beside working operators skips each table another workstation uses. While a
// scope of this class lives, the skipped tables are collected instead of each waiting for a key, and `tell`
// shows them together with one key under "НЕВОЗМОЖНА ДАЛЬНЕЙШАЯ  РАБОТА !" (in the creation window open, or
// in one of its own with `own_window`). Scopes nest: the outermost collects and tells.
class SkippedTables {
public:
    SkippedTables();
    ~SkippedTables();
    SkippedTables(const SkippedTables&) = delete;
    SkippedTables& operator=(const SkippedTables&) = delete;
    void tell(bool own_window);

private:
    bool outer_;
    std::vector<std::string> files_;
};

// The orders of a table found not to name all its rows are built anew as one unit: from the moment they are
// found so until the last of them is built, the file "<table>.due" beside the table lists the numbers of
// those not built yet, and an opening that finds it takes the orders as stale whatever they look like (an
// append by this program after a rebuild cut off would put its row in every order and hide the rest).
// `table_base` is the table's file without extension ("/data/ved2024").
// The index numbers still to build, in rising order; none when the file is absent.
std::vector<int> orders_due(std::string_view table_base);
// The same for a table whose orders are `catalogue` (the numbers its dictionary entry lists). A list that
// cannot be read, or that names a number no order of the catalogue has, never keeps the year shut: every
// order of the catalogue is due then, the list is written anew so, and a line in the daily log says it.
std::vector<int> orders_due(std::string_view table_base, const std::vector<int>& catalogue);
// Adds `numbers` to the list, on disk when it returns true.
[[nodiscard]] bool mark_orders_due(std::string_view table_base, const std::vector<int>& numbers);
// Index `n` of the table whose orders are `catalogue` has been built anew: off the list, and the file goes
// with its last number.
void order_built(std::string_view table_base, int n, const std::vector<int>& catalogue);


// Reads the field list of a template entry (such as "NATIV15") without taking the dictionary exclusively.
// False (after the dictionary's own message) when the dictionary cannot be opened or has no such entry.
[[nodiscard]] bool read_template(std::string_view name, std::vector<FieldList>& fields);

// Installs the dictionary's creation for the error box's "~Создать".
void install_create_hooks();

}  // namespace tarvel::shell
