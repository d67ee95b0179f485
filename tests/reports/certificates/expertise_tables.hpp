// The expertise tables of 2010-2011 as the settings' expertise folder holds them: registers (headers) of
// September 2010 with their cards and history lines, and their index files.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/value/value.hpp"

namespace tarvel::reports::certificates::test {

// One table as data: the writer and the opener below both loop over the same list of these, so the
// files written and the files opened can't drift apart.
struct ExpertiseTable {
    // The name on disk, joined straight onto the folder, and the work area name the table is
    // opened under for reading.
    const char *file, *alias;
    std::vector<dbf::FieldInfo> fields;
    // Values go by position: the i-th value of a row is put into the i-th field, so a row may not
    // be longer than `fields`, and reordering the fields means reordering each row.
    std::vector<std::vector<Value>> rows;
    // Index files are created and added in this order, so a lookup by order number depends on it.
    std::vector<std::pair<const char*, const char*>> orders;  // index file, key
};

// Registers, cards and history lines join on N_REESTR, and history lines join their card on NPP
// too. STR pads on the left to a fixed width, so September 2010 of МО 116 is keyed "2010 9 116" in
// HEADER3. Register 10 has one line of 30.40 on a card of full share, which gives 30 in whole
// roubles.
inline std::vector<ExpertiseTable> expertise_layout() {
    const Date sep = Date::ymd(2010, 9, 10);
    // The share of register 7's first card: its lines come to 240.40 + 9.999, and half of that is
    // 125.20, or 125 in whole roubles.
    const Value half(*Num::parse("0.5"));
    return {
        {"HEADER", "EXZ_HDR",
         {{"YEAR", 'N', 4, 0}, {"MONTH", 'N', 2, 0}, {"COD_LPU", 'N', 4, 0}, {"ATTACH", 'N', 4, 0},
          {"COD_SMO", 'N', 2, 0}, {"N_REESTR", 'N', 10, 0}, {"STACIONAR", 'N', 1, 0}, {"VID", 'N', 2, 0},
          {"SUMMA", 'N', 12, 2}},
         {
             // МО 116's registers: of the kind counted, of another kind, of the hospital, of the fund.
             {Value(2010), Value(9), Value(116), Value(116), Value(53), Value(7), Value(0), Value(9), Value(500)},
             {Value(2010), Value(9), Value(116), Value(116), Value(53), Value(8), Value(0), Value(1), Value(500)},
             {Value(2010), Value(9), Value(116), Value(116), Value(53), Value(9), Value(1), Value(9), Value(500)},
             {Value(2010), Value(9), Value(116), Value(116), Value(3), Value(10), Value(0), Value(9), Value(10)},
             // Another МО's.
             {Value(2010), Value(9), Value(2), Value(2), Value(53), Value(11), Value(0), Value(9), Value(900)},
         },
         {{"HEADER3", "STR(YEAR,4)+STR(MONTH,2)+STR(COD_LPU,4)"}, {"HEADER6", "STR(YEAR,4)+STR(MONTH,2)+STR(ATTACH,4)"}}},
        {"KARTA", "EXZ_KRT",
         {{"N_REESTR", 'N', 10, 0}, {"NPP", 'N', 10, 0}, {"SUMMA", 'N', 12, 2}, {"PD_ALL", 'N', 6, 3}},
         {
             {Value(7), Value(1), Value(100), half},
             {Value(7), Value(2), Value(0), Value(1)},  // no amount: not counted
             {Value(8), Value(1), Value(100), Value(1)},
             {Value(9), Value(1), Value(100), Value(1)},
             {Value(10), Value(1), Value(10), Value(1)},
             {Value(11), Value(1), Value(100), Value(1)},
         },
         {{"KARTA1", "STR(N_REESTR,10)"}}},
        {"HISTORY", "EXZ_HST",
         {{"N_REESTR", 'N', 10, 0}, {"NPP", 'N', 10, 0}, {"PLACE", 'N', 2, 0}, {"COLPOS", 'N', 6, 0},
          {"DATE_END", 'D', 8, 0}, {"TARIF", 'N', 12, 2}, {"FELDCHER", 'N', 1, 0}},
         {
             {Value(7), Value(1), Value(1), Value(2), Value(sep), Value(*Num::parse("150.25")), Value(1)},
             {Value(7), Value(1), Value(1), Value(1), Value(sep), Value(*Num::parse("99.99")), Value(9)},
             {Value(7), Value(2), Value(1), Value(1), Value(sep), Value(1000), Value(0)},
             {Value(8), Value(1), Value(1), Value(1), Value(sep), Value(1000), Value(0)},
             {Value(9), Value(1), Value(1), Value(1), Value(sep), Value(1000), Value(0)},
             {Value(10), Value(1), Value(1), Value(1), Value(sep), Value(*Num::parse("30.40")), Value(0)},
             {Value(11), Value(1), Value(1), Value(1), Value(sep), Value(1000), Value(0)},
         },
         {{"HISTORY1", "STR(N_REESTR,10)+STR(NPP,10)"}}},
    };
}

// Writes the tables and their index files into `dir` (ending in "/").
inline bool expertise_tables(const std::string& dir) {
    std::filesystem::create_directories(dir);
    for (const ExpertiseTable& t : expertise_layout()) {
        const std::string f = dir + t.file;
        if (!dbf::create_table(f, t.fields)) return false;
        // A workspace of its own for each table keeps the alias "T" out of `dbf::ws()` and free
        // for the next table.
        dbf::Workspace w;
        dbf::Area* a = w.use(f, "T", dbf::kExclusive);
        if (!a) return false;
        for (const auto& r : t.rows) {
            if (!a->append()) return false;
            for (std::size_t i = 0; i < r.size(); ++i)
                if (!a->put(t.fields[i].name, r[i])) return false;
        }
        // Indexes are built after the rows are in, so each covers the whole table.
        for (const auto& [file, key] : t.orders)
            if (!a->order_create(dir + file, key)) return false;
    }
    return true;
}

// Opens the tables of `dir` under the aliases the certificate reads, as the report dialog does.
inline bool open_expertise_tables(const std::string& dir) {
    for (const ExpertiseTable& t : expertise_layout()) {
        // Opened in the shared workspace, where the certificate looks areas up by alias; they stay
        // open after the return.
        dbf::Area* a = dbf::ws().use(dir + t.file, t.alias);
        if (!a) return false;
        // The files must already exist, since this attaches indexes and builds none; the first
        // failure ends the opening with false.
        for (const auto& [file, key] : t.orders)
            if (!a->order_add(dir + file)) return false;
    }
    return true;
}

}  // namespace tarvel::reports::certificates::test
