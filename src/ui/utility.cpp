/*
 * Moves files, finds free key numbers in a table and spells amounts in Russian words. The move and
 * the number search both lean on the table engine: one probes its mode lock before renaming, the
 * other borrows an open area and puts back what it changed. An amount passes from either public
 * function into one routine, which splits it by powers of a thousand, builds the text in UTF-8 and
 * converts it to CP866 once at the end.
 */
#include "ui/utility.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dbf/place.hpp"
#include "platform/dbf/table.hpp"
#include "platform/sys/error.hpp"
#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"
#include "ui/pmsg.hpp"

namespace tarvel::ui {

namespace {

// Whether an open of the table engine holds the file (every open locks its mode byte).
bool held_by_an_open(const std::string& host) {
    // A file that cannot be opened for reading and writing counts as not held, and the caller goes
    // on to the rename.
    int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    // The zero initialisation matters: the OFD lock commands require `l_pid` to be 0.
    struct flock fl {};
    // A write lock conflicts with shared and exclusive locks alike. F_OFD_GETLK only tests, and
    // sets the type to F_UNLCK when nothing is in the way.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = dbf::kModeLockByte;
    fl.l_len = 1;
    bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace

int RENAMEFILE(std::string_view from, std::string_view to) {
    std::string src = sys::find_on_disk(from);
    std::string dst = sys::find_on_disk(to);
    if (::access(src.c_str(), F_OK) != 0) return -sys::os_code(errno);
    // Tested first because the rename itself succeeds whatever locks the file carries.
    if (held_by_an_open(src)) return -sys::OS_SHARING;
    // The target is never replaced: the rename fails when a file of that name (in any case) exists.
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) != 0) {
        int e = errno;
        if (e == EEXIST) return -sys::OS_ACCESS_DENIED;
        return -sys::os_code(e);
    }
    sys::sync_folder_of(dst);
    return 0;
}

long PGETFREENPP(std::string_view alias, std::string_view field, int digits, int order) {
    auto& ws = dbf::ws();
    dbf::Area* a = ws.area(alias);
    if (!a) return 0;
    const int was_selected = ws.selected();
    const std::string filter = a->filter();
    dbf::KeepPlace keep(a);
    // Rows hidden by the filter still occupy their numbers, so they must be seen here.
    a->set_filter("");
    a->set_order(order);
    // With `digits` 3 the limit is 1000, so 1 to 999 can be given out.
    long limit = 1;
    for (int i = 0; i < digits; ++i) limit *= 10;
    long next = 1;
    // An empty table leaves `next` at 1.
    if (a->bottom() && !a->eof()) next = static_cast<long>(a->field(field).num().to_int()) + 1;
    if (next >= limit) {
        // From here 0 means "none free" unless the loop meets a gap. The key is padded: 7 in three
        // digits is sought as two blanks and "7".
        next = 0;
        for (long n = 1; n < limit; ++n)
            if (!a->seek(Value(text::padl(std::to_string(n), static_cast<std::size_t>(digits))))) {
                next = n;
                break;
            }
    }
    a->set_filter(filter);
    ws.select(was_selected);
    if (next == 0) PMSG("Сообщение|Добавление невозможно - Нет свободного места!"_cp);
    return next;
}

namespace {

// Row 0 is masculine, row 1 feminine. The empty entry 0 is skipped by `add`.
const char* const kOnes[2][20] = {
    {"", "Один", "Два", "Три", "Четыре", "Пять", "Шесть", "Семь", "Восемь", "Девять", "Десять", "Одиннадцать",
     "Двенадцать", "Тринадцать", "Четырнадцать", "Пятнадцать", "Шестнадцать", "Семнадцать", "Восемнадцать",
     "Девятнадцать"},
    {"", "Одна", "Две", "Три", "Четыре", "Пять", "Шесть", "Семь", "Восемь", "Девять", "Десять", "Одиннадцать",
     "Двенадцать", "Тринадцать", "Четырнадцать", "Пятнадцать", "Шестнадцать", "Семнадцать", "Восемнадцать",
     "Девятнадцать"}};
// Entries 0 and 1 stay empty because 10 to 19 come whole from `kOnes`.
const char* const kTens[10] = {"", "", "Двадцать", "Тридцать", "Сорок", "Пятьдесят", "Шестьдесят", "Семьдесят",
                               "Восемьдесят", "Девяносто"};
const char* const kHundreds[10] = {"", "Сто", "Двести", "Триста", "Четыреста", "Пятьсот", "Шестьсот", "Семьсот",
                                   "Восемьсот", "Девятьсот"};

// The form of a counted word: 0 for 5-20 and x0, x5-x9 ("рублей"), 1 for x1 ("рубль"), 2 for x2-x4 ("рубля").
int form_of(long long n) {
    // The teens are caught before the last digit counts: 112 gives 0, while 21 gives 1 and 1003
    // gives 2.
    long long last2 = n % 100, last = n % 10;
    if (last2 >= 11 && last2 <= 19) return 0;
    if (last == 1) return 1;
    if (last >= 2 && last <= 4) return 2;
    return 0;
}

void add(std::string& out, const std::string& word) {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
}

// Words of 1 to 999 (nothing for 0); `female` for the forms of "тысяча".
void triple(std::string& out, int n, bool female) {
    add(out, kHundreds[n / 100]);
    int rest = n % 100;
    if (rest >= 20) {
        add(out, kTens[rest / 10]);
        rest %= 10;
    }
    add(out, kOnes[female ? 1 : 0][rest]);
}

std::string to_cp(const char* utf8) { return text::to_cp866(utf8); }

// For 1002015.30 in roubles: "Один Миллион", "Две Тысячи", "Пятнадцать", then "Рублей" because the
// number ends in 15, then "30 Коп.".
std::string in_words(Num amount, const char* const forms[3], const char* cents) {
    Num a = amount.abs();
    long long whole = a.trunc().to_int();
    long long fraction = (a - a.trunc()).round(2).mantissa() / (Num(1).mantissa() / 100);
    // Rounding can fill the fraction: 12.999 gives 100 hundredths, which become 13 whole and 0.
    if (fraction >= 100) ++whole, fraction -= 100;
    struct Scale {
        long long unit;
        bool female;
        const char* forms[3];
    };
    static const Scale scales[] = {
        {1000000000LL, false, {"Миллиардов", "Миллиард", "Миллиарда"}},
        {1000000LL, false, {"Миллионов", "Миллион", "Миллиона"}},
        {1000LL, true, {"Тысяч", "Тысяча", "Тысячи"}},
    };
    std::string out;
    long long rest = whole;
    for (const Scale& s : scales) {
        long long part = rest / s.unit;
        rest %= s.unit;
        // An empty group loses its scale word too: 1000005 has no "Тысяч".
        if (part == 0) continue;
        triple(out, static_cast<int>(part % 1000), s.female);
        add(out, s.forms[form_of(part)]);
    }
    if (whole == 0) add(out, "Ноль");
    triple(out, static_cast<int>(rest), false);
    add(out, forms[form_of(whole)]);
    char frac[4];
    std::snprintf(frac, sizeof frac, "%02lld", fraction);
    add(out, frac);
    add(out, cents);
    if (amount.negative()) out = "Минус " + out;
    return to_cp(out.c_str());
}

}  // namespace

std::string PRUB2TXT(Num amount) {
    static const char* const forms[3] = {"Рублей", "Рубль", "Рубля"};
    return in_words(amount, forms, "Коп.");
}

std::string PBAK2TXT(Num amount) {
    static const char* const forms[3] = {"Доллаpов США", "Доллаp США", "Доллаpа США"};
    return in_words(amount, forms, "Цент.");
}

}  // namespace tarvel::ui
