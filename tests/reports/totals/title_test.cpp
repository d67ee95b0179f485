// Period totals: the kind's title lines.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/totals/title.hpp"

namespace tarvel::reports::totals {
namespace {

// The title lines come out in CP866, while the literals here are UTF-8, so each line is converted
// before the comparison.
std::vector<std::string> utf8(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(text::to_utf8(l));
    return out;
}

TEST(TotalsTitle, KindLines) {
    // The fields not set here keep their defaults; with `dialysis` among them, the last line
    // expected says that dialysis is left out of the bed payment.
    Title1 t;
    t.vid = 13;
    t.smo = 57;
    t.period_end = "201412";
    t.feld = 1;
    t.vidcateg = 2;
    std::vector<std::string> lines;
    PTITLE1(lines, t);
    // Whole vectors are compared, so an extra, missing or reordered line fails too.
    EXPECT_EQ(utf8(lines), (std::vector<std::string>{"(включены объемы СМО АльфаСтрахование-МС)", "(Детская сеть)",
                                                     "(По тарифам для МО II уровня оказания мед.помощи)",
                                                     "(в оплату койки не включены услуги диализа (кроме случаев "
                                                     "диализа в ДС))"}));

    Title1 p;
    p.vid = 1;
    p.profil = 5;
    p.vidfmba = 2;
    p.vidcateg = 1;
    p.period_end = "202412";
    p.extra = true;
    p.dialysis = true;
    // Given in CP866 like the other lines, since utf8() converts the note with them; it is
    // expected last, word for word.
    p.note = text::to_cp866("(учтены ...)");
    // Emptied so that no line of the first title can reach the second comparison.
    lines.clear();
    PTITLE1(lines, p);
    EXPECT_EQ(utf8(lines),
              (std::vector<std::string>{"(По тарифам для ФМБА I уровня оказания мед.помощи)",
                                        "(по КПГ/КСГ в стац.при пол-ке и по тарифам ТЕРФОН без указания % оплаты в "
                                        "пол-ке)",
                                        "(включая доп.фин. из средств МБТ субъекта/ФФОМС)",
                                        "(в оплату койки включены услуги диализа)", "(учтены ...)"}));
}

}  // namespace
}  // namespace tarvel::reports::totals
