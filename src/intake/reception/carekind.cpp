#include "intake/reception/carekind.hpp"

#include "platform/text/cp866.hpp"

namespace tarvel::intake {

int FSTAC_ID(int place, const std::string& purpose) {
    const std::string p = text::alltrim(purpose);
    if (place == 5 || place == 14) return p == "К"_cp ? 1 : p == "Д"_cp ? 2 : 0;
    if (place == 6) return p == "Д"_cp ? 3 : p == "Н"_cp ? 4 : 0;
    return 0;
}

}  // namespace tarvel::intake
