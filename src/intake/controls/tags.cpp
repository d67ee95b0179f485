/*
 * Turns the specialty's tag text into flags of the record state and, for dialysis and over-base
 * care, into fields of the record. The specialty step fills `CPARAM_EX`, and the qualification
 * step reads it afterwards, so they must run in that order. Tags are matched as plain substrings,
 * and many flags depend also on the kind of file and the place.
 */
#include "intake/controls/tags.hpp"

#include "intake/controls/kit.hpp"
#include "intake/loop/calls.hpp"
#include "intake/pricing/tariff.hpp"

namespace tarvel::intake::controls {

void specialty_tags(Reception& r, RecordState& s) {
    bool ordered = false;
    const Caches::Speciality* sp = speciality(r, n("COD_SPEC"), &ordered);
    // When the cached lookup could answer, its answer stands even if it found no such specialty;
    // the book is searched only when it could not.
    if (ordered) {
        if (sp) s.CPARAM_EX = text::alltrim(sp->param_ex);
    } else if (dbf::Area* doc = book_area("DOC")) {
        dbf::KeepPlace keep(doc);
        doc->set_order(1);
        if (doc->seek(Value(str(Num(n("COD_SPEC")), 4)))) s.CPARAM_EX = text::alltrim(get(doc, "PARAM_EX").text());
    }
    const std::string& p = s.CPARAM_EX;
    const long pl = place();
    if (poly(r) && (pl == 1 || pl == 2)) {
        s.health_centre = has(p, "{CZ=1}");
        s.LKDC = has(p, "{KDC=1}");
        s.extra_visit = has(p, "{VB=");
        s.LNEOTLOG = has(p, "{NEOTLOG=1}");
        s.LEKO_STEP5 = has(p, "{EKO_STEP=5}");
        s.caop = has(p, "{CAOP=1}");
        // A pattern without the closing brace also accepts longer values. With
        // "{TELE=1}{REABIL=2}" `tele` stays false and `LREABIL2` becomes true.
        s.tele = has(p, "{TELE=1}") && !has(p, "{REABIL=2");
        s.LCOVID19 = has(p, "{DS1_ITOG=U07");
        s.LREABIL2 = has(p, "{REABIL=2");
        s.LDN2 = has(p, "{DN=2");
        s.LPULMO = has(p, "{PULMO=1");
        s.LOPHTHAL = has(p, "{OPHTHAL=1");
        s.LSCHOOL_DIAB = has(p, "{SCHOOL_DIAB=1");
    }
    if (r.NVID == 3) s.caop = has(p, "{CAOP=1}");
    if (r.NVID == 4) {
        s.LTLT = has(p, "{TLT=1}");
        s.LEVAC = has(p, "{EVAC=1}");
    }
    s.LREABIL = has(p, "{REABIL=");
    if (stac(r) || (poly(r) && (pl == 6 || pl == 1))) {
        s.LDIAL = has(p, "{DIAL=");
        if (s.LDIAL) put("DIAL", Value(Num(has(p, "{DIAL=1}") ? 1 : 2)));
        if (has(p, "{DETAIL=3}")) put("DETAIL", Value(Num(3)));
        // Reads `DETAIL` after the tag may have set it to 3, so a specialty tagged "{DETAIL=3}"
        // does not get this sign. The order of these lines matters.
        s.LDIALSLUCH = s.LDIAL && n("DETAIL") == 0 && (pl == 1 || has(p, "{KPG=0"));
    }
}

void qualification_and_over_base(Reception& r, RecordState& s) {
    const std::string& p = s.CPARAM_EX;
    s.qualification = has(p, text::to_cp866("{KVAL=Ф}")) ? cp("Ф") : has(p, text::to_cp866("{KVAL=В}")) ? cp("В") : " ";
    const long pl = place(), usl = n("USL_OK");
    // Takes the number after the first "=" that follows the tag's name; without the tag or the
    // sign the result is 0.
    auto over_base_of = [](const std::string& tags) {
        auto at = tags.find("{OVER_BASE");
        if (at == std::string::npos) return Num(0);
        auto eq = tags.find('=', at);
        return eq == std::string::npos ? Num(0) : Num::val(std::string_view(tags).substr(eq + 1));
    };
    if (has(p, "OVER_BASE") &&
        ((stac(r) && (usl == 1 || (usl == 2 && from(r, "202312")))) || r.NVID == 3 ||
         (poly(r) && (pl == 7 || (pl == 1 && from(r, "202403")) || (pl == 6 && from(r, "202203"))))))
        put("OVER_BASE", Value(over_base_of(p)));
    call(calls::HMP_TAGS, r, s);  // `CPARAM_EXHMP` from the high-tech care row
    // Comes last and has no condition on file or place, so a value from the high-tech row replaces
    // the one the specialty gave.
    if (has(s.CPARAM_EXHMP, "OVER_BASE")) put("OVER_BASE", Value(over_base_of(s.CPARAM_EXHMP)));
}

}  // namespace tarvel::intake::controls
