/*
 * Builds file names by joining folder settings, the reception's fields and the arguments. Names in
 * the temporary and data folders come with their folder, while copy_names gives bare names.
 * kept_name has to stay in step with copy_names: it finds the alternative letter from the
 * statement file's own name, where copy_names starts from the reception's kind, МО and period.
 */
#include "intake/reception/filenames.hpp"

#include <cctype>

#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/number.hpp"
#include "shell/auto.hpp"
#include "shell/folders.hpp"

namespace tarvel::intake::filenames {

namespace {
std::string tmp() { return shell::folders().tmp; }
// Needs `kind` to be set already; copy_names looks its kind up by `NVID` instead and works without
// it.
std::string letter_and_mo(const Reception& r) { return std::string(1, r.kind->letter) + strzero(Num(r.lpu), 3); }
}  // namespace

std::string result(std::string_view statement) {
    const std::string name = shell::result_name(text::upper(sys::base_of(statement)));
    // The empty name is passed on bare, since with the folder before it a caller could no longer
    // tell that there is none.
    return name.empty() ? std::string() : tmp() + name;
}

std::string protocol(const Reception& r, int n) { return tmp() + letter_and_mo(r) + std::to_string(n + 1) + ".txt"; }

std::string statement_part(const Reception& r, int part) {
    // The underscore keeps the parts apart from the protocols: for letter n and МО 1, part 1 is
    // "n001_1.txt" while protocol 0 is "n0011.txt".
    return tmp() + letter_and_mo(r) + (part == 2 ? std::string() : "_" + std::to_string(part)) + ".txt";
}

std::string companion(std::string_view statement) {
    return sys::folder_of(statement) + "X" + text::upper(sys::base_of(statement)) + text::upper(sys::ext_of(statement));
}

CopyNames copy_names(const Reception& r) {
    std::string mo = strzero(Num(r.lpu), 3);
    // From "202501" this takes "2501"; the executors' name below takes just "25", so it is the
    // same for every month of a year.
    std::string yymm = r.CYEARMONTH.substr(2, 4);
    if (r.nKind == 2) {
        std::string rest = mo + r.CYEARMONTH.substr(2, 2) + strzero(Num(r.nSmo), 2) + ".dbf";
        return {"i" + rest, "j" + rest};
    }
    const CareKind& k = care_kind(r.NVID);
    return {std::string(1, k.letter) + mo + yymm + ".dbf", std::string(1, k.letter2) + mo + yymm + ".dbf"};
}

std::string kept_name(std::string_view statement) {
    const std::string name = text::upper(sys::base_of(statement)), ext = text::upper(sys::ext_of(statement));
    if (name.size() != 8 || ext != ".DBF") return {};
    // After the letter come seven digits, 3 of the МО and 4 of the period, as copy_names writes
    // them.
    for (std::size_t i = 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return {};
    for (int nvid = 1; nvid <= 4; ++nvid) {
        const CareKind& k = care_kind(nvid);
        // The table holds small letters and `name` is in upper case, so the letter is raised
        // before comparing; a first letter of no kind falls through to the empty name.
        if (std::toupper(static_cast<unsigned char>(k.letter)) == static_cast<unsigned char>(name[0]))
            return sys::folder_of(statement) + std::string(1, k.letter2) + name.substr(1) + ".dbf";
    }
    return {};
}

std::string work_index(int n) { return tmp() + "SRC" + std::to_string(n) + ".NTX"; }
std::string companion_index() { return tmp() + "XSRC1.NTX"; }
std::string mek_table() { return tmp() + "MEK.DBF"; }
std::string mek_index() { return tmp() + "MEK1.NTX"; }
std::string year_table(int nvid, std::string_view year) {
    return shell::folders().dat + (nvid == 3 ? "par" : "ved") + std::string(year);
}
std::string journal(int nvid, std::string_view year, int lpu, int month, int kind, int smo) {
    // Numbers are not padded, so the underscores keep МО 1, month 12 apart from МО 11, month 2.
    // The kind of care is needed because several kinds share one "ved" table.
    return year_table(nvid, year) + "_" + std::to_string(lpu) + "_" + std::to_string(month) + "_" +
           std::to_string(nvid) + std::to_string(kind) + "_" + std::to_string(smo) + ".jrn";
}
std::string ldat_table() { return tmp() + "LOADDAT.DBF"; }
std::string ldat_index(std::string_view key_file) { return tmp() + std::string(key_file) + ".NTX"; }

}  // namespace tarvel::intake::filenames
