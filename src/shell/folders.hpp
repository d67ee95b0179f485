// The installation's folders, as the start-up set them in the public variables CPATHDAT, CPATHPRJ, ...:
// program paths with their trailing "/", empty while not set. Read when asked, so a folder that the start-up
// changes (the temporary folder of a workstation's own subfolder) is seen at once.
//
//   sys::exists_file(shell::folders().tmp + "OK")
#pragma once

#include <string>

namespace tarvel::shell {

struct Folders {
    std::string program;  // PCEXEPATH: the program folder
    std::string dat;  // CPATHDAT: the fund's data
    std::string prj;  // CPATHPRJ: the dictionary
    std::string eco;  // CPATHECO
    std::string med;  // CPATHMED
    std::string exp;  // CPATHEXP: export
    std::string imp;  // CPATHIMP: statement files received
    std::string doc;  // CPATHDOC
    std::string tmp;  // CPATHTMP: the workstation's temporary folder (REPORT in automatic runs)
};

Folders folders();

}  // namespace tarvel::shell
