#include "intake/controls/ambulance.hpp"

#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

// The ambulance crew's profile valid at `DATE_END`: its name and tags, errors 770, 769 and 864.
void crew_profile(Reception& r, RecordState& s) {
    const long sp = n("SP_SPEC");
    if (sp == 0) {
        err(r, 770);
        return;
    }
    s.crew_name = text::alltrim(str(Num(sp), 2));
    const Date end = d("DATE_END");
    dbf::Area* a = ws().area("SP_SPEC");
    if (end.empty() || !a) return;
    dbf::KeepPlace keep(a);
    a->set_order(1);
    if (!a->seek(Value(str(Num(sp), 2) + end.dtos().substr(0, 6)), true)) a->skip(-1);
    if (a->eof() || get(a, "ID").num() != Num(sp)) {
        err(r, 769);
    } else {
        const Date beg = get(a, "DATE_BEG").date(), stop = get(a, "DATE_END").date();
        const std::string name = text::rtrim(get(a, "NAME").text());
        const std::string tags = text::alltrim(get(a, "PARAM_EX").text());
        const std::string specialty_tags = s.CPARAM_EX;
        s.crew_name = name;
        s.CPARAM_EX += tags;
        if (beg.empty() || beg > end || (!stop.empty() && end > stop)) {
            err(r, 769, cp("(д/нач.действия ") + beg.dtoc() +
                            (stop.empty() ? std::string() : cp(", д/оконч.действия ") + stop.dtoc()) + ")");
        } else {
            const bool evac_profile = has(tags, "{EVAC=1}");
            const std::string own_tag = "{SP_SPEC=" + text::alltrim(str(Num(sp), 2)) + "}";
            if ((!s.LEVAC && evac_profile) || (s.LEVAC && (!evac_profile || !has(specialty_tags, own_tag))))
                err(r, 864, "(Sp_Spec=" + shown("SP_SPEC") + " '" + name + "')");
        }
    }
}

}  // namespace tarvel::intake::controls
