// The documents of a report run: one is shown at once, several through a menu of their names until Esc; the
// files are deleted afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/gener.hpp"

namespace tarvel::reports::summary {

// Offers `titles` (code page 866) in a menu placed by `mode` (the menu's own placement when none) until Esc,
// viewing the chosen one (`view(i)`, i from 0) each time; the menu opens again on the one last chosen. Nothing
// is offered (or shown, by show_documents) when the report's documents are not to be shown
// (reports::documents_built).
void document_menu(const std::vector<std::string>& titles, const std::function<void(std::size_t)>& view,
                   std::optional<int> mode = std::nullopt);

// A document: the menu item and viewer title (code page 866), the path of its file in the temporary folder
// and the laid-out table.
struct RunDocument {
    std::string title;
    std::string file;
    shell::MGREPORT report;
};

// Shows the documents with print form `form`, one at once (unless `menu_for_one`), several through
// `document_menu` placed by `mode`, and then deletes the family of "SVOD.TXT" of the temporary folder.
void show_documents(const std::vector<RunDocument>& docs, int form, std::optional<int> mode = std::nullopt,
                    bool menu_for_one = false);

}  // namespace tarvel::reports::summary
