// Operators, rights, the audit stamp and the retries of appends and locks (see operators.hpp).
#include "shell/operators.hpp"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/dbf/dbf.hpp"
#include "platform/dbf/fields.hpp"
#include "platform/dbf/place.hpp"
#include "platform/sys/clock.hpp"
#include "platform/sys/error.hpp"
#include "platform/term/console.hpp"
#include "platform/term/keys.hpp"
#include "platform/text/cp866.hpp"
#include "platform/value/date.hpp"
#include "shell/startup.hpp"
#include "ui/browse.hpp"
#include "ui/frame.hpp"
#include "ui/pmsg.hpp"
#include "ui/win.hpp"

namespace tarvel::shell {

using dbf::ws;

namespace {

constexpr std::size_t kMaxPassword = 32;  // the hidden input's width

// A password buffer of fixed capacity, wiped when it goes.
class Secret {
public:
    Secret() { buf_.reserve(kMaxPassword + 1); }
    ~Secret() { wipe(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    void push(char c) {
        if (buf_.size() < kMaxPassword) buf_.push_back(c);
    }
    void pop() {
        if (!buf_.empty()) {
            buf_.back() = 0;
            buf_.pop_back();
        }
    }
    // The text without leading and trailing blanks, in place.
    void trim() {
        std::size_t b = 0, e = buf_.size();
        while (b < e && buf_[b] == ' ') ++b;
        while (e > b && buf_[e - 1] == ' ') --e;
        std::size_t n = e - b;
        for (std::size_t i = 0; i < n; ++i) buf_[i] = buf_[b + i];
        while (buf_.size() > n) pop();
    }
    std::string_view view() const { return buf_; }
    bool empty() const { return buf_.empty(); }
    std::size_t size() const { return buf_.size(); }
    void wipe() {
        if (!buf_.empty()) sodium_memzero(buf_.data(), buf_.size());
        buf_.clear();
    }

private:
    std::string buf_;
};

void sodium_ready() {
    static const bool ok = sodium_init() >= 0;
    (void)ok;
}

dbf::Area* opr() { return ws().area("OPR"); }

// Wrong passwords in a row, by operator code (the admin check counts under 0).
std::map<long, int>& failures() {
    static std::map<long, int> f;
    return f;
}

void wait_after_failure(long code) {
    int n = ++failures()[code];
    sys::clock().sleep_ms(1000LL * failure_wait_seconds(n));
}

int ask_yes_no(std::string_view text) { return ui::PMSG(text, "~Нет|~Да "_cp, 2, 1); }

// Reads a password hidden behind "*" in a window headed by `name`.
void read_hidden(std::string_view name, Secret& out) {
    const int width = std::max<int>(16, static_cast<int>(name.size()) + 4);
    ui::PWDESC d = ui::centred_box(6, width, std::string("Введите пароль"_cp));
    ui::XPWOPEN(d);
    auto& c = term::con();
    c.say(1, 2, name);
    int shown = std::max(1, c.maxcol() - 2);
    for (;;) {
        std::string stars(std::min<std::size_t>(out.size(), static_cast<std::size_t>(shown)), '*');
        c.say(2, 2, text::padr(stars, static_cast<std::size_t>(shown)));
        c.set_pos(2, 2 + static_cast<int>(stars.size()));
        int k = ui::INKEYTRAP(0);
        if (k == term::K_ENTER) break;
        if (k == term::K_ESC) {
            out.wipe();
            break;
        }
        if (k == term::K_BS) out.pop();
        else if (k >= 32 && k <= 255) out.push(static_cast<char>(k));
    }
    ui::XPWCLOSE();
    out.trim();
}

// Stores a hash in PASS of the current OPR row (locked by the caller); false, after telling the operator,
// when the field cannot hold it or the hash failed.
bool store_hash(dbf::Area* a, std::string_view password) {
    std::string h = hash_password(password);
    int pos = a->field_pos("PASS");
    if (h.empty() || pos == 0) return false;
    if (static_cast<std::size_t>(a->structure()[static_cast<std::size_t>(pos - 1)].len) < h.size()) {
        ui::PMSG("Внимание !|Поле пароля таблицы операторов слишком узкое для пароля.|"
                 "Пароль не сохранен. Перестройте таблицы: запустите программу с ключом R."_cp);
        return false;
    }
    bool ok = a->put(pos, Value(h)) && a->commit();
    sodium_memzero(h.data(), h.size());
    return ok;
}

// Whether someone holding group 1 with a password exists, and then whether the operator at the keyboard
// knows such a password.
bool admin_admits() {
    dbf::Area* a = opr();
    if (!a) return false;
    std::vector<std::string> hashes;
    {
        dbf::KeepPlace keep(a);
        for (a->top(); !a->eof(); a->skip(1))
            if (fld::n(a, "PREDIT") == 1 && !fld::trim(a, "PASS").empty()) hashes.push_back(fld::trim(a, "PASS"));
    }
    if (hashes.empty()) return true;  // a fresh installation
    Secret pw;
    read_hidden("Администратор"_cp, pw);
    bool ok = false;
    for (const std::string& h : hashes) {
        if (is_password_hash(h) ? verify_password(h, pw.view()) : MYCODER(pw.view()) == h) ok = true;
    }
    pw.wipe();
    if (ok) {
        failures().erase(-1);
        return true;
    }
    ui::PMSG("Сообщение|Неверный пароль администратора."_cp);
    wait_after_failure(-1);
    return false;
}

}  // namespace

int add_operator_row() {
    dbf::Area* a = opr();
    if (!a) return 0;
    const std::string filter = a->filter();
    a->set_filter("");
    bool zero = false;
    std::vector<bool> used(100, false);
    for (a->top(); !a->eof(); a->skip(1)) {
        long n = fld::n(a, "NPP");
        if (n == 0) zero = true;
        if (n > 0 && n < 100) used[static_cast<std::size_t>(n)] = true;
    }
    // Each code is added once: a code that another workstation has added meanwhile is passed over (the
    // automatic operator's row is then there already).
    const int was_order = a->order();
    a->set_order(1);
    if (!zero)
        (void)add_once(a, Value(0), [&] {
            fld::put(a, "NPP", Value(0));
            fld::put(a, "NAME", Value(std::string("Автомат"_cp)));
            fld::put(a, "PREDIT", Value(1));
        });
    int code = 1;
    AddOnce added = AddOnce::Found;
    for (; code < 100; ++code) {
        if (used[static_cast<std::size_t>(code)]) continue;
        added = add_once(a, Value(code), [&] { fld::put(a, "NPP", Value(code)); });
        if (added != AddOnce::Found) break;
    }
    a->set_order(was_order);
    a->set_filter(filter);
    return added == AddOnce::Added ? code : added == AddOnce::Found ? -1 : 0;
}

namespace {

// F2 of the list: the next free operator code.
void add_operator(ui::PTTABLE& t) {
    dbf::Area* a = opr();
    if (!a) return;
    const std::uint32_t former = a->recno();
    const int code = add_operator_row();
    if (code < 0) {
        a->go(former);
        ui::PMSG("Внимание !|Невозможно добавить нового пользователя. Обратитесь в техподдержку"_cp);
        return;
    }
    if (code == 0) {
        a->go(former);
        return;
    }
    t.recno = a->recno();
    t.empty = false;
    t.col = 1;
    // The name is typed at once.
    t.editing = true;
    ui::PTAPPLYKEY(term::K_ENTER);
    t.editing = false;
}

}  // namespace

// ---- passwords ------------------------------------------------------------------------------------------

std::string hash_password(std::string_view password) {
    sodium_ready();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    std::string s(out);
    sodium_memzero(out, sizeof out);
    return s;
}

bool is_password_hash(std::string_view stored) {
    return stored.substr(0, sizeof crypto_pwhash_STRPREFIX - 1) == crypto_pwhash_STRPREFIX;
}

bool verify_password(std::string_view stored, std::string_view password) {
    sodium_ready();
    std::string s(text::alltrim(stored));
    return crypto_pwhash_str_verify(s.c_str(), password.data(), password.size()) == 0;
}

std::string MYCODER(std::string_view t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        int c = static_cast<unsigned char>(t[i]) + static_cast<int>(i) + 1;
        out += c > 256 ? '?' : static_cast<char>(c == 256 ? 0 : c);
    }
    return out;
}

int failure_wait_seconds(int failures) { return std::clamp(failures, 0, 10); }

int upgrade_legacy_passwords() {
    dbf::Area* a = opr();
    if (!a) return 0;
    dbf::KeepPlace keep(a);
    int n = 0;
    for (a->top(); !a->eof(); a->skip(1)) {
        std::string stored = fld::trim(a, "PASS");
        if (stored.empty() || is_password_hash(stored)) continue;
        // A "?" stands for any character whose code ran past 256: such a value cannot be decoded.
        if (stored.find('?') != std::string::npos) continue;
        Secret pw;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            int c = static_cast<unsigned char>(stored[i]);
            if (c == 0) c = 256;
            pw.push(static_cast<char>(c - static_cast<int>(i) - 1));
        }
        sodium_memzero(stored.data(), stored.size());
        if (MYCODER(pw.view()) != fld::trim(a, "PASS")) continue;
        if (!a->lock()) continue;  // that operator is working; the login replaces it
        std::string h = hash_password(pw.view());
        int pos = a->field_pos("PASS");
        const auto width = static_cast<std::size_t>(a->structure()[static_cast<std::size_t>(pos - 1)].len);
        if (!h.empty() && width >= h.size() && a->put(pos, Value(h)))
            ++n;
        a->unlock();
    }
    return n;
}

bool GETPASS2() {
    dbf::Area* a = opr();
    if (!a) return false;
    long code = fld::n(a, "NPP");
    std::string name = fld::trim(a, "NAME");
    for (;;) {
        Secret pw;
        read_hidden(name, pw);
        std::string stored = fld::trim(a, "PASS");
        if (stored.empty()) {
            if (!pw.empty()) {
                bool kept = store_hash(a, pw.view());
                pw.wipe();
                if (kept)
                    ui::PMSG("Сообщение|"_cp + name +
                             ", ваш пароль сохранен.|В дальнейшем вы должны указывать его при входе в программу."_cp);
                return true;
            }
            if (ask_yes_no("Внимание!|Предупреждаем, что при отказе от пароля|в дальнейшем под вами в программу "
                           "может войти любой пользователь!|Повторить ввод пароля ?"_cp) == 2)
                continue;
            return true;
        }
        bool ok = false;
        if (is_password_hash(stored)) {
            ok = !pw.empty() && verify_password(stored, pw.view());
        } else if (!pw.empty()) {
            std::string coded = MYCODER(pw.view());
            ok = coded == stored;
            sodium_memzero(coded.data(), coded.size());
            if (ok) store_hash(a, pw.view());
        }
        bool empty = pw.empty();
        pw.wipe();
        if (ok) {
            failures().erase(code);
            return true;
        }
        int again = ask_yes_no("Сообщение|"_cp + name + ", вы "_cp + (empty ? "не"_cp : "неверно"_cp) +
                               " ввели пароль.|"_cp + "Повторить ввод пароля ?"_cp);
        wait_after_failure(code);
        if (again != 2) {
            // Refused: the row is free for its own operator elsewhere.
            a->unlock();
            return false;
        }
    }
}

// ---- the login ------------------------------------------------------------------------------------------

namespace {
// The chosen operator's row: a name is required, and the row's lock, held from then on for the whole run,
// keeps one operator on one workstation. False after its message.
bool take_operator(dbf::Area* a, std::uint32_t recno) {
    if (!a) return false;
    a->go(recno);
    if (fld::trim(a, "NAME").empty()) {
        ui::PMSG("Внимание !|Необходимо указать ФИО пользователя"_cp);
        return false;
    }
    if (!a->lock()) {
        ui::PMSG("Внимание !|Выбранный пользователь уже работает с программой"_cp);
        return false;
    }
    return true;
}
}  // namespace

void EDITOPER(int key, ui::PTTABLE& t) {
    dbf::Area* a = opr();
    if (key == term::K_F2) {
        if (admin_admits()) add_operator(t);
        return;
    }
    if (key == term::K_F4) {
        if (!t.empty && admin_admits()) {
            t.editing = true;
            ui::PTAPPLYKEY(term::K_ENTER);
            t.editing = false;
        }
        return;
    }
    // Every choice of a row (Enter, F10) takes the operator only through the name check and the row lock.
    if (key == term::K_ENTER || key == term::K_F10) {
        if (!t.empty && take_operator(a, t.recno)) ui::PTCOMMAND(1);
        return;
    }
    ui::PTAPPLYKEY(key);
}

bool CHOPER(int last_operator, bool /*data_elsewhere*/) {
    dbf::Area* a = opr();
    if (!a) return false;
    upgrade_legacy_passwords();
    if (last_operator <= 0) last_operator = 1;
    a->set_order(1);
    a->seek(Value(last_operator));
    a->set_filter("NPP > 0");
    if (a->eof()) a->top();

    std::vector<ui::PTCOLUMN> cols(2);
    cols[0].data = [](const std::optional<Value>& v) {
        dbf::Area* o = opr();
        if (v) fld::put(o, "NAME", Value(FLAT2RUS(v->text())));
        return fld::get(o, "NAME");
    };
    cols[0].width = 25;
    cols[0].header = std::string("Ф.И.О."_cp);
    cols[1].data = [](const std::optional<Value>&) { return fld::get(opr(), "NPP"); };
    cols[1].width = 3;
    cols[1].header = std::string("Код"_cp);
    cols[1].editable = false;
    ui::PWDESC d;
    d.height = 15;
    d.title = std::string("Выбор оператора"_cp);
    d.mode = 5;  // centred
    d.shadow = true;
    auto t = ui::XPTNEW(cols, EDITOPER, {}, {}, {}, {}, {}, d, std::string("2Добавить,4Редакт"_cp), std::nullopt,
                        true, {}, "OPR");
    bool admitted = false;
    for (;;) {
        ui::XPTRUN(*t, false, true);
        if (t->last_command == 1) {
            // Whatever way the list was left with a choice, the operator is taken by the same check.
            a->go(t->recno);
            if (!a->locked() && !take_operator(a, t->recno)) continue;
            if (GETPASS2()) {
                admitted = true;
                break;
            }
            continue;
        }
        if (ask_yes_no("Запрос|Подтвердите выход из программы ?"_cp) == 2) break;
    }
    ui::XPTKILL(*t);
    a->set_filter("");
    return admitted;
}

void install_login() {
    RunHooks h;
    h.login = [](int last, bool elsewhere) { return CHOPER(last, elsewhere); };
    h.current_operator = [] { return static_cast<int>(fld::n(opr(), "NPP")); };
    set_run_hooks(std::move(h));
}

// ---- names and rights -----------------------------------------------------------------------------------

std::string FLAT2RUS(std::string_view t) {
    const std::string_view lat = term::kKeyLat, rus = term::kKeyRus;
    std::string out(t);
    for (char& ch : out) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (u == 'N') {
            ch = "№"_cp[0];
            continue;
        }
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))) continue;
        bool small = u >= 'a';
        auto p = lat.find(static_cast<char>(small ? u - 32 : u));
        if (p == std::string_view::npos) continue;
        std::string r(1, rus[p]);
        ch = small ? text::lower(r)[0] : r[0];
    }
    return out;
}

