/*
 * Takes the tagged text of `STIMUL74` apart by plain string search and enters an error where the
 * block is missing, misplaced or badly filled. The block check first settles whether the block may
 * stand on this record and returns at the first such error. After that the tag checks run one
 * after another without stopping, and the referral items come last. The rules change at rule
 * months 202203, 202207 and 202301, while the cleaning of a СНИЛС and the limit on a referral's
 * date go by the reporting month.
 */
#include "intake/controls/stimul74.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"
#include "intake/controls/naz.hpp"
#include "intake/controls/patient.hpp"
#include "intake/controls/references.hpp"

namespace tarvel::intake::controls {

namespace {

// The name is sought with its angle brackets, so "IDDOKT" is not found inside "<NAZ_IDDOKT>" and
// the doctor check does not pick up a referral's doctor. An absent opening tag gives nullopt,
// which the callers keep apart from a tag with a bad value.
std::optional<std::string> tag(const std::string& block, const std::string& name) {
    const std::string open = "<" + name + ">";
    if (!has(block, open)) return std::nullopt;
    return FVALTAG(block, open, "</" + name + ">");
}


// A СНИЛС of the block; from reporting month 202205 it is read without "-" and blanks.
std::string snils_of(const Reception& r, std::string v) {
    if (from(r, "202205"))
        v.erase(std::remove_if(v.begin(), v.end(), [](char c) { return c == '-' || c == ' '; }), v.end());
    return v;
}

// A code of a classifier whose key is the code right-aligned in `width`.
bool in_book(const char* alias, const std::string& code, std::size_t width) {
    // A book that is not open or has no index gives false, so the caller enters the same error as
    // for a code the book lacks. The code "12" with width 4 is sought as two blanks and "12".
    dbf::Area* a = book_area(alias);
    if (!a || a->order_count() < 1) return false;
    dbf::KeepPlace keep(a);
    return dbf::seek_in(a, 1, Value(text::padl(code, width)));
}

bool cancer_diagnosis() { return t("COD_MKB").rfind('C', 0) == 0; }
bool c_file() { return t("XFILE").rfind('C', 0) == 0; }
// A dispensary examination of kind 1 or 4 with a suspected cancer.
bool suspected_at_examination() {
    return n("DISP_TYP") != 0 && (n("DETAIL") == 1 || n("DETAIL") == 4) && n("DS_ONK") == 1;
}

}  // namespace

void PCHSTIMUL74(Reception& r, RecordState& s) {
    const YearMonth R = rule_month_of(s);
    const std::string block = t("STIMUL74");
    const bool disp = n("DISP_TYP") != 0;
    const std::string file = t("XFILE");
    // This text and `kinds` are left without a closing bracket, so that each error can either
    // close them or add the block's text first.
    const std::string in_file = "(имя файла "_cp + file;
    const std::string kinds = "(Detail=" + shown("DETAIL") + ", Ds_Onk=" + shown("DS_ONK");
    if (block.empty()) {
        // A missing block is an error from rule month 202207 on; before that the record is left
        // without further checks.
        if (R < "202207"_ym) return;
        if (suspected_at_examination()) err(r, 1860, kinds + ")");
        else if (c_file() && n("USL_OK") == 3 && cancer_diagnosis() && place() != 10 && n("OBR_VIS") != 2)
            err(r, 1861, in_file + ")");
        return;
    }
    const std::string T = "Stimul74=\"" + block + "\"", P = "(" + T + ")";
    // Exactly one opening and one closing tag are required before anything inside is read; two
    // blocks in one field end here too.
    if (occurrences(block, "<STIMUL74>") != 1 || occurrences(block, "</STIMUL74>") != 1) return err(r, 1758, P);
    // Where the block belongs.
    if (R >= "202203"_ym) {
        if (file.rfind('H', 0) == 0 || file.rfind('T', 0) == 0) return err(r, 1863, in_file + ", " + T + ")");
        // The two periods accept different examination records. With `DETAIL` 1 and `DS_ONK` 1 the
        // block gives 1864 in rule month 202205 but is accepted in 202207; with `DETAIL` 0 and
        // `DS_ONK` 1 it is the other way round, and 202207 gives 1899.
        if (R < "202207"_ym && disp && (n("DETAIL") != 0 || n("DS_ONK") == 0))
            return err(r, 1864, kinds + ", " + T + ")");
        if (R >= "202207"_ym && disp && !suspected_at_examination()) return err(r, 1899, kinds + ", " + T + ")");
        if (c_file() && (!cancer_diagnosis() || n("USL_OK") != 3 || place() == 10 || n("OBR_VIS") == 2))
            return err(r, 1865, in_file + ", " + T + ")");
    }
    // From 202203 the doctor, date and `LPU_DS` tags are refused for being there at all, so this
    // sign is tested ahead of their values.
    const bool since2203 = R >= "202203"_ym;
    // The doctor.
    if (const auto v = tag(block, "IDDOKT")) {
        const std::string c = "(IdDokt=" + *v + "; " + T + ")";
        const std::string snils = snils_of(r, *v);
        if (since2203) err(r, 1870, c);
        else if (!disp) err(r, 1732, c);
        else if (!_FPERS_NUM(snils)) err(r, 1733, c);
        else if (!_CHECKPF(snils)) err(r, 1734, c);
    }
    if (const auto v = tag(block, "DATE_USL")) {
        if (since2203) err(r, 1871, P);
        else if (DEFDATEXML(*v).empty()) err(r, 1844, P);
    }
    // A date tag: its comment names the date when it is one.
    auto dated = [&](const char* name, const char* label, int late, int on_disp, int invalid) -> Date {
        // The date is returned even when an error was entered for it. An empty result means that
        // the tag is absent or holds no date.
        const auto v = tag(block, name);
        if (!v) return Date();
        const Date at = DEFDATEXML(*v);
        const std::string c = "(" + (at.empty() ? std::string() : std::string(label) + "=" + at.dtoc() + "; ") + T + ")";
        if (since2203) err(r, late, c);
        else if (disp) err(r, on_disp, c);
        else if (at.empty()) err(r, invalid, c);
        return at;
    };
    const Date date_ds = dated("DATE_DS", "Date_Ds", 1872, 1741, 1842);
    if (const auto v = tag(block, "LPU_DS")) {
        const std::string c = "(Lpu_Ds=" + *v + "; " + T + ")";
        // The organisation is checked as at `DATE_DS`, so without that date its code is not judged
        // here. Length and digits are tested before the conversion, which keeps long or lettered
        // text away from `std::stol`.
        if (since2203) err(r, 1873, c);
        else if (disp) err(r, 1745, c);
        else if (!date_ds.empty() && (v->size() > 4 || !all_digits(*v) || FCHECKLPU(r, s, std::stol(*v), 8, date_ds) != 0))
            err(r, 1746, c);
    }
    dated("DATE_DN", "Date_Dn", 1874, 1743, 1843);
    if (const auto v = tag(block, "DATE_SOGL")) {
        if (since2203) err(r, 1875, P);
        else if (DEFDATEXML(*v).empty()) err(r, 1845, P);
    }
    // The morphology and the stage of the tumour.
    if (const auto v = tag(block, "MKB_O")) {
        // Unlike the tags above, the morphology stays in use after 202203: it is refused on an
        // examination, and on other records it is looked up and, from 202207, required.
        const std::string c = "(Mkb_O=" + *v + "; " + T + ")";
        if (disp) err(r, 1737, c);
        else if (v->size() > 4 || !all_digits(*v) || !in_book("MKB_O", *v, 4)) err(r, 1738, c);
    } else if (!disp && R >= "202207"_ym) {
        err(r, 1866, P);
    }
    if (const auto v = tag(block, "KOD_TNM")) {
        const std::string c = "(Kod_TNM=" + *v + "; " + T + ")";
        // The rule month is tested first, so from 202301 the stage tag gives 1867 on examinations
        // and visits alike, whatever its value.
        if (R >= "202301"_ym) err(r, 1867, P);
        else if (disp) err(r, 1739, c);
        else if (v->size() > 5 || !all_digits(*v) || !in_book("TNM", *v, 5)) err(r, 1740, c);
    }
    PSTIMUL74NAZ(r, s, block, T);
}

void PSTIMUL74NAZ(Reception& r, RecordState& s, const std::string& block, const std::string& T) {
    const YearMonth R = rule_month_of(s);
    const std::string P = "(" + T + ")";
    const bool disp = n("DISP_TYP") != 0;
    const std::size_t opens = occurrences(block, "<NAZ>"), closes = occurrences(block, "</NAZ>");
    std::vector<std::string> items;
    bool whole = opens == closes;
    // Cuts out the items in order; 5 and 6 are the lengths of the opening and closing tags. In
    // "<NAZ>ab</NAZ>" a is 0 and b is 7, so the item is the 2 characters from position 5 and the
    // next search starts at 13. A blank item or a closing tag ahead of its opening one clears
    // `whole` and ends the loop.
    for (std::size_t from = 0, k = 0; whole && k < opens; ++k) {
        const auto a = block.find("<NAZ>", from), b = block.find("</NAZ>", a);
        if (a == std::string::npos || b == std::string::npos) {
            whole = false;
            break;
        }
        items.push_back(block.substr(a + 5, b - a - 5));
        whole = !text::alltrim(items.back()).empty();
        from = b + 6;
    }
    // Stands ahead of the `whole` test, so paired items outside an examination give 1749 even when
    // one is blank. Unequal counts give 1757 on any record.
    if (opens > 0 && opens == closes && !disp) return err(r, 1749, P);
    if (!whole) return err(r, 1757, P);
    if (items.empty()) {
        // An examination's block without referrals is an error from 202203, under a new number
        // from 202207.
        if (R >= "202203"_ym && disp) err(r, R >= "202207"_ym ? 1900 : 1868, P);
        return;
    }
    std::vector<std::string> referrals, seen;
    // The referral numbers of the record itself, from the first column of `ANAZ_N_R`, whose
    // indexes start at 1. The block's items must refer to these from 202203 on.
    for (std::size_t i = 1; i <= s.ANAZ_N_R.len(); ++i) referrals.push_back(s.ANAZ_N_R.at(i).at(1).text());
    const bool since2203 = R >= "202203"_ym;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const std::string no = std::to_string(k + 1);
        const std::string N = "назначение по результатам дисп./мед.осмотра № "_cp + no + ": '" + items[k] + "'; " + T;
        if (const auto v = tag(items[k], "NAZ_N")) {
            const std::string c = "(Naz_N=" + *v + "; " + N + ")";
            // Before 202203 the number must equal the item's position, so items numbered 3 and 1
            // both fail. From 202203 up to two digits without a leading zero are accepted in any
            // order, provided the record has such a referral.
            if (!all_digits(*v) || (since2203 ? v->size() > 2 || (*v)[0] == '0' : *v != no)) {
                err(r, 1750, c);
            } else if (since2203) {
                // The record's own list is tested before repetition, so a number it lacks gives
                // 1869 each time it occurs, and a listed one gives the duplicate error from its
                // second occurrence.
                if (std::find(referrals.begin(), referrals.end(), *v) == referrals.end()) err(r, 1869, c);
                else if (std::find(seen.begin(), seen.end(), *v) != seen.end())
                    err(r, 1750, "(дубль Naz_N="_cp + *v + "; " + N + ")");
                seen.push_back(*v);
            }
        } else {
            err(r, 1751, "(" + N + ")");
        }
        if (const auto v = tag(items[k], "NAZ_IDDOKT")) {
            const std::string snils = snils_of(r, *v), c = "(Naz_IdDokt=" + *v + "; " + N + ")";
            // The doctor of a referral is required before 202207 and refused from then on, which
            // is why the missing-tag branch below has a month limit too.
            if (R >= "202207"_ym) err(r, 1901, "(" + N + ")");
            else if (!_FPERS_NUM(snils)) err(r, 1752, c);
            else if (!_CHECKPF(snils)) err(r, 1753, c);
        } else if (R < "202207"_ym) {
            err(r, 1754, "(" + N + ")");
        }
        if (const auto v = tag(items[k], "NAZ_DATE")) {
            const Date at = DEFDATEXML(*v);
            if (at.empty()) err(r, 1846, "(" + N + ")");
            else if (from(r, "202203") && at < d("DATE_POST"))
                err(r, 1846, "(не м.б. ранее даты начала диспансеризации "_cp + shown("DATE_POST") + ", " + "Naz_Date=" +
                                 at.dtoc() + "; " + N + ")");
        } else {
            err(r, 1755, "(" + N + ")");
        }
    }
}

}  // namespace tarvel::intake::controls
