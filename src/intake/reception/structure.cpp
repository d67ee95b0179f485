/*
 * Decides whether a received table can be taken in, and which fields its working copy must have.
 * CHECKSTRUCT and CHSTRUCTX run structure_fault on the open SRC and XSRC and turn its text into a
 * refusal. The numbers of SRC are checked separately: CHECKSTRUCT only sets values_unchecked, and
 * either the row-by-row copy or refused_for_values settles it later through ValueCheck. For the
 * copy, work_fields lists the fields wanted and CHECKFIELD merges them one by one into the input's
 * structure. Periods are compared as "YYYYMM" text throughout, where text order is time order.
 */
#include "intake/reception/structure.hpp"

#include <algorithm>
#include <functional>

#include "intake/reception/report.hpp"
#include "platform/dbf/dbf.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake {

// The tests run from the newest period down and depend on that order. An empty period fails them
// all and gets the oldest template.
std::string template_of(std::string_view ym) {
    if (ym >= "202501") return "NATIV15";
    if (ym >= "202308") return "NATIV14";
    if (ym == "202307") return "NATIV13";
    return "NATIV12";
}

namespace {

// Names are compared trimmed and in capitals, so padding or letter case in a template or a file
// does not make a field look absent.
std::string upper_name(std::string_view s) { return text::upper(text::alltrim(s)); }

// Fields that a file of the period may lack.
bool may_be_missing(const std::string& name, const Tolerance& t) {
    const std::string& p = t.yyyymm;
    // With no period given, as for the companion file, no field may be missing.
    if (p.empty()) return false;
    if (name == "DET") return p < "202408";
    // For 202406 the answer depends on the file: a correcting one must have REAB, an ordinary one
    // may lack it.
    if (name == "REAB") return p <= "202405" || (p == "202406" && !t.korr);
    if (name == "K_ZP") return p < "202401";
    if (name == "LEK_PR3" || name == "LEK_PR4" || name == "LEK_PR5" || name == "LEK_PR6" || name == "LEK_PR7")
        return p < "202204";
    if (name == "ONK_USL1" || name == "ONK_USL2" || name == "LEK_PR1" || name == "LEK_PR2") return p < "202202";
    return false;
}

}  // namespace

// Walks the template, not the file: fields that the file has beyond the template pass unnoticed,
// and the order of fields does not matter. When there are several faults, the one reported is the
// first in template order.
std::optional<std::string> structure_fault(const std::vector<shell::FieldList>& tmpl,
                                           const std::vector<dbf::FieldInfo>& file, const Tolerance& tol) {
    for (const auto& t : tmpl) {
        std::string name = upper_name(t.name);
        auto it = std::find_if(file.begin(), file.end(), [&](const dbf::FieldInfo& f) { return upper_name(f.name) == name; });
        if (it == file.end()) {
            if (may_be_missing(name, tol)) continue;
            return "Отсутствует поле "_cp + name;
        }
        // The type has no tolerance; the allowances below concern size alone.
        if (it->type != t.type) return "Неверный тип поля "_cp + name;
        if (it->len != t.len || it->dec != t.dec) {
            // Only a narrower field with equal decimals can be forgiven by the next two tests. A
            // template field C 60 accepts 40 in the file but not 70, and a template C 40 does not
            // accept 30, being under the limit of 50.
            bool shorter = it->len < t.len && it->dec == t.dec;
            if (t.type == 'C' && t.len >= 50 && shorter) continue;
            if (name.rfind("SP_DT", 0) == 0 && shorter) continue;
            // Before 202301 any size of KZ passes, wider ones and other decimals included.
            if (name == "KZ" && !tol.yyyymm.empty() && tol.yyyymm < "202301") continue;
            return "Неверный размер поля "_cp + name;
        }
    }
    return std::nullopt;
}

