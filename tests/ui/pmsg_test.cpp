#include "ui/pmsg.hpp"

#include "platform/term/keys.hpp"
#include "ui/palette.hpp"
#include "ui/win.hpp"
#include "ui_fixture.hpp"

namespace tarvel::ui {
namespace {

using testing::UiTest;

class MessageBox : public UiTest {
protected:
    // Shows a box, takes the screen while it waits for the first key, answers with `keys`.
    int show(std::string_view text, std::string_view buttons, std::vector<int> keys, int start = 1,
             std::optional<int> esc = std::nullopt) {
        shot_.clear();
        on_wait([&, keys] {
            if (shot_.empty()) {
                for (int r = 0; r < con().rows(); ++r) shot_.push_back(con().line(r));
                for (int k : keys) hl_->feed(k);
            }
        });
        return PMSG(text, buttons, start, esc);
    }
    std::vector<std::string> shot_;
};

TEST_F(MessageBox, TitleLineAndTheDefaultButton) {
    auto desktop = con().snapshot();
    EXPECT_EQ(show("Сообщение|Нет файла"_cp, "", {'x'}), 1);  // a single button is pressed by any key
    ASSERT_FALSE(shot_.empty());
    // Width 40, height 7, centred: rows 9..15, columns 20..59; inside the frame an empty row, the line, an
    // empty row, the button and its shadow.
    auto box = [&](int r) { return glyphs(shot_[static_cast<std::size_t>(r)], 20, 40); };
    EXPECT_EQ(box(9), std::string(15, ' ') + "Сообщение" + std::string(16, ' '));
    EXPECT_EQ(box(10), "║" + std::string(38, ' ') + "║");
    EXPECT_EQ(box(11), "║" + std::string(14, ' ') + "Нет файла" + std::string(15, ' ') + "║");
    EXPECT_EQ(box(12), "║" + std::string(38, ' ') + "║");
    EXPECT_EQ(box(13), "║" + std::string(16, ' ') + "► Ok ◄▄" + std::string(15, ' ') + "║");
    EXPECT_EQ(box(14), "║" + std::string(17, ' ') + "▀▀▀▀▀▀" + std::string(15, ' ') + "║");
    EXPECT_EQ(glyphs(shot_[15], 20, 2), "╚═");
    EXPECT_EQ(con().snapshot(), desktop);  // closed again

    // A leading separator changes nothing.
    show("|Запрос|ЛПУ финансируется ФОМС ?"_cp, "", {13});
    auto with_separator = shot_;
    show("Запрос|ЛПУ финансируется ФОМС ?"_cp, "", {13});
    EXPECT_EQ(with_separator, shot_);
}

TEST_F(MessageBox, AnswersByKeys) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        int answer;
    };
    // "~Нет|~Да ", start 2, Esc answers button 1.
    const Case cases[] = {
        {"Esc answers the named button", {term::K_ESC}, 1},
        {"Enter presses the start button", {term::K_ENTER}, 2},
        {"F10 presses the current button", {term::K_F10}, 2},
        {"Y is the key of Н in the Latin layout", {'Y'}, 1},
        {"y in lower case", {'y'}, 1},
        {"Н itself", {static_cast<unsigned char>("н"_cp[0])}, 1},
        {"L is the key of Д", {'l'}, 2},
        {"Alt+Y only moves", {term::K_ALT_Y, term::K_ENTER}, 1},
        {"Right wraps to the first", {term::K_RIGHT, term::K_ENTER}, 1},
        {"Space moves on", {' ', ' ', term::K_ENTER}, 2},
        {"Home and End", {term::K_HOME, term::K_END, term::K_ENTER}, 2},
        {"a key that is no hot letter does nothing", {'q', term::K_LEFT, term::K_ENTER}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show("Запрос|Удалить запись ?"_cp, "~Нет|~Да "_cp, c.keys, 2, 1), c.answer);
    }
    // Start and Esc beyond the buttons fall back to the first and the last button.
    EXPECT_EQ(show("Запрос|?"_cp, "~Да|~Нет"_cp, {term::K_ENTER}, 7), 1);
    EXPECT_EQ(show("Запрос|?"_cp, "~Да|~Нет"_cp, {term::K_ESC}, 1, 9), 2);
    // A label without "~" has no hot letter.
    EXPECT_EQ(show("Запрос|?"_cp, "Да|Нет"_cp, {'l', static_cast<unsigned char>("Д"_cp[0]), term::K_ENTER}), 1);
}

