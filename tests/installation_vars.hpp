// The installation's variables for a test: the program's own variables of a program folder, as the frame
// creates them at start, and the folders CPATHDAT, CPATHPRJ, ... set by name. Every variable goes again when
// the object ends, so no test sees what another one set.
//
//   InstallationVars vars(home_);                 // a fresh program, folder variables empty
//   vars.folder("CPATHPRJ", home_ + "PRJ/");
#pragma once

#include <string>
#include <string_view>

#include "platform/value/vars.hpp"
#include "ui/frame.hpp"

namespace tarvel::test {

class InstallationVars {
public:
    InstallationVars() { Vars::global().clear(); }
    explicit InstallationVars(const std::string& program_folder) { reset(program_folder); }
    ~InstallationVars() { Vars::global().clear(); }
    InstallationVars(const InstallationVars&) = delete;
    InstallationVars& operator=(const InstallationVars&) = delete;

    // Back to the variables of a fresh start of the program in that folder.
    void reset(const std::string& program_folder) {
        Vars::global().clear();
        ui::create_program_variables(program_folder);
    }
    // Sets a folder variable (a program path with its trailing "/").
    void folder(std::string_view name, const std::string& path) { Vars::global().make_public(name, Value(path)); }
};

}  // namespace tarvel::test
