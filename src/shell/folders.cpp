#include "shell/folders.hpp"

#include <utility>

#include "platform/value/vars.hpp"

namespace tarvel::shell {

Folders folders() {
    std::string program = var_text("PCEXEPATH");
    if (!program.empty() && program.back() != '/') program += '/';
    return Folders{std::move(program), var_text("CPATHDAT"), var_text("CPATHPRJ"), var_text("CPATHECO"), var_text("CPATHMED"),
                   var_text("CPATHEXP"), var_text("CPATHIMP"), var_text("CPATHDOC"), var_text("CPATHTMP")};
}

}  // namespace tarvel::shell
