#include "intake/controls/dispensary.hpp"

#include "intake/controls/kit.hpp"

namespace tarvel::intake::controls {

// The specialty whose dispensary programme applies to the record, with its tags: the record's own at
// place 1 with purpose "П", or that of the record its GUID2 refers to (place 1 with "П", or place 7);
// {0, ""} when none holds "{DISP_TYP=".
std::pair<long, std::string> disp_programme(const Reception& r) {
    const bool prophylactic = place() == 1 && text::alltrim(f("PURPOSE").text()) == cp("П");
    if (prophylactic && has(r.record.CPARAM_EX, "{DISP_TYP=")) return {n("COD_SPEC"), r.record.CPARAM_EX};
    if ((prophylactic || place() == 7) && !t("GUID2").empty()) {
        Linked l = linked_record(f("GUID2").text());
        if (l.recno) {
            auto tags = specialty(l.spec).second;
            if (has(tags, "{DISP_TYP=")) return {l.spec, tags};
        }
    }
    return {0, std::string()};
}

}  // namespace tarvel::intake::controls
