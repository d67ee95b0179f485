/*
 * Function key codes are computed from number and modifier, while Alt codes come from tables in
 * which one position means the same physical key.
 */
#include "platform/term/keys.hpp"

#include "platform/text/cp866.hpp"

namespace tarvel::term {

namespace {
// Scan codes of the 47 keys: "`", "1" to "=", "\", Q to "]", A to "'", Z to "/".
constexpr char kAltLowBytes[kKeyCount] = {
    41,
    char(120), char(121), char(122), char(123), char(124), char(125),
    char(126), char(127), char(128), char(129), char(130), char(131),
    43,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53};

// What the same keys type with Shift in the Latin layout.
constexpr std::string_view kShiftLat = "~!@#$%^&*()_+|QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?";
}  // namespace

const std::string_view kKeyLat = "`1234567890-=\\QWERTYUIOP[]ASDFGHJKL;'ZXCVBNM,./";
// One byte per letter after `_cp`, so positions still match kKeyAltLow.
const std::string_view kKeyRus = "`1234567890-=\\ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ/"_cp;
// The length is explicit because the array has no terminating zero.
const std::string_view kKeyAltLow(kAltLowBytes, kKeyCount);

int fkey(int n, int modifier) {
    if (n < 1 || n > 12 || modifier < 0 || modifier > 3) return 0;
    if (n == 11 || n == 12) {
        // F11 and F12 have their own codes: -10, next after F10, is already Shift+F1.
        static constexpr int k[4][2] = {{-40, -41}, {-42, -43}, {-44, -45}, {-46, -47}};
        return k[modifier][n - 11];
    }
    if (modifier == 0) return n == 1 ? K_F1 : 1 - n;
    // Ten codes per modifier: Alt+F10 gives -30 - 9 = -39.
    return -10 * modifier - (n - 1);
}

int alt_code(unsigned char ch) {
    // Without the cast, scan codes above 127 would turn negative where char is signed.
    auto at = [](std::size_t pos) { return kAltBase + static_cast<unsigned char>(kKeyAltLow[pos]); };
    unsigned char u = (ch >= 'a' && ch <= 'z') ? static_cast<unsigned char>(ch - 32) : ch;
    if (ch < 128) {
        if (auto p = kKeyLat.find(static_cast<char>(u)); p != std::string_view::npos) return at(p);
        // '!' is at position 1 like '1', so both give 256 + 120 = 376.
        if (auto p = kShiftLat.find(static_cast<char>(u)); p != std::string_view::npos) return at(p);
        return 0;
    }
    u = text::upper(ch);
    // The search skips the 14 ASCII keys ahead of Й; ё is not in the table and gives 0.
    if (auto p = kKeyRus.find(static_cast<char>(u), 14); p != std::string_view::npos) return at(p);
    return 0;
}

}  // namespace tarvel::term