int FEDIT2(std::string_view alias) {
    dbf::Area* a = opr();
    long group = fld::n(a, "PREDIT");
    if (group == 1) return 1;
    if (group < 2) return 0;
    dbf::Area* e = ws().area("EDT");
    if (!e) return 0;
    dbf::KeepPlace keep(e);
    std::string key = std::to_string(group) + text::padr(text::upper(alias), 7);
    return dbf::seek_in(e, 1, Value(key)) ? static_cast<int>(group) : 0;
}

bool FEDIT(std::string_view alias) { return FEDIT2(alias) != 0; }

void PEDITZAP(std::string_view alias) {
    dbf::Area* a = ws().area(alias);
    if (!a) return;
    fld::put(a, "NPPOPER", fld::get(opr(), "NPP"));
    fld::put(a, "DATEZAP", Value(Date::today()));
    fld::put(a, "TIMEZAP", Value(time_of_day()));
}

// ---- retries --------------------------------------------------------------------------------------------

namespace {
// Ten tries a tenth of a second apart (a key shortens a wait), then the question; true on success.
template <class Try>
bool retry(Try attempt, const std::string& question) {
    for (;;) {
        for (int i = 0; i < 10; ++i) {
            if (attempt()) return true;
            if (term::installed()) term::con().inkey(0.1);
            else sys::clock().sleep_ms(100);
        }
        if (ui::PMSG(question, "~Да|~Нет"_cp, 1, 2) != 1) return false;
    }
}
}  // namespace

