#include "reports/summary/doc_menu.hpp"

#include "shell/folders.hpp"
#include "shell/prnfile.hpp"
#include "shell/viewer.hpp"
#include "ui/menu.hpp"

namespace tarvel::reports::summary {

void show_documents(const std::vector<RunDocument>& docs, int form) {
    const std::string tmp = shell::folders().tmp;
    if (docs.size() == 1) {
        shell::VIEWDOC(docs[0].title, tmp + docs[0].file, {}, shell::BSETPRN, form, docs[0].report);
    } else if (!docs.empty()) {
        std::vector<ui::PMITEM> items;
        for (std::size_t i = 0; i < docs.size(); ++i)
            items.push_back(ui::PMITEM::item(docs[i].title, Value(Num(static_cast<long>(i + 1)))));
        for (int chosen = 1; (chosen = ui::PMENU(std::nullopt, std::nullopt, items, chosen)) > 0;) {
            const RunDocument& d = docs[static_cast<std::size_t>(chosen - 1)];
            shell::VIEWDOC(d.title, tmp + d.file, {}, shell::BSETPRN, form, d.report);
        }
    }
    shell::PDELFILEOUT(tmp + "SVOD.TXT");
}

}  // namespace tarvel::reports::summary
