/*
 * Shows the finished documents of a run through the viewer, either directly or from a menu that
 * returns after each viewing. `show_documents` supplies the viewing callback and `document_menu`
 * turns the chosen number into an index. The temporary files are deleted last, since the viewer is
 * given their paths.
 */
#include "reports/summary/doc_menu.hpp"

#include "reports/dialog/openers.hpp"
#include "shell/folders.hpp"
#include "shell/prnfile.hpp"
#include "shell/viewer.hpp"
#include "ui/menu.hpp"

namespace tarvel::reports::summary {

void document_menu(const std::vector<std::string>& titles, const std::function<void(std::size_t)>& view,
                   std::optional<int> mode) {
    if (!documents_built()) return;
    std::vector<ui::PMITEM> items;
    // Items are numbered from 1, because a result of 0 or less ends the menu.
    for (std::size_t i = 0; i < titles.size(); ++i)
        items.push_back(ui::PMITEM::item(titles[i], Value(Num(static_cast<long>(i + 1)))));
    // `chosen` is passed back in as the starting item.
    for (int chosen = 1; (chosen = ui::PMENU(std::nullopt, std::nullopt, items, chosen, 2, mode)) > 0;)
        if (static_cast<std::size_t>(chosen) <= titles.size()) view(static_cast<std::size_t>(chosen - 1));
}

void show_documents(const std::vector<RunDocument>& docs, int form, std::optional<int> mode, bool menu_for_one) {
    const bool shown = documents_built();
    auto view = [&](std::size_t i) {
        shell::VIEWDOC(docs[i].title, docs[i].file, {}, shell::BSETPRN, form, docs[i].report);
    };
    if (!shown) {
        // (the year changed under the report: it is built again)
    } else if (docs.size() == 1 && !menu_for_one) {
        view(0);
    } else if (!docs.empty()) {
        std::vector<std::string> titles;
        for (const RunDocument& d : docs) titles.push_back(d.title);
        document_menu(titles, view, mode);
    }
    // Runs even when nothing was shown.
    shell::PDELFILEOUT(shell::folders().tmp + "SVOD.TXT");
}

}  // namespace tarvel::reports::summary