namespace {
std::string append_question(std::string_view alias) {
    return "Внимание!|Файл "_cp + std::string(alias) + " блокирован другим пользователем.|Повторить попытку добавления ?"_cp;
}
}  // namespace

bool ADDREC(std::string_view alias) {
    dbf::Area* a = ws().area(alias);
    if (!a) return false;
    // Only a row appended now is the caller's: an append whose write failed leaves the area on the row it
    // was on, which must not take the new row's fields.
    bool appended = false;
    return retry([&] { return (appended = a->append()) || !sys::neterr(); }, append_question(alias)) && appended;
}

bool take_append_hold(dbf::AppendHold& hold, const dbf::Area& area) {
    return retry([&] { return hold.take() || !sys::neterr(); }, append_question(area.alias())) && hold.held();
}

AddOnce add_once(dbf::Area* a, const Value& key, const std::function<void()>& fill) {
    if (!a) return AddOnce::Failed;
    AddOnce out = AddOnce::Failed;
    // ADDREC's tries and question, with nothing held between two tries: a writer that holds the file lock
    // (and so refuses the append) may be waiting for the append lock itself.
    const bool done = retry(
        [&] {
            dbf::AppendHold hold(*a);
            if (!hold.take()) return !sys::neterr();
            // A row found is decided on under its lock: a save that a gone writer left half made goes back
            // under it and may take the row with it; then it is sought again.
            if (a->seek(key) && (a->lock_sought(key) || a->found() || a->seek(key))) {
                out = AddOnce::Found;
                return true;
            }
            if (!a->append()) return !sys::neterr();
            fill();
            out = a->commit() ? AddOnce::Added : AddOnce::Failed;
            return true;
        },
        append_question(a->alias()));
    return done ? out : AddOnce::Failed;
}

