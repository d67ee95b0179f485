#include "shell/startup.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/callstack.hpp"
#include "platform/sys/clock.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/vars.hpp"
#include "shell/auto.hpp"
#include "shell/dictionary.hpp"
#include "shell/folders.hpp"
#include "shell/navigator.hpp"
#include "shell/util.hpp"
#include "ui/errsys.hpp"
#include "ui/frame.hpp"
#include "ui/palette.hpp"
#include "ui/pmsg.hpp"
#include "ui/registry.hpp"

namespace tarvel::shell {

namespace {

RunHooks g_hooks;
std::function<void()> g_recovery;

Vars& vars() { return Vars::global(); }
using dbf::ws;

std::string program_folder() { return folders().program; }

std::string field_text(dbf::Area* a, std::string_view name) {
    Value v = a->field(name);
    return v.is_text() ? v.text() : std::string();
}

// "Сообщение|Невозможен коллективный доступ к файлу|" + file, then the end of the program with status 1.
[[noreturn]] void no_shared_access(const std::string& file) {
    ui::PMSG("Сообщение|Невозможен коллективный доступ к файлу|"_cp + file);
    ui::set_exit_status(1);
    ui::PQUIT();
}

// How long a shared open of a settings copy waits for another start that holds it for exclusive use: that
// start holds the program copy only while it raises the version and reads it, a moment.
constexpr std::int64_t kSettingsWaitMs = 5000;

// Opens a copy of the settings under the alias SETUP. A copy held for exclusive use elsewhere fails without a
// box (the callers tell it); a damaged one reaches the error box. A shared open held off that way is tried
// again every 50 ms for a while, so that two runs started from one program folder at once both start.
dbf::Area* open_setup(const std::string& file, dbf::OpenMode mode) {
    if (ws().area("SETUP")) ws().close("SETUP");
    ws().select(0);
    const std::int64_t deadline = sys::clock().now_ms() + kSettingsWaitMs;
    for (;;) {
        if (dbf::Area* a = ws().use(file, "SETUP", mode)) return a;
        if (mode.exclusive || !sys::neterr() || sys::clock().now_ms() >= deadline) return nullptr;
        sys::clock().sleep_ms(50);
    }
}

void create_program_variables(const Value& creindex) {
    auto& v = vars();
    for (const char* name : {"CSETYEAR", "CFILEYEAR", "LRAION", "APLACE", "APLACE1", "APARPURPOSE", "LEXTMAIN"})
        v.make_public(name);
    v.make_public("MYPLACE", 1);
    v.make_public("MYPURPOSE", "1 ");
    v.make_public("CBEGSTATUS", "200509");
    v.make_public("CBEGPENS", "200605");
    v.make_public("CENDPENS", "200612");
    v.make_public("CBEGIDENT", "200903");
    v.make_public("CENDIDENT", "201109");
    v.make_public("CBEG15K", "201004");
    v.make_public("LAUTO", word_in(creindex, "Aa"));
    // The print-format callback hands its five arguments to SETPRN.
    v.make_public("BSETPRN", Value::block([](std::span<Value> args) {
        std::vector<Value> a(args.begin(), args.end());
        a.resize(5);
        return ui::call_function("SETPRN", a).value_or(Value());
    }));
    for (const char* name : {"CPATHDAT", "CPATHPRJ", "CPATHECO", "CPATHMED", "CPATHEXP", "CPATHIMP", "CPATHDOC",
                             "CPATHTMP", "CBEGSUMKOEF", "CBEG9K", "CBEGATTACH", "CENDATTACH", "CNOVOROGD",
                             "CONKOLOG"})
        v.make_public(name, std::string());
    v.make_public("LSETVIDKOEF", false);
    v.make_public("NSETMONTH", 0);
    v.make_public("AVIDSMP", Value::array());
    v.make_public("NLASTVIDSMP", 96);
    v.make_public("ALONG_R", Value::array());
}

// The workstation's copy of the settings: the program copy, or, when the program and its data lie in the
// program's own "DAT" folder on a network drive, "SETUP.DBF" in the user's "KTR2003" folder, copied from the
// program copy the first time.
std::string workstation_copy(bool elsewhere, const std::string& program_copy) {
    if (elsewhere || sys::on_local_drive(program_folder())) return program_copy;
    std::string dir = sys::home_root() + "KTR2003/";
    sys::make_folder(dir);
    std::string copy = dir + "SETUP.DBF";
    if (!sys::exists_path(copy)) copy_file(program_copy, copy);
    return copy;
}

// Whether the run can write in its temporary folder and in its "TABL3", made when missing. When it cannot,
// every report, grid and reception would fail later with a box of its own: the folder and the system's
// reason are told now, and the exit status becomes 1.
bool temp_folder_writable() {
    const std::string tmp = folders().tmp;
    for (const std::string& folder : {tmp, tmp + "TABL3/"}) {
        const FolderFault fault = writable_folder(folder);
        if (!fault) continue;
        const int code = sys::os_code(fault.err);
        std::string why = "Код ошибки DOS = "_cp + std::to_string(code);
        if (fault.err == ENOSPC || fault.err == EDQUOT)
            why += " 'Нет места на диске'"_cp;
        else if (std::string text = ui::DOSERRORST(code).substr(1); !text.empty())
            why += " " + text;
        ui::PMSG("Сообщение|Невозможна запись в каталог|"_cp + fault.folder + "|" + why +
                 "|Работа с программой невозможна!"_cp);
        ui::set_exit_status(1);
        return false;
    }
    return true;
}

// Waits for F10 or Esc with the title line shown (the run's end while the login is not there).
void wait_for_exit() {
    for (;;) {
        int k = ui::INKEYTRAP(0.0);
        if (k == term::K_F10 || k == term::K_ESC) return;
    }
}

}  // namespace

// The containment test of a command-line word in "Aa" / "Rr" (an absent or empty word is in neither).
bool word_in(const Value& w, std::string_view set) {
    return w.is_text() && !w.text().empty() && set.find(w.text()) != std::string_view::npos;
}

std::string FFULLPATH(std::string_view path) {
    TV_FRAME();
    std::string t = text::alltrim(path);
    if (t.empty()) return program_folder();
    std::string p;
    if (sys::absolute_setting(t)) {
        p = sys::absolute_from_setting(t);
    } else {
        if (t[0] == '\\') t.erase(0, 1);
        for (auto& c : t)
            if (c == '\\') c = '/';
        p = program_folder() + t;
    }
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    sys::make_folder(p);
    return p + "/";
}

Value CHECKVER(bool elsewhere, Value x) {
    TV_FRAME();
    std::string program_copy = program_folder() + "DAT/SETUP.DBF";
    if (elsewhere) {
        std::string data_copy = folders().dat + "SETUP";
        if (!open_setup(data_copy, dbf::kShared)) no_shared_access(folders().dat + "SETUP.DBF");
    }
    dbf::Area* s = ws().area("SETUP");
    if (!s) return x;
    auto raise = [](dbf::Area* a, bool need_lock) {
        a->top();
        if (a->eof()) return;
        if (text::compare(field_text(a, "VER"), kDataVersion) >= 0) return;
        // Only under a lock of the whole file: a refusal means another workstation is raising it now.
        if (need_lock && !a->lock_file()) return;
        // A failed write is told by the error channel; the next start raises the version again.
        (void)(a->put("VER", Value(std::string(kDataVersion))) && a->flush());
        a->unlock();
    };
    raise(s, true);
    if (elsewhere) {
        ws().close("SETUP");
        dbf::Area* p = open_setup(program_copy, dbf::kExclusive);
        if (p) {
            raise(p, false);
        } else if (!open_setup(program_copy, dbf::kShared)) {
            no_shared_access(program_copy);
        }
    }
    return x;
}

void set_run_hooks(RunHooks hooks) { g_hooks = std::move(hooks); }

void set_recovery(std::function<void()> recovery) { g_recovery = std::move(recovery); }

void MAIN_(Value creindex, Value cname_nat, Value cautopriem, Value nnppopr) {
    TV_FRAME();
    auto& v = vars();
    PrivateScope scope;
    scope.make("CREINDEX", creindex);
    scope.make("CNAME_NAT", cname_nat);
    scope.make("CAUTOPRIEM", cautopriem.is_text() ? cautopriem : Value("0"));
    scope.make("NNPPOPR", nnppopr.is_text() ? nnppopr : Value("0"));

    // 1. Program-wide variables.
    create_program_variables(creindex);
    bool automatic = word_in(creindex, "Aa");
    const std::string exe = program_folder();

    // 2, 3. The documents folder and the temporary folder.
    v.make_public("CPATHDOC", FFULLPATH("DOC"));
    if (automatic) {
        v.make_public("CPATHTMP", FFULLPATH("REPORT"));
        // The automatic run takes REPORT for itself and starts its daily log before anything can fail.
        begin_automatic();
    } else {
        sys::make_folder(sys::temp_root());
        std::string tmp = sys::program_temp_folder();
        sys::make_folder(tmp);
        v.make_public("CPATHTMP", tmp);
    }

    // 4. The program copy of the settings.
    const std::string program_copy = exe + "DAT/SETUP.DBF";
    if (!sys::exists_path(program_copy)) {
        ui::PMSG("Сообщение|Нет файла|"_cp + program_copy +
                 "|Работа с программой невозможна!"_cp);
        ui::set_exit_status(1);
        ui::PQUIT();
    }
    dbf::Area* s = open_setup(program_copy, dbf::kShared);
    if (!s) no_shared_access(program_copy);
    s->top();

    // 5. Folders.
    v.make_public("CPATHDAT", FFULLPATH(field_text(s, "DAT")));
    v.make_public("CPATHPRJ", FFULLPATH(field_text(s, "PRJ")));
    v.make_public("CPATHECO", FFULLPATH(field_text(s, "ECO")));
    v.make_public("CPATHMED", FFULLPATH(field_text(s, "MED")));
    v.make_public("CPATHEXP", FFULLPATH(field_text(s, "EXPORT")));

    // 6. Do the data lie elsewhere? The workstation's copy.
    bool elsewhere = text::upper(exe + "DAT/") != text::upper(folders().dat);
    std::string ws_copy = workstation_copy(elsewhere, program_copy);

    // 7. The data version.
    CHECKVER(elsewhere, Value());

    // 8. The program copy's settings.
    s = ws().area("SETUP");
    std::string version;
    if (s) {
        s->top();
        v.make_public("CBEGSUMKOEF", field_text(s, "BEGSUMKOEF"));
        v.make_public("CBEG9K", field_text(s, "BEG9K"));
        v.make_public("CBEGATTACH", field_text(s, "BEGATTACH"));
        v.make_public("CENDATTACH", field_text(s, "ENDATTACH"));
        v.make_public("CNOVOROGD", field_text(s, "NOVOROGD"));
        v.make_public("CONKOLOG", field_text(s, "ONKOLOG"));
        v.make_public("LSETVIDKOEF", s->field("VIDKOEF").logical());
        version = field_text(s, "VER");
        ws().close("SETUP");
    }

    // 9. The workstation's copy: the import folder and the last operator.
    s = open_setup(ws_copy, dbf::kShared);
    if (!s) no_shared_access(ws_copy);
    s->top();
    v.make_public("CPATHIMP", FFULLPATH(field_text(s, "IMPORT")));
    int last_operator = static_cast<int>(s->field("USER").num().to_int());
    ws().close("SETUP");

    // 10. The working month: the month before the current one.
    int month = Date::today().month();
    v.make_public("NSETMONTH", month == 1 ? 12 : month - 1);

    // 11. Rebuild of every table and index on "R".
    if (word_in(creindex, "Rr")) MAKEAFBP(folders().prj);

    // 12. The title line.
    int cols = ui::screen_cols();
    ui::PSCREENSAY(0, 0, text::padc("Тарвел"_cp, static_cast<std::size_t>(std::max(cols, 0))), ui::PGETONECOLOR(2, 1));
    ui::PSCREENSAY(0, 2, "v." + version, ui::PGETONECOLOR(2, 19));

    // 13. Every table of the dictionary; then what a process left half done is put right.
    OPENFILES();
    if (g_recovery) g_recovery();

    // 14. Labels of the contract kinds and of the stays in intensive care; the tariff books in order 2.
    Array kinds;
    for (auto label : {"фин.СМО"_cp, "всех СМО"_cp, "всех СМО+незастрах."_cp, "недейств.СМО+незастр."_cp,
                       "действ.СМО"_cp})
        kinds.push_back(Value(label));
    v.make_public("AVIDSMP", Value::array(std::move(kinds)));
    v.make_public("NLASTVIDSMP", 96);
    Array stays;
    for (auto label : {"I реан."_cp, "II реан."_cp, "III реан."_cp, "<1сут."_cp, "1сут."_cp, "2сут."_cp,
                       "3сут."_cp, "4сут."_cp, ">4сут."_cp, "только с/реан."_cp, "только б/реан."_cp,
                       "без указания срока преб.в реан."_cp,
                       "только с/реан.,без указания срока преб.в реан."_cp})
        stays.push_back(Value(label));
    stays.push_back(Value());
    v.make_public("ALONG_R", Value::array(std::move(stays)));
    for (const char* alias : {"TAR", "PTAR"}) {
        if (dbf::Area* a = ws().area(alias)) {
            a->set_order(2);
            a->top();
        }
    }

    // 15. The automatic reception, or the login and the year loop.
    if (automatic) {
        sys::make_folder(folders().tmp + "TABL3");
        if (g_hooks.automatic) g_hooks.automatic();
        else run_automatic();
        return;
    }
    bool admitted = false;
    if (g_hooks.login) {
        admitted = g_hooks.login(last_operator, elsewhere);
        if (admitted) {
            // Every operator has a temporary folder of his own, which the run takes for itself.
            int code = g_hooks.current_operator ? g_hooks.current_operator() : 0;
            std::string t = tarvel::strzero(Num(code), 2);
            v.make_public("CPATHTMP", take_temp_folder(folders().tmp + t + "/"));
            if (temp_folder_writable()) {
                if (g_hooks.year_loop) g_hooks.year_loop();
                else YEAR_LOOP();
            }
        }
        // A folder of its own that the run made beside a living run's goes with it.
        leave_temp_folders();
    } else {
        sys::make_folder(folders().tmp + "TABL3");
        wait_for_exit();
    }

    // End of an interactive run: the workstation remembers the operator. The row lock is kept until the
    // program ends, so the copy stays open.
    if (g_hooks.current_operator) {
        s = open_setup(ws_copy, dbf::kShared);
        if (s && s->top() && s->lock()) {
            // A failed write is told by the error channel; only the next start's proposal is lost.
            (void)(s->put("USER", Value(g_hooks.current_operator())) && s->flush());
        }
    }
}

void register_main() {
    ui::register_function("Main_", [](std::span<Value> args) {
        Value a[4];
        for (std::size_t i = 0; i < 4 && i < args.size(); ++i) a[i] = args[i];
        MAIN_(a[0], a[1], a[2], a[3]);
        return Value();
    });
}

}  // namespace tarvel::shell
