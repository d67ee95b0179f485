/*
 * Two lookups: one gives the texts and letters of a kind of care, the other a stay type from a
 * place and a purpose, trimmed before it is compared.
 */
#include "intake/reception/carekind.hpp"

#include "intake/reception/context.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake {

const CareKind& care_kind(int nvid) {
    // Built at the first call and kept until the program ends, so a caller may hold on to the
    // returned reference.
    static const CareKind kinds[4] = {
        {1, std::string("по поликлинике"_cp), 'n', 'a'},
        {2, std::string("по стационару"_cp), 's', 't'},
        {3, std::string("по параклинике"_cp), 'c', 'l'},
        {4, std::string("по скор.помощи"_cp), 'f', 'k'},
    };
    return kinds[(nvid >= 1 && nvid <= 4 ? nvid : 1) - 1];
}

int FSTAC_ID(int place, const std::string& purpose) {
    const std::string p = text::alltrim(purpose);
    if (place == 5 || place == 14) return p == "К"_cp ? 1 : p == "Д"_cp ? 2 : 0;
    if (place == 6) return p == "Д"_cp ? 3 : p == "Н"_cp ? 4 : 0;
    return 0;
}

}  // namespace tarvel::intake
