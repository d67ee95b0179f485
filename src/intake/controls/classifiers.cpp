/*
 * Opens and closes classifier tables in groups and looks codes up in two small books. Three fixed
 * lists name the books of each group and how many index files each has, and one pair of helpers
 * works through a list for the public openers and closers. The seeks for V028 and V029 share one
 * helper, which uses a book where it is already open and otherwise opens it for that one lookup.
 * Opening a book changes the selected work area, so both paths that open books select `SRC` again
 * when it is open.
 */
#include "intake/controls/classifiers.hpp"

#include <array>
#include <span>
#include <string_view>

#include "intake/controls/kit.hpp"
#include "platform/value/vars.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::intake::controls {

namespace {

struct Book {
    std::string_view name;
    int orders;  // index files name + "1.NTX" ... name + "<orders>.NTX"
};

constexpr std::array<Book, 21> kOncology{{{"N002", 2}, {"N003", 2}, {"N004", 2}, {"N005", 2}, {"N021", 6},
                                          {"N009", 2}, {"N012", 2}, {"N001", 1}, {"N007", 1}, {"N010", 1},
                                          {"N013", 1}, {"N014", 1}, {"N015", 1}, {"N016", 1}, {"N017", 1},
                                          {"N019", 1}, {"N008", 1}, {"N011", 1}, {"N020", 1}, {"N006", 1},
                                          {"N018", 1}}};
constexpr std::array<Book, 6> kDevices{{{"V031", 1}, {"V032", 1}, {"V036", 1}, {"UNITS", 1}, {"GMDN", 1},
                                        {"PVLP", 1}}};
constexpr std::array<Book, 3> kRehabilitation{{{"REABSPC", 1}, {"REABUSL", 1}, {"IROKSO", 1}}};

std::string folder() { return var_text("CPATHECO"); }

// Opens a book from the classifier folder under its name with its index files.
dbf::Area* open_book(const Book& b) {
    const std::string dir = folder(), name(b.name);
    ws().select(0);
    dbf::Area* a = ws().use(dir + name + ".DBF", name, dbf::kShared);
    if (!a) return nullptr;
    // A book with an index missing is of no use to the seeks, so the table is closed again and the
    // open fails as a whole.
    for (int i = 1; i <= b.orders; ++i)
        if (!a->order_add(dir + name + std::to_string(i) + ".NTX")) {
            ws().close(name);
            return nullptr;
        }
    a->set_order(1);
    return a;
}

bool open_group(const Reception& r, const char* message, std::span<const Book> books) {
    const bool box = !r.automatic();
    if (box) ui::PSOOB(text::to_cp866(message));
    bool ok = true;
    for (const Book& b : books) {
        // A book left open earlier is closed and opened afresh, which gives it its full set of
        // indexes with order 1 current.
        if (book_area(b.name)) ws().close(b.name);
        if (!open_book(b)) {
            // Books opened before the failure stay open. The group's closer can release them,
            // since it passes over those that are not open.
            ok = false;
            break;
        }
    }
    if (box) ui::XPWCLOSE();
    if (book_area("SRC")) ws().select("SRC");
    return ok;
}

void close_group(std::span<const Book> books) {
    for (const Book& b : books)
        if (book_area(b.name)) ws().close(b.name);
}

bool code_in(const Book& b, const std::string& code) {
    const std::string c = text::alltrim(code);
    // An empty code passes this test and is sought as two blanks; "5" is sought as " 5".
    if (c.size() > 2) return false;
    const std::string alias(b.name);
    // A book that is open already is sought where it stands and left open.
    if (dbf::Area* open = book_area(alias)) {
        dbf::KeepPlace keep(open);
        return dbf::seek_in(open, 1, Value(text::padl(c, 2)));
    }
    dbf::Area* a = open_book(b);
    const bool found = a && dbf::seek_in(a, 1, Value(text::padl(c, 2)));
    if (a) ws().close(alias);
    if (book_area("SRC")) ws().select("SRC");
    return found;
}

}  // namespace

bool POPEN_N(const Reception& r) {
    return open_group(r, "Сообщение|Открытие классификаторов по онкологии", kOncology);
}
void PCLOSE_N() { close_group(kOncology); }
bool POPEN_H(const Reception& r) {
    return open_group(r, "Сообщение|Открытие справочников V031, V032, V036, UNITS, GMDN, PVLP", kDevices);
}
void PCLOSE_H() { close_group(kDevices); }
bool POPEN_R(const Reception& r) {
    return open_group(r, "Сообщение|Открытие справочников REABSPC, REABUSL, IROKSO", kRehabilitation);
}
void PCLOSE_R() { close_group(kRehabilitation); }

bool FSEEKV028(const std::string& code) { return code_in({"V028", 1}, code); }
bool FSEEKV029(const std::string& code) { return code_in({"V029", 1}, code); }

}  // namespace tarvel::intake::controls
