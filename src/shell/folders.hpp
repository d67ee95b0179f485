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

// Takes the temporary folder `folder` (a program path ending in "/", made when missing) for this run, for as
// long as the process lives, and returns the folder the run is to work in. A run holds its folder by a lock
// of "TARVEL.RUN" in it, which the system lets go when the process ends, however it ends:
// - while no living run holds the folder, this run takes it, and removes what gone runs left there that a
//   report or the viewer would take by its fixed name: the documents "SVOD*" and "FACT4*" (".TXT", ".BAK")
//   and the report tables of "TABL3"; and the folders of their own that gone runs left in it;
// - while another living run holds it, this run works in a folder of its own inside it ("RUN-" + process id
//   + a token + "/"), which it removes at its normal end (leave_temp_folders), and a later run removes
//   once this one is gone however it ended.
// A folder taken before by this process is this run's again. So a document left by a killed run is never
// shown as a new one, and a living run's files are never removed by another.
std::string take_temp_folder(const std::string& folder);

// At the normal end of a run: the folders of its own that this run made (see take_temp_folder) are removed
// with everything in them, rather than left for a later run to sweep. The folder it took alone stays.
void leave_temp_folders();

// What keeps a run from writing in a folder: the folder that cannot be made or written in (program path
// with "/") and the system's reason (an errno value); no folder when nothing does.
struct FolderFault {
    std::string folder;
    int err = 0;
    explicit operator bool() const { return !folder.empty(); }
};

// Makes `folder` (a program path ending in "/") with the folders above it when missing, and makes a file
// in it that nobody sees (removed at once). The fault names the first folder on the way that is a file,
// the folder in which a missing one cannot be made, or the folder itself when no file can be made in it.
FolderFault writable_folder(const std::string& folder);

}  // namespace tarvel::shell