Sought seek_locked(dbf::Area* a, const Value& key) {
    if (!a || !a->seek(key)) return Sought::Missing;
    if (a->lock_sought(key)) return Sought::Found;
    return a->found() ? Sought::Held : Sought::Missing;
}

bool MYLOCK(std::string_view alias, std::string_view mode) {
    dbf::Area* a = ws().area(alias);
    if (!a || (mode != "f" && mode != "r")) return false;
    bool file = mode == "f";
    return retry([&] { return file ? a->lock_file() : a->lock(); },
                 "Внимание!|Невозможно блокировать "_cp + (file ? " файл."_cp : "запись."_cp) +
                     "|Повторить попытку блокирования ?"_cp);
}

// ---- an operators' table made anew -----------------------------------------------------------------------

bool seed_new_operators(const std::string& file) {
    dbf::Workspace own;
    dbf::Area* a = own.use(file, "NEWOPR", dbf::kShared);
    if (!a) return false;
    for (bool more = a->top(); more; more = a->skip())
        if (fld::n(a, "PREDIT") == 1 && !fld::trim(a, "PASS").empty()) return true;  // an administrator is there
    // The administrator's password, asked until one is given: an empty table would let anyone add
    // operators with any rights.
    Secret pw;
    for (;;) {
        read_hidden("Администратор"_cp, pw);
        if (!pw.empty()) break;
        ui::PMSG("Внимание !|Таблица операторов создана заново.|Задайте пароль администратора (оператор 1)."_cp);
    }
    std::string h = hash_password(pw.view());
    pw.wipe();
    const int pass = a->field_pos("PASS");
    bool ok = !h.empty() && pass != 0 &&
              static_cast<std::size_t>(a->structure()[static_cast<std::size_t>(pass - 1)].len) >= h.size();
    // The row of a code: the one there (locked), else a new one.
    auto row = [&](long code) {
        for (bool more = a->top(); more; more = a->skip())
            if (fld::n(a, "NPP") == code) return a->lock();
        return a->append() && fld::put(a, "NPP", Value(Num(code)));
    };
    // Looked for and written under the hold of the table's appends, so that two workstations that made the
    // table at once add each code once.
    auto add = [&](long code, std::string_view name, const std::string& hash) {
        dbf::AppendHold hold(*a);
        const bool done = take_append_hold(hold, *a) && row(code) &&
                          (fld::trim(a, "NAME").empty() ? fld::put(a, "NAME", Value(std::string(name))) : true) &&
                          fld::put(a, "PREDIT", Value(Num(1))) && (hash.empty() || fld::put(a, "PASS", Value(hash))) &&
                          a->commit();
        a->unlock();
        return done;
    };
    ok = ok && add(0, "Автомат"_cp, {}) && add(1, "Администратор"_cp, h) && a->flush();
    sodium_memzero(h.data(), h.size());
    if (!ok) ui::PMSG("Внимание !|Пароль администратора не сохранен."_cp);
    return ok;
}

}  // namespace tarvel::shell
