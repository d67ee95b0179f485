// The error handler's box, its "~Создать" and its quit, and the guard around the whole program.

#include <cstdio>
#include <exception>
#include <new>

#include "platform/dbf/dbf.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/files.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "ui/errsys.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::ui {

namespace {

// The handler's own state lives until the process ends (never destroyed): a table closed by a static
// destructor at the program's exit may still raise an error, which must find it whole.
CreateHooks& create_hooks() {
    static CreateHooks* h = new CreateHooks;
    return *h;
}

// The last error the handler saw and the call levels at that moment, for a quit that reaches the frame.
struct Seen {
    bool valid = false;
    sys::RtError error;
    std::vector<sys::CallLevel> stack;
};
Seen& seen() {
    static Seen* s = new Seen;
    return *s;
}

// Set once an error has ended the program: what the unwinding and the closing of the tables meet after it
// (the same failed write tried again at a table's close, say) takes its default quietly, so that one fatal
// end is told once and the tables still close.
bool g_ending = false;

bool can_create(const sys::RtError& e) {
    const CreateHooks& h = create_hooks();
    if (!h.make || !h.in_process || h.in_process()) return false;
    return (e.os == sys::OS_NOT_FOUND || e.gen == sys::EG_CORRUPTION) && !e.filename.empty();
}

// Moves a damaged table aside under a free name beside it; the program path of that name, "" on failure.
std::string keep_aside(const std::string& file) {
    std::string host = sys::find_on_disk(file);
    std::size_t slash = host.rfind('/');
    std::size_t dot = host.rfind('.');
    std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? host.substr(0, dot) : host;
    for (int i = 0; i < 100; ++i) {
        std::string aside = base + ".bad" + (i ? std::to_string(i) : "");
        if (sys::exists_host(aside)) continue;
        if (!sys::files().rename(host, aside)) return {};
        return sys::program_path(aside);
    }
    return {};
}

// "~Создать": builds what is missing through the dictionary entry of the file.
void create_for(const sys::RtError& e) {
    CreatePlan plan = plan_create(e.filename);
    const CreateHooks& h = create_hooks();
    if (plan.is_index) {
        // An index holds nothing of its own: a missing or damaged one is built anew from its table, in the
        // area that failed. The dictionary attaches every index of the entry to that area again; the area
        // gets back the orders it had, so that the retried operation does just what it was asked (an
        // attach attaches once).
        dbf::Area* area = dbf::Workspace::global().current();
        std::vector<std::string> had;
        int controlling = 0;
        if (area) {
            for (int n = 1; n <= area->order_count(); ++n) had.push_back(area->order_file(n));
            controlling = area->order();
        }
        h.make(plan.entry, plan.target, plan.indexes, true);
        if (area && dbf::Workspace::global().current() == area) {
            std::vector<std::string> now;
            for (int n = 1; n <= area->order_count(); ++n) now.push_back(area->order_file(n));
            if (now != had) {
                area->order_clear();
                for (const auto& f : had) area->order_add(f);
                area->set_order(controlling);
            }
        }
        return;
    }
    const std::string host = sys::find_on_disk(e.filename);
    if (e.gen == sys::EG_CORRUPTION) {
        if (sys::exists_host(host)) {
            // The damaged table is never read over: it is kept as it is for repair, and an empty table
            // takes its place.
            std::string aside = keep_aside(e.filename);
            if (aside.empty()) {
                PMSG("Сообщение|Не удается переименовать поврежденный файл|"_cp + e.filename +
                     "|Таблица не создана"_cp);
                return;
            }
            PMSG("Сообщение|Поврежденный файл|"_cp + e.filename +
                 "|сохранен под именем|"_cp + aside);
        }
    } else if (sys::exists_host(host)) {
        return;  // the file is there by now: nothing is missing
    }
    h.make(plan.entry, plan.target, {}, false);
}

// "~Завершить": a clean screen, the fatal log, the end of the program with exit code 1.
[[noreturn]] void quit(const std::string& box_text, const std::vector<sys::CallLevel>& stack) {
    auto& c = term::con();
    c.select(0, false);
    c.set_colour("+W/N");
    c.clear();
    c.set_pos(0, 0);
    while (c.disp_count() > 0) c.disp_end();  // every level of held-back output
    c.refresh();
    write_fatal_log(box_text, stack);
    g_ending = true;
    PABORT(1);
}

sys::RtError from_exception(std::string description) {
    sys::RtError e;
    e.gen = 0;
    e.subsystem = "BASE";
    e.description = std::move(description);
    return e;
}

}  // namespace

