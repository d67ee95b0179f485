#include "intake/controls/stays.hpp"

#include "intake/controls/hospitalisation.hpp"
#include "intake/controls/kit.hpp"
#include "intake/loop/calls.hpp"
#include "intake/reception/stages.hpp"

namespace tarvel::intake::controls {

void stays(Reception& r, RecordState& s) {
    if (steps_of(r).stay_type) s.stay_type = steps_of(r).stay_type(static_cast<int>(place()), f("PURPOSE").text());
    call(calls::PCHECKSTAC, r, s);
    if (n("DETAIL") == 3) return;
    if (!s.intermediate) {
        s.case_result = static_cast<int>(n("RSLT"));
        s.interruption = static_cast<int>(n("COD_PRER"));
    } else {
        if (!s.DDATE_END0.empty() && s.discharge.given) {
            s.case_result = s.discharge.rslt;
            s.interruption = s.discharge.cod_prer;
        }
        // A bed outside the discharge bed's case is priced as a bed without a result.
        if (!s.LKSG || n("ID_SLUCH") != FSLUCH_VIP(s)) {
            s.case_result = 0;
            s.interruption = static_cast<int>(n("COD_PRER"));
        }
    }
}

void place_purpose(Reception& r, RecordState& s) {
    call(calls::FCHECKPLAC, r, s);
    if (!s.place_valid) return;
    const long pl = place();
    const std::string purpose(text_of("PURPOSE"));
    bool ok = false;
    // Whether the purposes book has the place's purpose is kept by place and purpose (see BookMemo); the
    // book is left on its first order, where the search leaves it, and is read by a search of its own
    // wherever it is read, so the row it stands on is of no one's concern.
    static BookMemo<std::pair<long, std::string>, bool> purposes;
    auto seek_purp = [&](const std::string& p) {
        return purposes.get({pl, p}, [&] {
            dbf::Area* purp = book_area("PURP");
            if (!purp) return false;
            purp->set_order(1);
            return purp->seek(Value(str(Num(pl), 2) + p));
        });
    };
    if (pl == 1 || pl == 2) {
        std::string tp = text::alltrim(purpose);
        ok = tp.size() == 1 && "ЛДП"_cp.find(tp) != std::string_view::npos;
        if (ok) {
            s.tariff_purpose = text::padr(tp == "Д"_cp ? std::string_view("Л"_cp) : std::string_view(tp), 2);
            seek_purp(s.tariff_purpose);
        }
    } else {
        ok = seek_purp(text::padr(purpose, 2));
        if (ok) s.tariff_purpose = text::padr(purpose, 2);
    }
    if (!ok) {
        s.place_valid = false;
        err(r, 75, "(Place=" + shown("PLACE") + ", Purpose=" + shown("PURPOSE") + ")");
    }
}

void ksg_fields(Reception& r, RecordState& s) {
    const long detail = n("DETAIL");
    if (s.bed && !s.DDATE_END.empty() && s.stay_type != 0 && (detail != 3 || s.LDIALKSG)) {
        call(calls::PCHKPG_KSG, r, s);
        call(calls::PCHMODEL_ID, r, s);
    } else if (detail == 3 && !s.LDIALKSG) {
        if (!f("KZ").num().is_zero()) err(r, 1224, "(KZ='" + text::alltrim(shown("KZ")) + "')");
        if (!f("KOEF_UP").num().is_zero()) err(r, 1396, "(Koef_Up='" + text::alltrim(shown("KOEF_UP")) + "')");
    } else if (!s.bed) {
        call(calls::clear_ksg_fields, r, s);
    }
}

}  // namespace tarvel::intake::controls
