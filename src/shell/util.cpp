/*
 * Rounds amounts on decimal numbers, copies one file over another through a temporary file, and
 * names the months. The copy has two layers: copy_file does the work and answers with a
 * CopyStatus, showing nothing itself, while COPYF adds what the operator sees. COPYF checks the
 * source, holds a CopyBox open while copy_file runs, and then turns the status into a message box
 * or, in automatic mode, a console line.
 */
#include "shell/util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/value/vars.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

namespace {

// The guards in _FROUND keep n between 0 and 26, and n = 0 gives 1.
Num pow10(int n) {
    Num p(1);
    for (int i = 0; i < n; ++i) p *= Num(10);
    return p;
}

void set_why(std::string* why, const char* what, int err) {
    if (why) *why = std::string(what) + ": " + std::strerror(err);
}

}  // namespace

Num _FROUND(Num value, int decimals) {
    // Num holds 12 decimals: rounding at 12 or more places leaves every value as it is.
    if (decimals >= Num::kScale) return value;
    // Every value held is below 10^27: rounding at 10^27 or beyond gives 0.
    if (decimals <= -27) return Num(0);
    // The extra 0.00001 over a half sets the tolerance. At 2 decimals 1.0049999 scales to
    // 100.49999, becomes 101 with the constant added and gives 1.01, while 1.00499 reaches only
    // 100.99901 and gives 1.
    static const Num kHalf = Num::raw(500010000000LL);  // 0.50001
    // Truncation cuts towards zero, so the work is done on the magnitude and the sign is put back
    // last: -2.345 at 2 decimals gives -2.35.
    Num x = value.abs();
    Num scaled = decimals >= 0 ? x * pow10(decimals) : x / pow10(-decimals);
    Num whole = (scaled + kHalf).trunc();
    // Negative decimals divide first and multiply back: 1250 at -2 goes through 12.5 and 13 to
    // 1300.
    Num r = decimals >= 0 ? whole / pow10(decimals) : whole * pow10(-decimals);
    return value.negative() ? -r : r;
}

CopyStatus copy_file(std::string_view source, std::string_view target, std::string* why) {
    const std::string src = sys::find_on_disk(source);
    const std::string dst = sys::find_on_disk(target);
    struct stat st;
    if (::stat(src.c_str(), &st) != 0) {
        set_why(why, "source", errno);
        return CopyStatus::NoSource;
    }
    if (!S_ISREG(st.st_mode)) {
        set_why(why, "source", EISDIR);
        return CopyStatus::NoSource;
    }
    struct stat tst;
    const bool target_exists = ::stat(dst.c_str(), &tst) == 0;
    if (target_exists) {
        if (!S_ISREG(tst.st_mode)) {
            set_why(why, "target", EISDIR);
            return CopyStatus::CannotReplace;
        }
        // A file that nobody may write is read-only, whoever runs the program.
        if ((tst.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            set_why(why, "target", EACCES);
            return CopyStatus::CannotReplace;
        }
    }

    // The target stays untouched until commit, so a return before it leaves the old file in place.
    sys::AtomicFile out;
    if (!out.begin(dst, 0666)) {
        set_why(why, "temporary file", errno);
        return target_exists ? CopyStatus::CannotReplace : CopyStatus::Failed;
    }
    auto fail = [&](const char* what, int err) {
        set_why(why, what, err);
        return CopyStatus::Failed;
    };
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("source", errno);
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            int err = errno;
            ::close(in);
            return fail("read", err);
        }
        if (r == 0) break;
        if (!out.write(std::string_view(buf, static_cast<std::size_t>(r)))) {
            int err = errno;
            ::close(in);
            return fail("write", err);
        }
    }
    ::close(in);
    if (!out.commit()) {
        const std::string step = out.failed_step();
        set_why(why, out.failed_step(), errno);
        // Of the steps of the commit only a refused rename over an existing target means that it
        // cannot be replaced; an earlier one counts as Failed.
        return step == "rename" && target_exists ? CopyStatus::CannotReplace : CopyStatus::Failed;
    }
    return CopyStatus::Done;
}

CopyBox::CopyBox(std::string_view source, std::string_view target, std::string_view title) {
    // Comparing the current window before and after PSOOB tells whether a box was opened; handle_
    // 0 means that there is nothing to close.
    const int before = ui::PWCURWIN();
    ui::PSOOB(std::string(title) + "|Ждите... Идет копирование файла|~"_cp + std::string(source) + "~|в файл|~"_cp +
              std::string(target) + "~");
    // The box opened, if it was: only that one is closed.
    handle_ = ui::PWCURWIN() != before ? ui::PWCURWIN() : 0;
}

// An exception leaving a destructor during unwinding would end the program, so whatever is thrown
// here is swallowed.
CopyBox::~CopyBox() {
    // The box goes, whatever window the copy opened and left meanwhile (also while an error unwinds).
    try {
        if (handle_ > 0 && ui::PWISOPEN(handle_)) {
            ui::PWSELECT(handle_);
            ui::XPWCLOSE();
        }
    } catch (...) {
    }
}

bool COPYF(std::string_view source, std::string_view target, std::string_view title) {
    const bool automatic = Vars::global().get("LAUTO").logical();
    const std::string src(source), dst(target), ttl(title);
    // In automatic mode a failure is a console line; otherwise a box asking to call the support.
    auto fail = [&](const std::string& line, const std::string& box) {
        if (automatic)
            term::con().qout(line);
        else
            ui::PMSG(box);
        return false;
    };
    if (!sys::exists_file(src))
        return fail("Нет файла "_cp + src,
                    ttl + "|Нет файла|"_cp + src + "|Обратитесь в тех поддержку"_cp);

    CopyStatus r;
    {
        // The inner scope closes the box before a failure message is shown.
        const CopyBox box(src, dst, ttl);
        r = copy_file(src, dst);
    }
    switch (r) {
        case CopyStatus::Done: return true;
        // Reached when the source went away after the check above.
        case CopyStatus::NoSource:
            return fail("Нет файла "_cp + src,
                        ttl + "|Нет файла|"_cp + src + "|Обратитесь в тех поддержку"_cp);
        case CopyStatus::CannotReplace:
            return fail("  Не удается заменить файл "_cp + dst + " !",
                        ttl + "|Не удается заменить файл|"_cp + dst +
                            "|Обратитесь в тех поддержку"_cp);
        case CopyStatus::Failed:
            return fail("  Файл "_cp + src + "не скопирован!"_cp,
                        ttl + "|Файл не скопирован!|Обратитесь в тех поддержку"_cp);
    }
    return false;
}

std::string month_name(int month) {
    static const char* const kNames[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                           "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    return month >= 1 && month <= 12 ? text::to_cp866(kNames[month - 1]) : std::string();
}

}  // namespace tarvel::shell
