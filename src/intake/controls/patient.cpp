#include "intake/controls/patient.hpp"

#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

void okato_oms(Reception& r, RecordState&) {
    if (!t("OKATO_OMS").empty()) err(r, 380, "(OKATO_OMS='" + shown("OKATO_OMS") + "')");
}

std::string FCHECKSEX(Reception& r, const Value& sex, bool patient) {
    if (sex.is_number() && sex.num() == Num(0)) return cp("жен");
    if (sex.is_number() && sex.num() == Num(1)) return cp("муж");
    std::string v = sex.is_number() ? str(sex.num(), 1) : clean_text(sex.text());
    std::string c = "(SEX='" + v + "')";
    err(r, patient ? 2 : 241, c);
    return cp("пол ") + c;
}

}  // namespace tarvel::intake::controls