void set_create_hooks(CreateHooks hooks) { create_hooks() = std::move(hooks); }

sys::Action LUMBOERROR(const sys::RtError& e) {
    if (e.gen == sys::EG_ZERODIV) return sys::Action::Default;  // the result is 0
    if (e.gen == sys::EG_OPEN && e.os == sys::OS_SHARING && e.can_default) {
        sys::set_neterr(true);
        return sys::Action::Default;
    }
    if (e.gen == sys::EG_APPENDLOCK && e.can_default) {
        sys::set_neterr(true);
        return sys::Action::Default;
    }
    if (g_ending) return sys::Action::Default;
    std::vector<sys::CallLevel> stack = sys::call_stack();
    seen() = {true, e, stack};
    const std::string box = error_box_text(e);
    if (!term::installed()) {
        // No screen to ask on: the error ends the program.
        write_fatal_log(box, stack);
        g_ending = true;
        return sys::Action::Quit;
    }
    std::string buttons(std::string("~Завершить"_cp));
    int retry = 0, create = 0, n = 1;
    if (e.can_retry) {
        buttons += std::string("|~Повтоpить"_cp);
        retry = ++n;
    }
    if (can_create(e)) {
        buttons += std::string("|~Создать"_cp);
        create = ++n;
    }
    int choice = PMSG(box, buttons, n, 1);
    if (choice == retry && retry) return sys::Action::Retry;
    if (choice == create && create) {
        create_for(e);
        return sys::Action::Retry;
    }
    quit(box, stack);
}

void install_error_handler() { sys::set_handler(LUMBOERROR); }

int run_guarded(const std::function<int()>& body) {
    hooks().install_error_handler = install_error_handler;
    hooks().fatal = [](const std::string& description) {
        // A quit that no box answered (an error without a default or retry, or raised before the handler).
        g_ending = true;
        if (fatal_log_written()) return;
        if (seen().valid && seen().error.description == description)
            write_fatal_log(error_box_text(seen().error), seen().stack);
        else
            write_fatal_log(error_box_text(from_exception(description)), sys::call_stack());
    };
    g_ending = false;
    int rc = 1;
    auto fail = [](std::string description) {
        if (!fatal_log_written()) write_fatal_log(error_box_text(from_exception(std::move(description))), {});
        g_ending = true;
    };
    try {
        rc = body();
    } catch (const sys::Quit& q) {
        bool same = seen().valid && seen().error.description == q.error.description;
        if (!fatal_log_written()) write_fatal_log(error_box_text(q.error), same ? seen().stack : std::vector<sys::CallLevel>{});
        g_ending = true;
        rc = 1;
    } catch (const ProgramEnd& p) {
        rc = p.code;
    } catch (const std::bad_alloc&) {
        fail(std::string("Недостаточно памяти"_cp));
    } catch (const std::exception& x) {
        fail(x.what());  // the program's own messages are code page 866; the library's are plain ASCII
    } catch (...) {
        fail(std::string("Неизвестная ошибка"_cp));
    }
    // The tables still open are closed now, while the handler, the screen and everything the tables use
    // still live (nothing is left for the destructors at the program's exit): an error at their closing is
    // told and ends the run with 1, instead of reaching the handler after the program's end. A table whose
    // close fails is dropped all the same and the others are closed after it; once an error has ended the
    // program, a failed write met again at a close is not told a second time.
    for (int tries = 0; tries < 1000; ++tries) {
        try {
            dbf::Workspace::global().close_all();
            break;
        } catch (const sys::Quit& q) {
            if (!fatal_log_written()) write_fatal_log(error_box_text(q.error), {});
            rc = 1;
        } catch (const ProgramEnd& p) {
            rc = p.code != 0 ? p.code : 1;
        } catch (...) {
            fail(std::string("Неизвестная ошибка"_cp));
            rc = 1;
        }
        g_ending = true;
    }
    if (term::installed()) term::uninstall();
    flush_fatal_output();
    return rc;
}

}  // namespace tarvel::ui
