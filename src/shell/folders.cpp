#include "shell/folders.hpp"

#include "platform/value/vars.hpp"

namespace tarvel::shell {

Folders folders() {
    return Folders{var_text("CPATHDAT"), var_text("CPATHPRJ"), var_text("CPATHECO"), var_text("CPATHMED"),
                   var_text("CPATHEXP"), var_text("CPATHIMP"), var_text("CPATHDOC"), var_text("CPATHTMP")};
}

}  // namespace tarvel::shell
