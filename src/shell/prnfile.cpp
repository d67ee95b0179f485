/*
 * Prepares a report or ready text file for printing: it wraps the text in the printer's control
 * strings and, for a report, lays it out on pages. SETPRN drives the work: it reads the document's
 * row in FRM and the operator's in OPR, may run the settings dialog, takes the print density from
 * DEN and then calls COPYBAK for a ready file or MYGENER2 for a report. The three areas must be
 * open beforehand, since the code only looks them up; without FRM nothing is done. Saving a format
 * goes through the row lock, and the row is read again afterwards so that other operators' changes
 * count.
 */
#include "shell/prnfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/dbf/table.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/operators.hpp"
#include "shell/rowsave.hpp"
#include "ui/frame.hpp"
#include "ui/get.hpp"
#include "ui/pmsg.hpp"
#include "ui/readers.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

namespace {

using dbf::ws;

// The position is the box code minus one, so _ATREPL_ depends on this order: code 01 is the
// vertical bar and code 11 the lower right corner.
const char* const kBox[] = {"│", "─", "┌", "┬", "┐", "├", "┼", "┤", "└", "┴", "┘"};
const char kEsc = 27;

// While this is set, MYGENER2 leaves the control strings out of the file it writes; COPYBAK does
// not ask.
bool automatic() { return Vars::global().get("LAUTO").logical(); }

std::string two_dec(Num n) { return n.to_text(2); }

std::string code3(int e) { return text::padl(std::to_string(e), 3); }

// Holds the replacement for the settings form. It starts empty, is swapped by set_print_dialog and
// is tried first by print_settings_dialog.
PrintDialog& dialog_hook() {
    static PrintDialog d;
    return d;
}

// The first line's width as printed.
int report_line_length(const MGREPORT& r) {
    if (r.head.empty()) return 0;
    return static_cast<int>(printed_width(r.head.front()));
}

// Locks the row the area stands on, ten tries a tenth of a second apart.
bool lock_row(dbf::Area* a) {
    // The pause follows the tenth failure too, so giving up takes about a second.
    for (int i = 0; i < 10; ++i) {
        if (a->lock()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The format of the row the area stands on, with the operator's printer type.
PrintFormat stored_format(dbf::Area* frm, int type) {
    // The values fill PrintFormat by position, so their order must follow its fields. The type
    // comes from the caller because it belongs to the operator, not to the document.
    return {type,
            static_cast<int>(fld::n(frm, "SIZE_PAPER")),
            static_cast<int>(fld::n(frm, "ORNT_PAPER")),
            static_cast<int>(fld::n(frm, "LEFT")),
            fld::get(frm, "SHEMA").logical(),
            fld::get(frm, "DIV_PAGE").logical(),
            fld::get(frm, "STREMPTY").logical()};
}

// Saves the values of a document's format that the dialog changed (from `was` to `now`) by the editors' one
// rule, under the row's lock taken with MYLOCK's tries; the area stands on the row afterwards.
RowSaved save_format_changes(dbf::Area* frm, int doc, const PrintFormat& was, const PrintFormat& now) {
    // The number is padded to four places, as in SETPRN, so both find the same row through order
    // 1.
    const Value key(str(Num(doc), 4));
    RowChange c;
    c.alias = "FRM";
    c.key = key;
    c.key_fields = {{"NPP", Value(doc)}, {"LEN_LINE", Value(80)}};
    // Each value is compared with what the dialog started from, not with the row as it is now, so
    // a value the operator left alone is not in the list. A changed printer type is not handled
    // here; SETPRN writes it to OPR.
    if (now.size != was.size) c.changed.emplace_back("SIZE_PAPER", Value(now.size));
    if (now.orient != was.orient) c.changed.emplace_back("ORNT_PAPER", Value(now.orient));
    if (now.left != was.left) c.changed.emplace_back("LEFT", Value(now.left));
    if (now.fast != was.fast) c.changed.emplace_back("SHEMA", Value(now.fast));
    if (now.paging != was.paging) c.changed.emplace_back("DIV_PAGE", Value(now.paging));
    if (now.empty_rows != was.empty_rows) c.changed.emplace_back("STREMPTY", Value(now.empty_rows));
    c.delete_empty = false;  // every format row is kept
    // The row's lock with MYLOCK's tries and question first; the save then finds it held by this run.
    if (dbf::seek_in(frm, 1, key) && !MYLOCK("FRM", "r")) return RowSaved::Held;
    RowSaved r = save_row(frm, c);
    // SETPRN reads the row again only on Written, so a row that already holds the typed values
    // must report the same.
    if (r == RowSaved::Unchanged) r = RowSaved::Written;  // the row holds the values already
    (void)dbf::seek_in(frm, 1, key);
    return r;
}

void set_prhiline(bool on) {
    Vars& v = Vars::global();
    // The variable is created as public on first use; later calls only change its value.
    if (v.get("PRHILINE").is_nil()) v.make_public("PRHILINE", Value(on));
    else v.set("PRHILINE", Value(on));
}

}  // namespace

// Turns each three-byte mark, \x01 and two digits from 01 to 11, into one box character. For
// example \x01 with 05 gives "┐", or "-" when fast; only 01 becomes "|" in fast mode.
std::string _ATREPL_(std::string_view line, bool fast) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A mark cut short by the end of the line, or with a number such as 00 or 12, is not
        // replaced: its bytes go out as they are.
        if (line[i] == '\x01' && i + 2 < line.size() && text::is_digit(line[i + 1]) && text::is_digit(line[i + 2])) {
            int n = (line[i + 1] - '0') * 10 + (line[i + 2] - '0');
            if (n >= 1 && n <= 11) {
                out += fast ? std::string(n == 1 ? "|" : "-") : text::to_cp866(kBox[n - 1]);
                // Skips the two digits; the loop's own step passes the \x01.
                i += 2;
                continue;
            }
        }
        out += line[i];
    }
    return out;
}

// Builds the pair of strings sent before and after the text. Types 0 and 3 get ESC/P commands, the
// other types PCL, and the "off" string undoes what "on" set before it resets the printer.
ControlStrings control_strings(int type, int size, int orient, int left, Num density, Num vmi, Num height) {
    ControlStrings cs;
    const std::string esc(1, kEsc);
    if (type == 0 || type == 3) {
        // On this branch density is a switch, not a pitch: 1 turns condensed print on. Paper size,
        // orientation, line spacing and height have no effect here.
        if (density == Num(1)) cs.on += '\x0f';
        // The margin is sent as one raw byte, not as digits: a margin of 5 is the byte 5. The
        // dialog keeps it within 0 to 99, which fits.
        if (left != 0) cs.on += esc + "l" + static_cast<char>(left);
        if (density == Num(1)) cs.off += '\x12';
        // The zero byte needs its own one-character string, because a "\0" literal would append
        // nothing.
        if (left != 0) cs.off += esc + "l" + std::string(1, '\0');
        cs.off += esc + "@";
        return cs;
    }
    // Paper and orientation come before the margin because a PCL printer resets its margins when
    // they change. The pitch comes before it too, since the margin is counted in columns of the
    // current width.
    cs.on += esc + (size == 1 ? "&l27A" : "&l26A");
    cs.on += esc + (orient == 1 ? "&l1O" : "&l0O");
    cs.on += esc + "&l" + std::to_string(vmi.to_int()) + "C";
    cs.on += esc + "(s" + two_dec(density) + "H";
    if (!height.is_zero()) cs.on += esc + "(s" + two_dec(height) + "V";
    if (left != 0) cs.on += esc + "&a" + std::to_string(left) + "L";
    // Only settings that differ from the values restored here are undone: size 0, orientation 0,
    // line spacing 8 and pitch 10. With size 0, orientation 0, spacing 8, pitch 10, no height and
    // no margin, "off" is just the reset.
    if (size == 1) cs.off += esc + "&l26A";
    if (orient == 1) cs.off += esc + "&l0O";
    if (vmi != Num(8)) cs.off += esc + "&l8C";
    if (density != Num(10)) cs.off += esc + "(s10.00H" + esc + "&k12H";
    if (!height.is_zero()) cs.off += esc + "(s12V";
    if (left != 0) cs.off += esc + "&a0L";
    cs.off += esc + "E";
    return cs;
}

// Returns the strings in any case, but stores them in the operator's row only when OPR is open,
// stands on a row and that row is locked. Without the lock the row is left untouched.
ControlStrings FRMONOFF(int type, int size, int orient, int left, Num density, Num vmi, Num height) {
    ControlStrings cs = control_strings(type, size, orient, left, density, vmi, height);
    if (dbf::Area* opr = ws().area("OPR"); opr && !opr->eof() && opr->locked()) {
        fld::put(opr, "FILE_ON", Value(cs.on));
        fld::put(opr, "FILE_OFF", Value(cs.off));
        (void)opr->commit();  // a failed write is told by the error channel
    }
    return cs;
}

// Replaces the extension or adds one: LIST.TXT and LIST both give LIST.BAK. A dot before the last
// separator belongs to a directory, so out.d/LIST gives out.d/LIST.BAK.
std::string bak_name(std::string_view file) {
    const std::size_t dot = file.rfind('.');
    const std::size_t sep = file.find_last_of("/\\");
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return std::string(file) + ".BAK";
    return std::string(file.substr(0, dot + 1)) + "BAK";
}

// Copies the file byte for byte between the two control strings into its .BAK neighbour; the
// source is only read.
bool COPYBAK(std::string_view file, const ControlStrings& cs) {
    ReportWindow window;
    const std::string src(file), dst = bak_name(file);
    int in = ::open(sys::find_on_disk(src).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        ui::PMSG("Сообщение| Файл "_cp + src + " не м.б. открыт !| Ошибка DOS:"_cp + code3(errno));
        return false;
    }
    sys::TextFile out;
    if (!out.create(dst)) {
        ui::PMSG("Сообщение| Файл "_cp + dst + " не м.б. создан !| Ошибка DOS:"_cp + code3(out.error()));
        ::close(in);
        return false;
    }
    bool ok = out.write(cs.on);
    char buf[1024];
    for (ssize_t n; ok && (n = ::read(in, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            // A read interrupted by a signal is tried again, as nothing was lost.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        ok = out.write(std::string_view(buf, static_cast<std::size_t>(n)));
        window.tick();
    }
    ok = ok && out.write(cs.off);
    ::close(in);
    // close() stands first so that the output is closed even when the copying has already failed.
    if (!out.close() || !ok) {
        // A failed read leaves the output file with no error of its own to show, so EIO is shown
        // instead.
        ui::PMSG("Сообщение| Ошибка записи DOS:"_cp + code3(out.error() ? out.error() : EIO));
        return false;
    }
    return true;
}

// Writes the report in one pass, counting lines as it goes. A page_length of 0 turns paging off:
// no page numbers, no form feeds.
bool MYGENER2(std::string_view file, const MGREPORT& report, bool fast, int page_length, bool empty_rows,
              const ControlStrings& cs) {
    ReportWindow window;
    sys::TextFile out;
    if (!out.create(file)) {
        ui::PMSG("Сообщение| Файл "_cp + std::string(file) + " не м.б. создан !| Ошибка DOS:"_cp + code3(out.error()));
        return false;
    }
    const bool control = !automatic();
    if (control) out.write(cs.on);
    const bool paging = page_length != 0;
    const std::size_t W = report.head.empty() ? 0 : printed_width(report.head.front());
    // n counts the lines already on the current page, p the pages begun. p stays 0 until the first
    // page opens, which is how head_line recognises the start.
    int n = 0, p = 0;
    // Text lines must go through here to be counted; the form feed in new_page bypasses it because
    // it is not a line of the page.
    auto put = [&](const std::string& line) {
        out.line(_ATREPL_(line, fast));
        window.tick();
        ++n;
    };
    auto new_page = [&] {
        // No form feed before page 1, or the printer would push out an empty sheet first.
        if (p != 0) out.line("\x0c");
        n = 0;
        ++p;
        put(text::padl(text::padl(std::to_string(p), 3) + " ", W));
    };
    auto head_line = [&](const std::string& line) {
        // The first line opens page 1; later a page closes at page_length - 1 lines. With a length
        // of 60 the number line makes n 1, and the line that finds n at 59 goes to a new page.
        if (paging && n == (p == 0 ? 0 : page_length - 1)) new_page();
        put(line);
    };
    // Closes the table's frame on the old page and opens it again on the new one, repeating the
    // column numbers so that each part reads alone.
    auto body_page_change = [&] {
        put(report.bottom);
        new_page();
        put(report.top);
        for (const auto& l : report.numbers) put(l);
    };
    for (const auto& l : report.head) head_line(l);
    if (report.kind == MGREPORT::Kind::Table) {
        for (const auto& l : report.numbers) head_line(l);
        if (std::unique_ptr<dbf::Table> t = dbf::Table::open(report.rows, dbf::kReadOnly)) {
            std::vector<char> rec(t->record_len());
            const std::string vline = fast ? "|" : text::to_cp866("│");
            const std::uint32_t count = t->count();
            for (std::uint32_t r = 1; r <= count; ++r) {
                if (!t->read(r, rec.data(), dbf::Table::Access::Step)) break;
                // Breaks one line earlier than head_line to leave room for the bottom border: with
                // a length of 60, n is 58 here, the border makes it 59 and the form feed follows.
                if (paging && n == page_length - 2) body_page_change();
                std::string s(static_cast<std::size_t>(report.left), ' ');
                for (int k = 0; k < t->field_count(); ++k) s += vline + t->get(rec.data(), k).text();
                put(s + vline + std::string(static_cast<std::size_t>(report.right), ' '));
                if (empty_rows) {
                    // When the page is full after a row, the page change takes the place of the
                    // spacing line, so a new page does not begin with an empty row.
                    if (paging && n == page_length - 2)
                        body_page_change();
                    else
                        put(report.empty);
                }
            }
        }
        // The foot uses head_line, not the table's page change, so a break inside it does not draw
        // the table's borders again.
        for (const auto& l : report.foot) head_line(l);
    }
    if (control) out.write(cs.off);
    if (!out.close()) {
        ui::PMSG("Сообщение| Ошибка записи DOS:"_cp + code3(out.error()));
        return false;
    }
    return true;
}

// Finds the print density for a line of this length. A default result, with found unset, means DEN
// is not open or has no row for this printer, paper and orientation.
Density density_for(int type, int size, int orient, int line_length) {
    Density d;
    dbf::Area* den = ws().area("DEN");
    if (!den) return d;
    dbf::KeepPlace keep(den);
    // Type 3 has no group of its own in DEN and shares that of type 0.
    if (type == 3) type = 0;
    const std::string group = str(Num(type), 1) + str(Num(size), 1) + str(Num(orient), 1);
    auto in_group = [&] {
        return !den->eof() && str(fld::num(den, "TYPE_PRN"), 1) + str(fld::num(den, "SIZE_PAPER"), 1) +
                                      str(fld::num(den, "ORNT_PAPER"), 1) == group;
    };
    // The length is capped at 999 to fit its three places in the key. The search may stop at the
    // next greater key, so with rows for 80 and 132 a line of 100 takes the row for 132.
    dbf::seek_in(den, 1, Value(group + str(Num(std::min(line_length, 999)), 3)), true);
    if (!in_group()) {
        // No row of the group is long enough, so the one before is tried, which is the group's
        // longest: a line of 200 falls back to 132 and is marked too_long. At the end of the table
        // there is no row to step back from, hence bottom().
        if (den->eof())
            den->bottom();
        else
            den->skip(-1);
        if (!in_group() || den->bof()) return d;
        d.too_long = true;
    }
    d.found = true;
    d.density = fld::num(den, "DENSITY");
    d.vmi = fld::num(den, "VMI");
    d.height = fld::num(den, "HEIGHT");
    d.page = static_cast<int>(fld::n(den, "SIZE_PAGE"));
    return d;
}

PrintDialog set_print_dialog(PrintDialog dialog) {
    // The former hook goes back to the caller, who can put it back later.
    PrintDialog old = std::move(dialog_hook());
    dialog_hook() = std::move(dialog);
    return old;
}

// Returns true only when a file was written. Without the dialog the file is produced in any case;
// with it, only when a change affects the output.
bool SETPRN(int doc, std::string_view file, const MGREPORT& report, bool dialog, int line_length) {
    dbf::Area* opr = ws().area("OPR");
    dbf::Area* frm = ws().area("FRM");
    int type = opr && !opr->eof() ? static_cast<int>(fld::n(opr, "TYPE_PRN")) : 0;
    if (!frm) return false;
    dbf::KeepPlace keep(frm);
    const Value key(str(Num(doc), 4));
    if (!dbf::seek_in(frm, 1, key)) {
        // The format of a document is added once: one that another workstation has added meanwhile is taken.
        // (A row that could not be written has been told by the error channel.)
        const AddOnce added = add_once(frm, key, [&] {
            fld::put(frm, "NPP", Value(doc));
            fld::put(frm, "LEN_LINE", Value(80));
            fld::put(frm, "SHEMA", Value(type == 0));
        });
        // A failed add is not final: if the area stands on a row after all, the work goes on with
        // that row.
        if (added == AddOnce::Failed && frm->eof()) return false;
        frm->unlock();
    }
    const bool table = report.kind == MGREPORT::Kind::Table;
    const bool plain = report.none();
    const PrintFormat was = stored_format(frm, type);
    // A report is measured by its first head line. For a ready file the caller's length counts,
    // and 0 means the length remembered from the last printing.
    int length = !plain ? report_line_length(report) : line_length ? line_length : static_cast<int>(fld::n(frm, "LEN_LINE"));
    const int kind_type = [](int t) { return t == 3 ? 0 : t; }(type);
    Density d = density_for(kind_type, was.size, was.orient, length);
    set_prhiline(d.too_long);

    PrintFormat now = was;
    // These stay true when no dialog is asked for, which forces the output.
    bool strings_due = true, file_due = true;
    if (dialog) {
        for (;;) {
            if (!print_settings_dialog(now, !plain)) break;
            d = density_for(now.type == 3 ? 0 : now.type, now.size, now.orient, length);
            if (!d.too_long) {
                set_prhiline(false);
                break;
            }
            set_prhiline(true);
            // Any answer but the first opens the dialog again with the values just typed, not the
            // stored ones.
            if (ui::PMSG("Предупреждение|Выход за границы области печати. Продолжить ?"_cp, "Да|Нет"_cp, 1, 2) == 1) {
                set_prhiline(false);
                break;
            }
        }
        Density old = density_for(kind_type, was.size, was.orient, length);
        strings_due = now.type != was.type;
        file_due = false;
        if (now.type != was.type && opr && !opr->eof() && opr->locked()) {
            fld::put(opr, "TYPE_PRN", Value(now.type));
            (void)opr->commit();  // a failed write is told by the error channel
        }
        // The type is levelled on both copies because it has been dealt with above and is not part
        // of the document's format.
        PrintFormat a = now, b = was;
        a.type = b.type = 0;
        if (!(a == b)) {
            // Only the values this operator changed are written, onto the format as it stands now: another
            // operator's change of the others, saved while this dialog was open, stays, and this document is
            // formatted by the format as saved.
            if (save_format_changes(frm, doc, was, now) == RowSaved::Written) {
                const PrintFormat typed = now;
                now = stored_format(frm, now.type);
                // The row may now carry another operator's size or orientation, and the density
                // found in the dialog would then belong to the wrong paper.
                if (now.size != typed.size || now.orient != typed.orient) {
                    d = density_for(now.type == 3 ? 0 : now.type, now.size, now.orient, length);
                    set_prhiline(d.too_long);
                }
            }
            if (now.size != was.size || now.orient != was.orient || now.left != was.left || d.density != old.density ||
                d.vmi != old.vmi)
                strings_due = true;
            // These shape the text itself, not the control strings, so they matter only to a
            // report; a ready file is not copied for them.
            if (now.fast != was.fast || now.paging != was.paging || now.empty_rows != was.empty_rows) file_due = true;
            if (now.paging && d.page != old.page) file_due = true;
        }
        type = now.type;
    }
    if (!d.found) {
        ui::PMSG("Сообщение|Нет плотности печати для этого принтера, бумаги и ориентации !|Управляющие строки не записаны"_cp);
    }
    if (!strings_due && !file_due) return false;
    const int page = now.paging ? d.page : 0;
    ControlStrings cs;
    if (d.found) cs = FRMONOFF(type == 3 ? 0 : type, now.size, now.orient, now.left, d.density, d.vmi, d.height);
    bool wrote = false;
    if (strings_due && plain) wrote = COPYBAK(file, cs);
    // A report is generated anew even if only the strings changed, since they are written into the
    // same file.
    if (!plain) wrote = MYGENER2(file, report, now.fast, page, table && now.empty_rows, cs);
    // The length is remembered only after a successful write, for later calls that pass none. If
    // the row stays locked elsewhere the update is skipped and the result is still true.
    if (wrote && length != static_cast<int>(fld::n(frm, "LEN_LINE")) && lock_row(frm)) {
        fld::put(frm, "LEN_LINE", Value(std::min(length, 999)));
        (void)frm->commit();  // a failed write is told by the error channel
        frm->unlock();
    }
    return wrote;
}

bool BSETPRN(int doc, std::string_view file, const MGREPORT& report, bool dialog, int line_length) {
    return SETPRN(doc, file, report, dialog, line_length);
}

// Edits a copy of the format and writes it back only on saving, so leaving the form changes
// nothing. With neither a hook nor a terminal it answers as if the form had been left.
bool print_settings_dialog(PrintFormat& format, bool report) {
    if (dialog_hook()) return dialog_hook()(format, report);
    if (!term::installed()) return false;
    ui::PWDESC d = ui::centred_box(14, 40, std::string("Настройки печати"_cp), 3);
    ui::XPWOPEN(d);
    // The values as the form edits them.
    std::vector<Value> v{Value(format.type), Value(format.size), Value(format.orient), Value(format.left),
                         Value(format.fast), Value(format.paging), Value(format.empty_rows)};
    // Gives a form field access to one value: called with an argument it stores it, and in both
    // cases it returns the current one. The blocks refer to v, so they must not be used after this
    // function ends.
    auto var = [&v](std::size_t i) {
        return Value::block([&v, i](std::span<Value> args) {
            if (!args.empty()) v[i] = args[0];
            return v[i];
        });
    };
    // Values and prompts are matched by position, so both lists must have the same length and
    // order.
    auto list = [](int width, std::vector<Value> values, std::vector<const char*> prompts) {
        std::vector<Value> p;
        for (const char* t : prompts) p.push_back(Value(text::to_cp866(t)));
        return Value::array({Value(width), Value::array(std::move(values)), Value::array(std::move(p))});
    };
    auto field = [&](int row, const char* label, std::size_t i) {
        ui::PGFIELD f;
        f.label_row = row;
        f.label_col = 1;
        f.label = text::to_cp866(label);
        f.var = var(i);
        return f;
    };
    const Value yes_no = list(3, {Value(true), Value(false)}, {"Да", "Нет"});
    std::vector<ui::PGFIELD> fields;
    fields.push_back(field(1, "~Тип принтера        ", 0));
    fields.back().reader = ui::RD_LIST;
    fields.back().cargo = list(9, {Value(0), Value(1), Value(2), Value(3)}, {"EPSON...", "HP...", "HP1220C", "STAR..."});
    fields.push_back(field(2, "~Размер бумаги       ", 1));
    fields.back().reader = ui::RD_LIST;
    fields.back().cargo = list(3, {Value(0), Value(1)}, {"А4", "А3"});
    fields.push_back(field(3, "~Ориентация листа    ", 2));
    fields.back().reader = ui::RD_LIST;
    fields.back().cargo = list(9, {Value(0), Value(1)}, {"Книжная", "Альбомная"});
    fields.push_back(field(4, "~Отступ слева        ", 3));
    fields.back().picture = "99";
    // A ready file has no layout to set, so these three fields are left out; their values in v
    // stay as they came and are written back unchanged.
    if (report) {
        fields.push_back(field(5, "~Схема печати        ", 4));
        fields.back().reader = ui::RD_LIST;
        fields.back().cargo = list(8, {Value(true), Value(false)}, {"Быстрая", "Красивая"});
        fields.push_back(field(6, "~Делить на страницы  ", 5));
        fields.back().reader = ui::RD_LIST;
        fields.back().cargo = yes_no;
        fields.push_back(field(7, "~Разредить таблицу   ", 6));
        fields.back().reader = ui::RD_LIST;
        fields.back().cargo = yes_no;
    }
    term::con().say(9, 0, std::string(38, static_cast<char>(0xC4)));  // a line of "─"
    ui::PGFIELD exit;
    exit.label_row = 10;
    exit.label_col = 15;
    exit.label = std::string("Вы~xод"_cp);
    exit.reader = ui::RD_BUTTON;
    // The button ends the form as saved, the only outcome that lets the values through below.
    exit.cargo = Value::block([](std::span<Value>) { return Value(ui::PK_SAVE); });
    fields.push_back(exit);
    ui::PGFORM form = ui::XPNEWGET(fields);
    ui::FormResult r = ui::XPRUNGET(form);
    ui::XPWCLOSE();
    if (!r.saved) return false;
    auto num = [&](std::size_t i) { return static_cast<int>(v[i].num().to_int()); };
    format.type = num(0);
    format.size = num(1);
    format.orient = num(2);
    // Keeps the margin within the two digits of the field, and so within the single byte
    // control_strings sends.
    format.left = std::clamp(num(3), 0, 99);
    format.fast = v[4].logical();
    format.paging = v[5].logical();
    format.empty_rows = v[6].logical();
    return true;
}

}  // namespace tarvel::shell
