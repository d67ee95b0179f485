// The documents of a report run: one is shown at once, several through a menu of their names until Esc; the
// files are deleted afterwards.
#pragma once

#include <string>
#include <vector>

#include "shell/gener.hpp"

namespace tarvel::reports::summary {

// A document: the menu item and viewer title (code page 866), its file name in the temporary folder
// ("SVOD1.TXT") and the laid-out table.
struct RunDocument {
    std::string title;
    std::string file;
    shell::MGREPORT report;
};

// Shows the documents with print form `form` and then deletes the family of "SVOD.TXT" of the temporary
// folder.
void show_documents(const std::vector<RunDocument>& docs, int form);

}  // namespace tarvel::reports::summary