TEST_F(MessageBox, ButtonRowLayout) {
    // Buttons " Да " and " Нет " of "~Да|~Нет": total width 3+4 + 4+4 = 15, first at INT((40-15)/2) = 12,
    // the next 4 columns after the end of the previous label; the Esc button (the last) in entry 21.
    show("Запрос|Выйти ?"_cp, "~Да|~Нет"_cp, {term::K_ESC});
    const int r = 9 + 4;  // box rows 9..15 (height 7): buttons on inner row 3
    EXPECT_EQ(glyphs(shot_[r], 21 + 12, 13), "►Да◄▄   Нет ▄") << glyphs(shot_[r]);
}

TEST_F(MessageBox, ATallBoxKeepsItsButtonsOnTheBoard) {
    std::string text(std::string("Заголовок"_cp));
    for (int i = 1; i <= 29; ++i) text += "|" + std::to_string(i);
    EXPECT_EQ(show(text, "", {' '}), 1);
    // The board has 24 rows: the box fills it, the lines that fit are shown and the button stays visible.
    EXPECT_NE(glyphs(shot_[0]).find("Заголовок"), std::string::npos);
    EXPECT_NE(glyphs(shot_[2]).find("║                  1"), std::string::npos) << glyphs(shot_[2]);
    EXPECT_NE(glyphs(shot_[19]).find(" 18 "), std::string::npos) << glyphs(shot_[19]);
    EXPECT_NE(glyphs(shot_[21]).find("► Ok ◄"), std::string::npos) << glyphs(shot_[21]);
    EXPECT_NE(glyphs(shot_[22]).find("▀▀▀▀▀▀"), std::string::npos);
    EXPECT_NE(glyphs(shot_[23]).find("╚═"), std::string::npos);
    EXPECT_NE(glyphs(shot_[24]).find("Помощь"), std::string::npos);  // the status line stays
}

TEST_F(MessageBox, LinesWithHighlightedPieces) {
    show("Сообщение|~Файл~ не найден"_cp, "", {' '});
    // "Файл не найден" (14 characters) at column 21 + INT((38 - 14) / 2) = 33 on row 11
    EXPECT_NE(glyphs(shot_[11]).find("Файл не найден"), std::string::npos);
}

TEST_F(MessageBox, NoticeStaysOpen) {
    PSOOB("Подождите...|Идет выгрузка данных"_cp);
    int h = PWCURWIN();
    EXPECT_GT(h, 0);
    // Height 2 + 1 + 1 = 4, centred: rows 10..13; the line on row 12.
    EXPECT_NE(row(12).find("Идет выгрузка данных"), std::string::npos);
    EXPECT_NE(row(13).find("╚"), std::string::npos);
    XPWCLOSE();
}

