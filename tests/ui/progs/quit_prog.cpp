// Ends through the error handler the way the program does: the frame's start-up on a headless console, an
// error raised some calls deep, and the operator's answer "~Завершить" (Esc).
//   quit_prog box DEPTH    an error DEPTH calls deep, answered with Esc
//   quit_prog throw        an exception that is no run-time error
//   quit_prog close        a table left open with a change that cannot be written (its file was removed)
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "platform/dbf/dbf.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/sys/error.hpp"
#include "platform/term/headless.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "ui/errsys.hpp"
#include "ui/frame.hpp"
#include "ui/registry.hpp"

using namespace tarvel;

namespace {

std::string g_mode;

void LEVEL(int depth) {
    TV_FRAME();
    if (depth > 1) return LEVEL(depth - 1);
    if (g_mode == "throw") throw std::runtime_error("not a run-time error");
    sys::RtError e;
    e.gen = sys::EG_WRITE;
    e.os = sys::OS_DISK_FULL;
    e.subsystem = "DBFNTX";
    e.subcode = 1024;
    e.description = std::string("Ошибка записи"_cp);
    e.filename = "ved2024.dbf";
    e.can_retry = true;
    sys::Frame::at(__LINE__), sys::raise(e);  // the log names this line
}

}  // namespace

int main(int argc, char** argv) {
    g_mode = argc > 1 ? argv[1] : "box";
    int depth = argc > 2 ? std::atoi(argv[2]) : 3;
    auto& hl = term::install_headless(25, 80);
    hl.feed(term::K_ESC);
    return ui::run_guarded([&] {
        ui::register_function("TESTMAIN", [depth](std::span<Value>) {
            TV_FRAME();
            if (g_mode == "close") {
                // The change is written when the table closes, after the main function has returned.
                auto& ws = dbf::Workspace::global();
                if (!dbf::create_table("T", {{"N", 'N', 3, 0}})) return Value();
                dbf::Area* a = ws.use("T", "T", dbf::kShared);
                if (!a || !a->append() || !a->put("N", Value(1)) || !a->commit() || !a->lock()) return Value();
                (void)a->put("N", Value(2));
                ::unlink("T.dbf");
                return Value();
            }
            LEVEL(depth);
            return Value();
        });
        return ui::XPMAIN("TESTMAIN", Value(), "", {});
    });
}
