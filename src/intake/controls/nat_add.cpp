#include "intake/controls/nat_add.hpp"

#include "intake/controls/ages.hpp"
#include "intake/controls/kit.hpp"
#include "intake/controls/lists.hpp"

namespace tarvel::intake::controls {

namespace {

// A tag of the block: absent, or its text between the opening and closing tags.
std::optional<std::string> tag(const std::string& block, const std::string& name) {
    const std::string open = "<" + name + ">";
    if (!has(block, open)) return std::nullopt;
    return FVALTAG(block, open, "</" + name + ">");
}

// The COVID group belongs to the case record of a dispensary observation after COVID (type 9), 1 to 4.
void covid_group(Reception& r, const std::string& block) {
    const bool case9 = n("DETAIL") == 0 && n("DISP_TYP") == 9;
    const auto v = tag(block, "GROUP_COVID");
    if (!v) {
        if (case9) err(r, 1712);
        return;
    }
    const std::string c = "(Group_Covid=" + *v + ")";
    if (!case9) err(r, 1713, c);
    if (!(*v == "1" || *v == "2" || *v == "3" || *v == "4")) err(r, 1714, c);
}

// The psychologist's category belongs to a psychologist's visit of an "H" file: 1.1 from 18 years, 1.2, or
// 1.3 for a woman from 10 years.
void psychologist_category(Reception& r, const std::string& block, const RecordState& s) {
    const std::string file = t("XFILE");
    const bool psychologist = file.rfind('H', 0) == 0 && has(s.CPARAM_EX, "{PSYCHOLOG=1}") && n("OBR_VIS") == 0;
    const auto v = tag(block, "PSCAT");
    if (!v) {
        if (psychologist) err(r, 2050, "(имя файла "_cp + file + ")");
        return;
    }
    if (!psychologist) {
        err(r, 2045, "(имя файла "_cp + file + ", PsCat=" + *v + ")");
        return;
    }
    const std::string c = "(PsCat=" + *v + ")";
    const int age = FCALAGE(d("DATE"), d("DATE_BEG"));
    const bool female = n("SEX") == 0;
    if (!(*v == "1.1" || *v == "1.2" || *v == "1.3")) err(r, 2046, c);
    else if (*v == "1.1" && age < 18) err(r, 2047, c);
    else if (*v == "1.3" && !female) err(r, 2049, c);
    else if (*v == "1.3" && age < 10) err(r, 2048, c);
}

// The consent to dispensary care belongs to the case record of dispensary types 1 to 8: 1 or 2, and 2 on
// types 2, 4 and 7.
void consent(Reception& r, const std::string& block) {
    const auto v = tag(block, "DISP_SOGL");
    if (!v) return;
    const long typ = n("DISP_TYP");
    const std::string c = "(Disp_Sogl=" + *v + ")";
    if (!(n("DETAIL") == 0 && typ >= 1 && typ <= 8)) err(r, 2157, c);
    else if (!(*v == "1" || *v == "2")) err(r, 2158, c);
    else if (*v == "1" && (typ == 2 || typ == 4 || typ == 7)) err(r, 2159, c);
}

// The crime flag: "1" on a case record outside dispensary care (no case identifier, or the record's own),
// nowhere else.
void crime(Reception& r, const std::string& block) {
    const auto v = tag(block, "CRIME");
    if (!v) return;
    const std::string guid2 = t("GUID2");
    const bool own_case = n("DISP_TYP") == 0 && (guid2.empty() || guid2 == t("GUID1"));
    const std::string c = "(Crime=" + *v + ")";
    if (!own_case) err(r, 2037, c);
    else if (*v != "1") err(r, 2038, c);
}

// The special category of the case record: 1, 2 or 3, and 1 or 2 only from 18 years on admission.
void special_category(Reception& r, const std::string& block) {
    const auto v = tag(block, "SVOCAT");
    if (!v) return;
    const std::string c = "(SVOCAT=" + *v + ")";
    if (n("DETAIL") != 0) err(r, 2184, c + "(GUID1=" + t("GUID1") + ",GUID2=" + t("GUID2") + ")");
    else if (!(*v == "1" || *v == "2" || *v == "3")) err(r, 2182, c);
    else if (*v != "3" && FCALAGE(d("DATE"), d("DATE_POST")) < 18) err(r, 2183, c);
}

}  // namespace

void PCHNAT_ADD(Reception& r, RecordState& s) {
    const std::string block = t("NAT_ADD");
    covid_group(r, block);
    crime(r, block);
    psychologist_category(r, block, s);
    consent(r, block);
    special_category(r, block);
}

}  // namespace tarvel::intake::controls