// Passes over leading blanks, then whole digits, then the fraction, and must end exactly at the
// field's width. In N 6.2, "  1.50" passes: one digit ends at position 3, and 3 + 1 + 2 = 6.
// "999999" fails there, since 6 + 1 + 2 is not 6. False means the value needs a closer look, not
// that it is wrong.
bool plain_number(const char* p, int len, int dec) {
    int i = 0;
    while (i < len && p[i] == ' ') ++i;
    const int first = i;
    while (i < len && p[i] >= '0' && p[i] <= '9') ++i;
    const int digits = i - first;
    // A lone zero before the point is the normal spelling; a zero followed by more digits is not
    // what the field would write.
    if (digits == 0 || (digits > 1 && p[first] == '0')) return false;
    if (dec == 0) return i == len;
    // The length is compared first, so p[i] is read only when it lies inside the field.
    if (i + 1 + dec != len || p[i] != '.') return false;
    for (++i; i < len; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

// Text that is neither blank nor a number keeps its bytes, so "abc" reaches the later controls as
// sent. A blank field, or a number in another spelling, goes by its value.
NumberCopy number_copy_other(const char* p, int len, int dec) {
    const std::string_view bytes(p, static_cast<std::size_t>(std::max(len, 0)));
    if (plain_number(p, len, dec) || (!text::alltrim(bytes).empty() && !Num::parse(bytes))) return NumberCopy::Bytes;
    return NumberCopy::Value;
}

ValueCheck::ValueCheck(const dbf::Table& t) : t_(t) {
    // Offsets start at 1 because byte 0 of a row is the deletion flag. The step adds the current
    // field's width before moving to the next field, and it runs on `continue` too, so skipped
    // fields still count: after a C 10 field the next one begins at 11.
    for (std::size_t i = 0, at = 1; i < t.fields().size(); at += static_cast<std::size_t>(t.fields()[i].len), ++i) {
        const dbf::FieldInfo& f = t.fields()[i];
        if (f.type != 'N' && f.type != 'F') continue;
        // A blank number reads as zero: whether zero fits its field is known once.
        numbers_.push_back({static_cast<int>(i), at, f.len, f.dec, str(Num(0), f.len, f.dec).find('*') == std::string::npos});
    }
}

// Cheap tests on the bytes clear the usual numbers and blanks. Whatever they leave is read as a
// value and written back through str, which fills the field with asterisks when the value does not
// fit; that alone makes a fault. So "-12.50" in N 6.2 is not plain, yet passes.
std::optional<std::string> ValueCheck::fault(const char* rec, std::uint32_t recno) const {
    for (const Number& x : numbers_) {
        const char* p = rec + x.at;
        // A plain number ends in a digit, a blank field in a blank: the last byte tells which to try.
        if (x.len > 0 && p[x.len - 1] != ' ') {
            if (plain_number(p, x.len, x.dec)) continue;
        } else if (x.zero_fits && std::all_of(p, p + x.len, [](char c) { return c == ' '; })) {
            continue;
        }
        if (str(t_.get(rec, x.field).num(), x.len, x.dec).find('*') != std::string::npos)
            return "Неверное значение поля "_cp + t_.fields()[static_cast<std::size_t>(x.field)].name +
                   " в записи "_cp + std::to_string(recno);
    }
    return std::nullopt;
}

// A table without number fields, or without rows, is answered before any row is read.
std::optional<std::string> value_fault(dbf::Table& t) {
    const ValueCheck check(t);
    const std::uint32_t count = t.count();
    if (!check.any() || count == 0) return std::nullopt;
    const std::size_t len = std::max<std::size_t>(t.record_len(), 1);
    // As many whole rows as fit in 64 KB, and at least one: rows of 1000 bytes go 65 at a time, a
    // row longer than the buffer goes alone. The lower bound of 1 on the record length keeps the
    // division defined.
    const auto batch = static_cast<std::uint32_t>(std::max<std::size_t>(1, (64 * 1024) / len));
    std::vector<char> buf(batch * len);
    for (std::uint32_t first = 1; first <= count;) {
        std::uint32_t got = t.read_many(first, std::min(batch, count - first + 1), buf.data());
        if (got == 0) break;  // the read has reported its error
        for (std::uint32_t k = 0; k < got; ++k)
            if (auto fault = check.fault(buf.data() + static_cast<std::size_t>(k) * len, first + k)) return fault;
        // Advances by the rows actually read, so a short read loses none.
        first += got;
    }
    return std::nullopt;
}

namespace {

// The kind may still be unset when a refusal is worded; its text is then empty.
std::string tail(const Reception& r) {
    return "Прием файла перс.учета "_cp + (r.kind ? r.kind->text : std::string()) + " невозможен..."_cp;
}

}  // namespace

// The fault goes out in two forms: one line joined by blanks, and a box text whose lines are
// parted by "|".
void refuse_value(Reception& r, const std::string& fault) {
    alarm_tones();
    refuse_and_tell(r, {fault + " " + tail(r)}, "Сообщение|"_cp + fault + "|" + tail(r));
}

bool refused_for_values_of(dbf::Table& t, Reception& r) {
    const std::optional<std::string> fault = value_fault(t);
    if (fault) refuse_value(r, *fault);
    return fault.has_value();
}

bool refused_for_values(Reception& r) {
    if (!r.values_unchecked) return false;
    // Cleared before the check, so a second call neither reads the table again nor repeats the
    // refusal.
    r.values_unchecked = false;
    dbf::Area* src = dbf::Workspace::global().area("SRC");
    return src && refused_for_values_of(src->table(), r);
}

bool CHECKSTRUCT(const std::vector<shell::FieldList>& tmpl, Reception& r) {
    dbf::Area* src = dbf::Workspace::global().area("SRC");
    if (!src) return false;
    std::optional<std::string> fault;
    // An empty file is refused as empty before its fields are compared, so that message wins over
    // any fault of structure.
    if (src->reccount() == 0)
        fault = "Пустой файл !"_cp;
    else
        fault = structure_fault(tmpl, src->structure(), Tolerance{r.CYEARMONTH, r.LFILE_KORR, true});
    if (fault) {
        alarm_tones();
        refuse(r, {*fault + " " + tail(r)}, "Сообщение|"_cp + *fault + "|" + tail(r));
        return false;
    }
    // The numbers are checked as the working copy is made from the rows (see refused_for_values).
    r.values_unchecked = true;
    return true;
}

// The empty period switches off the allowances tied to a date, but shorter long text fields and
// shorter SP_DT fields still pass. Unlike CHECKSTRUCT, this leaves values_unchecked alone.
bool CHSTRUCTX(const std::string& file, const std::vector<shell::FieldList>& tmpl, Reception& r) {
    dbf::Area* x = dbf::Workspace::global().area("XSRC");
    if (!x) return false;
    auto fault = structure_fault(tmpl, x->structure(), Tolerance{"", false, false});
    if (!fault) return true;
    alarm_tones();
    std::string lead = "Нарушена структура файла "_cp + file + ", содержащего"_cp;
    std::string second("сведения об услуге при лечении онкологического заболевания (ONK_USL)."_cp);
    refuse(r, {lead + " " + second + " " + *fault + " " + tail(r)},
           "Сообщение|"_cp + lead + "|" + second + "|" + *fault + "|" + tail(r));
    return false;
}

// The caller passes the last answer back in as `same`, so one change makes the final answer false
// whatever follows. FCRNATIVE uses that answer to choose between copying the header as sent and
// creating a new table.
bool CHECKFIELD(bool same, std::vector<dbf::FieldInfo>& fields, std::string_view name, char type, int len,
                int dec) {
    std::string n = upper_name(name);
    // A date is 8 wide without decimals whatever the caller asked for.
    if (type == 'D') len = 8, dec = 0;
    auto it = std::find_if(fields.begin(), fields.end(), [&](const dbf::FieldInfo& f) { return upper_name(f.name) == n; });
    if (it == fields.end()) {
        // New fields go to the end and changed ones keep their place: copy_rows pairs input and
        // copy fields by position, so inserting one in the middle would shift the rest.
        fields.push_back({n, type, len, dec});
        return false;
    }
    if (it->type == type && it->len == len && it->dec == dec) return same;
    it->type = type;
    it->len = len;
    it->dec = dec;
    return false;
}

namespace {

// One bit for each kind of care, matching 1 << (nvid - 1) in work_fields; the longer names are
// unions of these bits.
enum Kinds : unsigned { P = 1, S = 2, C = 4, F = 8, ALL = 15, PS = P | S, NOT_C = P | S | F, NOT_F = P | S | C };

struct WorkField {
    const char* name;
    char type;
    int len;
    int dec;
    unsigned kinds;
    // Period (and МО) condition; null: always.
    std::function<bool(std::string_view ym, int lpu)> when;
};

bool before(std::string_view ym, std::string_view p) { return ym < p; }

}  // namespace

// Rows of the table are answered in their written order, which becomes the order of fields
// appended to the copy. A row is taken when its period condition holds and its kind matches.
std::vector<dbf::FieldInfo> work_fields(int nvid, std::string_view ym, std::string_view year, int lpu,
                                        const std::vector<dbf::FieldInfo>& input) {
    auto b202304 = [](std::string_view p, int) { return before(p, "202304"); };
    auto b202311 = [](std::string_view p, int) { return before(p, "202311"); };
    auto tar2 = [](std::string_view p, int mo) { return p == "202412" && (mo == 133 || mo == 183 || mo == 203); };
    // These two widths follow the working year, not the period of the file, so the two may
    // disagree when an older period is received.
    int disp_typ = year >= "2024" ? 2 : 1;
    int over_base = year >= "2023" ? 2 : 1;
    const std::vector<WorkField> table = {
        {"PR", 'N', 3, 0, ALL, {}},
        {"ID_GOSPIT", 'N', 6, 0, ALL, {}},
        {"MUT_FD", 'N', 1, 0, ALL, {}},
        {"CATEGORY", 'N', 1, 0, ALL, {}},
        {"DISP_SPEC", 'N', 4, 0, P, {}},
        {"DISP_TYP", 'N', disp_typ, 0, ALL, {}},
        {"DISP_LEVEL", 'N', 1, 0, P, {}},
        {"GZ", 'C', 2, 0, P, {}},
        {"AGE_DISP", 'N', 5, 2, P, {}},
        {"DETAIL", 'N', 1, 0, ALL, {}},
        {"DISP_OPLAT", 'N', 1, 0, P, {}},
        {"DISPPERIOD", 'N', 1, 0, P, b202304},
        {"SUMZAK", 'N', 10, 2, PS, {}},
        {"SUMGOSP", 'N', 11, 2, PS, {}},
        {"OVER_BASE", 'N', over_base, 0, NOT_F, {}},
        {"IDC", 'N', 3, 0, PS, {}},
        {"BED_STAT", 'N', 4, 0, PS, {}},
        {"MYKPG", 'N', 3, 0, PS, {}},
        {"MYKSG", 'N', 3, 0, PS, {}},
        {"ID_SLUCH", 'N', 2, 0, ALL, {}},
        {"KSG_OPLAT", 'N', 1, 0, PS, {}},
        {"KPG_SLUCH", 'N', 3, 0, PS, {}},
        {"KSG_SLUCH", 'N', 3, 0, PS, {}},
        {"BED_PATHOL", 'N', 5, 0, PS, b202304},
        {"KOEFF", 'N', 6, 3, ALL, {}},
        {"SUMMA", 'N', 11, 2, ALL, {}},
        {"SUMV2", 'N', 10, 2, P, {}},
        {"SUMP2", 'N', 10, 2, P, {}},
        {"TAR1_T2", 'N', 1, 0, P, tar2},
        {"TAR1_S2", 'N', 10, 2, P, tar2},
        {"ATTACH_NXT", 'N', 4, 0, P, {}},
        {"CATEG2", 'N', 1, 0, ALL, b202304},
        {"KOEF_IDS", 'C', 20, 0, ALL, {}},
        {"SPEC1_T", 'N', 1, 0, NOT_C, {}},
        {"SPEC1_V", 'N', 4, 0, NOT_C, {}},
        {"SPEC1_FLD", 'C', 50, 0, NOT_C, b202311},
        {"DIAL", 'N', 1, 0, NOT_C, {}},
        {"DATE_RUL", 'D', 8, 0, ALL, {}},
        {"LPU_FROM", 'N', 4, 0, ALL, {}},
        {"LVL", 'C', 3, 0, PS, {}},
        {"DATE_TAR", 'D', 8, 0, ALL, {}},
        {"DATE_TAR_D", 'D', 8, 0, ALL, {}},
        {"TAR1_D", 'D', 8, 0, ALL, {}},
        {"TAR2_D", 'D', 8, 0, ALL, {}},
        {"SIZETAR_ID", 'N', 2, 0, ALL, {}},
        {"CNT_VISIT", 'N', 2, 0, ALL, {}},
        {"KVAL", 'C', 1, 0, ALL, {}},
        {"SUMD1_T", 'N', 1, 0, ALL, {}},
        {"SUMD2_T", 'N', 1, 0, ALL, {}},
        {"SUMD1_V", 'N', 11, 2, ALL, {}},
        {"SUMD1_P", 'N', 11, 2, ALL, {}},
        {"SUMD2_V", 'N', 11, 2, ALL, {}},
        {"SUMD2_P", 'N', 11, 2, ALL, {}},
        {"DZP", 'N', 6, 4, PS, {}},
        {"KOEF_PRI", 'N', 4, 2, PS, b202311},
    };
    // nvid 3 gives bit 4; values outside 1..4 are treated as the nearest end.
    unsigned mine = 1u << (std::clamp(nvid, 1, 4) - 1);
    auto has = [&](const char* n) {
        return std::any_of(input.begin(), input.end(), [&](const dbf::FieldInfo& f) { return upper_name(f.name) == n; });
    };
    std::vector<dbf::FieldInfo> out;
    for (const auto& w : table) {
        // Tested first, so a field outside its period is not listed even when the input has it.
        if (w.when && !w.when(ym, lpu)) continue;
        // A field meant for other kinds is still listed when the input already has it, so that
        // CHECKFIELD brings it to the work definition: with nvid 3, SUMZAK is listed only if it
        // came with the file. LVL is left out of this rule.
        bool kind_ok = (w.kinds & mine) != 0 || (has(w.name) && std::string_view(w.name) != "LVL");
        if (!kind_ok) continue;
        out.push_back({w.name, w.type, w.len, w.dec});
    }
    return out;
}

}  // namespace tarvel::intake