TEST(WrapBoxLine, FitsOrIsCutAtBlanksThenInAPath) {
    struct Case {
        const char* name;
        std::string line;
        int width;
        std::vector<std::string> lines;
    };
    auto cp = [](std::string_view s) { return text::to_cp866(s); };
    const Case cases[] = {
        {"a line that fits stays", cp("Нет файла"), 20, {cp("Нет файла")}},
        {"a line as wide as the width stays", cp("Нет файла"), 9, {cp("Нет файла")}},
        {"its \"~\" take no room and stay", cp("~Файл~ не найден"), 14, {cp("~Файл~ не найден")}},
        {"cut at the last blank that fits", cp("один два три четыре"), 9, {cp("один два"), cp("три"), cp("четыре")}},
        {"the blanks at a cut go", cp("один   два"), 5, {cp("один"), cp("два")}},
        {"a path after its last \"/\"", cp("Файл /home/op/tarvel/DAT/ved2026_1_11_11_0.jrn"), 22,
         {cp("Файл"), cp("/home/op/tarvel/DAT/"), cp("ved2026_1_11_11_0.jrn")}},
        {"a \"/\" that leaves less than half the line is passed over", cp("/ab/cdefghijklmn"), 10,
         {cp("/ab/cdefgh"), cp("ijklmn")}},
        {"a word longer than the width", cp("Ведомость"), 4, {cp("Ведо"), cp("мост"), cp("ь")}},
        {"code page 866 letters count one each", cp("больница № 1 г. Светлограда"), 12,
         {cp("больница № 1"), cp("г."), cp("Светлограда")}},
        {"the highlight carries over", cp("Нет ~файла отчета~ за год"), 10,
         {cp("Нет ~файла"), cp("~отчета~ за"), cp("год")}},
        {"a width below 1", cp("аб"), 0, {cp("а"), cp("б")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrap_box_line(c.line, c.width), c.lines);
    }
}

// At 80 columns a box with a line wider than the screen reads whole: its lines, inside the frame, hold every
// character of the text; a text wrapped taller than the board keeps its button.
TEST_F(MessageBox, ALineWiderThanTheScreenIsWrappedInsideTheBox) {
    // The longest name the register of МО holds (100 characters), and a journal deep in its folders.
    std::string name = text::to_cp866("ГАУЗ \"Городская клиническая больница № 1 г. Светлограда\"");
    while (name.size() < 100) name += text::to_cp866(" и области");
    name.resize(100);
    const std::string mo = "Идет загрузка данных МО 1234 ("_cp + name + ") за Сентябрь 2026 г. в VED2026.DBF"_cp;
    const std::string journal(
        "Журнал загрузки /srv/tarvel/фонд/операторы/общая папка/DAT/ved2026_1_11_11_0.jrn поврежден (журнал оборван)"_cp);
    // The characters inside the frame of the rows of a box (up to its buttons), blanks left out.
    auto inside = [](const std::vector<std::string>& rows) {
        std::string out;
        for (const auto& r : rows) {
            const auto left = r.find('\xBA'), right = r.rfind('\xBA');
            if (left == std::string::npos || right == left) continue;
            const std::string in = r.substr(left + 1, right - left - 1);
            if (in.find('\x10') != std::string::npos) break;  // the current button
            for (char ch : in)
                if (ch != ' ') out += ch;
        }
        return out;
    };
    auto no_blanks = [](std::string s) {
        std::erase(s, ' ');
        return s;
    };
    for (const auto& line : {mo, journal}) {
        SCOPED_TRACE(text::to_utf8(line));
        show("Сообщение|"_cp + line + "|Отчет не сформирован"_cp, "", {' '});
        EXPECT_EQ(inside(shot_), no_blanks(line + "Отчет не сформирован"_cp));
        PSOOB("Сообщение|"_cp + line + "|жду..."_cp);
        std::vector<std::string> rows;
        for (int r = 0; r < con().rows(); ++r) rows.push_back(con().line(r));
        EXPECT_EQ(inside(rows), no_blanks(line + "жду..."_cp));
        XPWCLOSE();
    }
    std::string tall("Сообщение"_cp);
    for (int i = 0; i < 12; ++i) tall += "|" + mo;
    EXPECT_EQ(show(tall, "", {' '}), 1);
    EXPECT_NE(glyphs(shot_[21]).find("► Ok ◄"), std::string::npos) << glyphs(shot_[21]);
    EXPECT_NE(glyphs(shot_[2]).find("Идет загрузка"), std::string::npos) << glyphs(shot_[2]);
}

}  // namespace
}  // namespace tarvel::ui
