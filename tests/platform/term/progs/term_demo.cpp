// Draws a desktop, a status line and a framed window with a shadow on the real terminal, then shows
// the codes of the keys it reads. F10 ends it; "S" crashes it with SIGSEGV, "T" ends it through an
// uncaught exception, "A" through abort. The first argument names a file that receives the process id.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/term/terminal.hpp"
#include "platform/text/cp866.hpp"

using namespace tarvel;
using namespace tarvel::term;

int main(int argc, char** argv) {
    std::string why;
    auto backend = open_terminal(&why);
    if (!backend) {
        std::fprintf(stderr, "term_demo: %s\n", why.c_str());
        return 2;
    }
    Console& c = install(std::move(backend));
    if (argc > 1) {
        if (std::FILE* f = std::fopen(argv[1], "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            std::fclose(f);
        }
    }
    const int last = c.rows() - 1;
    c.set_blink(false);
    c.set_cursor(0);
    c.disp_begin();
    c.fill(0, 0, last, c.cols() - 1, 0xB1, 0x07);
    c.say(last, 0, std::string(c.cols(), ' '), 0x70);
    c.say(last, 0, "1", 0x0F);
    c.say(last, 1, "Помощь"_cp, 0x70);
    c.say(last, 72, "0", 0x0F);
    c.say(last, 73, "Выход"_cp, 0x70);
    c.set_board(0, 0, last - 1, c.cols() - 1);
    c.set_shadow(8);
    c.set_colour("*+W/B");
    c.open(4, 10, 12, 60);
    c.box(0, 0, c.maxrow(), c.maxcol(), kBoxDouble, c.attr());
    c.say(0, 2, "Проверка"_cp, colour_attr("*B/W"));
    c.change_margins(1, 1, 1, 1);
    c.say(0, 0, std::string("DEMO READY ") + std::string("\xB0\xB1\xB2\xDB \x1B\x18\x1A\x19"));
    c.disp_end();

    std::string keys = "keys:";
    while (true) {
        int k = c.inkey(0);
        if (k == K_F10) break;
        if (k == 'S') std::raise(SIGSEGV);
        if (k == 'T') throw std::runtime_error("uncaught");
        if (k == 'A') std::abort();
        keys += " " + std::to_string(k);
        c.say(2, 0, keys.substr(keys.size() > 47 ? keys.size() - 47 : 0));
    }
    uninstall();
    return 0;
}
