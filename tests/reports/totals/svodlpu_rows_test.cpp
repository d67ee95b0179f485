// The one-МО monthly report: its row helpers, rules and texts.
#include <gtest/gtest.h>

#include "platform/text/cp866.hpp"
#include "reports/totals/svodlpu_rows.hpp"

namespace tarvel::reports::totals {
namespace {

// Row cells and report texts are CP866, so Cyrillic literals are converted on the way in and
// turned back by u() before they are compared.
std::string c(const char* utf8) { return text::to_cp866(utf8); }
std::string u(const Value& v) { return v.is_text() ? text::to_utf8(v.text()) : v.display(); }

// Label, type, percent, then two totalled columns.
shell::MGCOLUMN col(const char* caption, int width, int dec = 0, bool number = false) {
    shell::MGCOLUMN c;
    c.caption = caption;
    c.width = width;
    c.decimals = dec;
    // One switch sets all three flags, so a column made without it is neither totalled nor turned
    // into text by the row helpers.
    c.show_zero = c.total = c.hide_empty = number;
    return c;
}
// The totalled columns are the fourth and fifth, cells 3 and 4 when counted from zero.
Cols cols5() { return {col("Name", 10), col("Тип", 3), col("%", 3), col("A", 5, 0, true), col("B", 8, 2, true)}; }
// Seven cells for five columns: the last two are hidden, and the group name in the seventh is what
// the 7 passed to FILLPRN2 points at. Column arguments count from one, cell indexes from zero.
std::vector<Value> row(const char* label, int a, const char* b, const char* group) {
    return {Value(c(label)), Value(c("взр")), Value(80), Value(a), Value(Num::val(b), 2), Value(std::string()),
            Value(c(group))};
}
std::vector<std::string> labels(const Rows& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(u(r[0]));
    return out;
}

TEST(MoReportRows, EmptyRowAndTotalsAsText) {
    Cols cols = cols5();
    cols[0].total = true;  // a totalled first column keeps its zero
    Rows rows;
    // The blank row gets a number in each totalled column and text in the others, so every cell
    // matches the type of its column.
    STREMPTYN(rows, cols);
    ASSERT_EQ(rows[0].size(), 5u);
    EXPECT_TRUE(rows[0][0].is_number());
    EXPECT_TRUE(rows[0][1].is_text() && rows[0][2].is_text());
    EXPECT_TRUE(rows[0][3].is_number() && rows[0][4].is_number());

    rows = {{Value(7), Value(std::string()), Value(3), Value(12), Value(Num::val("1234.5"), 2)}};
    // Rows are numbered from one here, so 1 is the only row and the later calls with 2 and 0 fall
    // outside the table.
    CHANGEN_C(rows, cols, 1);
    EXPECT_TRUE(rows[0][0].is_number()) << "column 1 stays";
    EXPECT_TRUE(rows[0][2].is_number()) << "a column that is not totalled stays";
    EXPECT_EQ(u(rows[0][3]), "12");
    EXPECT_EQ(u(rows[0][4]), "1234.50");
    CHANGEN_C(rows, cols, 2);  // no such row: nothing happens
    CHANGEN_C(rows, cols, 0);
    EXPECT_EQ(rows.size(), 1u);
}

TEST(MoReportRows, InsurerGroupsWithSubtotals) {
    const Cols cols = cols5();
    // The rows stand in group order, and a heading opens where the group name changes. Each
    // heading carries the subtotal of the rows below it: 2 + 3 = 5 and 10.50 + 5 = 15.50 for the
    // first group.
    const Rows sorted = {row("Терапевт", 2, "10.50", "А-Мед"), row("Хирург", 3, "5", "А-Мед"),
                         row("Терапевт", 1, "1", "Б-Мед")};
    const Rows out = FILLPRN2(sorted, cols, 7);
    EXPECT_EQ(labels(out), (std::vector<std::string>{"А-Мед", "", "  Терапевт", "  Хирург", "", "Б-Мед", "",
                                                     "  Терапевт", ""}));
    // The subtotals print as text, so the totals line counts every row once.
    EXPECT_EQ(u(out[0][3]), "5");
    EXPECT_EQ(u(out[0][4]), "15.50");
    EXPECT_EQ(u(out[5][3]), "1");
    EXPECT_TRUE(out[2][3].is_number());
    EXPECT_EQ(out[2].size(), 7u) << "the hidden cells stay on the copied rows";
    // Adding up only the numeric cells gives 10.5 + 5 + 1 = 16.5. Had the headings stayed numbers,
    // each amount would count twice and the total would be 33.
    Num total;
    for (const auto& r : out)
        if (r[4].is_number()) total = total + r[4].num();
    EXPECT_EQ(total, Num::val("16.5"));
}

TEST(MoReportRows, SubGroupsAndReanimationNote) {
    const Cols cols = cols5();
    // Appends the sub-group as the eighth cell and the place as the ninth; the call below names
    // them in the other order, place first.
    auto with = [](std::vector<Value> r, const char* sub, int place) {
        r.push_back(Value(text::to_cp866(sub)));
        r.push_back(Value(place));
        return r;
    };
    // The reanimation note separates place 9 from the place 5 rows before it within one sub-group.
    // МО 1 has both and gets the note; МО 2 has place 9 alone and gets none.
    const Rows sorted = {with(row("Кардиология", 1, "1", "А"), "МО 1", 5),
                         with(row("Кардиология", 1, "2", "А"), "МО 1", 9),
                         with(row("Неврология", 1, "4", "А"), "МО 2", 9)};
    const Rows out = FILLPRN2(sorted, cols, 7, 9, 8);
    EXPECT_EQ(labels(out), (std::vector<std::string>{"А", "", " -МО 1", "  Кардиология", "",
                                                     " --Пролеч.с реанимацией--", "", "  Кардиология", "", " -МО 2",
                                                     "  Неврология", "", ""}));
    // Subtotals are kept on two levels: 1 + 2 = 3 for МО 1, and 1 + 2 + 4 = 7 for the whole group.
    EXPECT_EQ(u(out[2][4]), "3") << "the sub-group's subtotal, a whole number";
    EXPECT_EQ(u(out[0][4]), "7") << "the group's subtotal";
}

TEST(MoReportRows, FundHolderBlocks) {
    const Cols cols = cols5();
    Rows out;
    // Each call appends to the same rows, so the order of calls is the order of printing: block 1,
    // then 3, then 2. Blocks 1 and 2 open with a heading that holds their subtotal, block 3 has
    // none, and the closing dashes are left out when the last argument marks the final block.
    ADDPRN(1, out, {row("Терапевт", 2, "10", "")}, cols, true, false);
    ADDPRN(3, out, {row("Хирург", 1, "3", "")}, cols, true, false);
    ADDPRN(2, out, {row("Хирург", 4, "1", "")}, cols, true, true);
    EXPECT_EQ(labels(out),
              (std::vector<std::string>{"МО-Фондодержатель", "", "Терапевт", "", "----------", "", "Хирург", "",
                                        "----------", "", "МО-Исполнитель", "", "Хирург"}));
    EXPECT_EQ(u(out[0][3]), "2");
    EXPECT_EQ(u(out[10][4]), "1");
    Rows plain;
    ADDPRN(1, plain, {row("Терапевт", 2, "10", "")}, cols, false, true);
    EXPECT_EQ(plain.size(), 1u) << "other МО have no block rows";
}

TEST(MoReportRules, KindsBlocksAndStatus) {
    // Places 10 and 20 have kinds of their own, but 14 and 15 go with 4 and 5, so the kind cannot
    // be taken from the tens digit.
    for (auto [place, kind] : {std::pair{10, 3}, {20, 4}, {4, 2}, {14, 2}, {5, 2}, {15, 2}, {9, 2}, {1, 1}, {6, 1}, {7, 1}})
        EXPECT_EQ(mo_kind(place), kind) << place;
    // The second argument must be 2 and the month must lie within the period; the other two calls
    // break one condition each.
    EXPECT_TRUE(fund_holder(1, 2, "201305", "201301", "201312"));
    EXPECT_FALSE(fund_holder(1, 1, "201305", "201301", "201312"));
    EXPECT_FALSE(fund_holder(1, 2, "201401", "201301", "201312"));
    struct Case {
        bool holder;
        long attach, nppsmo;
        int block;
    } cases[] = {{true, 4, 0, 1}, {true, 2, 0, 3}, {true, 2, 57, 2}, {false, 2, 0, 1}};
    // For a fund holder, a patient attached to the МО itself (4 and 4) goes to block 1. One
    // attached elsewhere goes to block 3, or to block 2 when nppsmo is set. Without fund holding,
    // block 1 takes the line whatever the attachment.
    for (const auto& k : cases) EXPECT_EQ(mo_block(k.holder, k.attach, 4, k.nppsmo), k.block);
    // The split runs from the given first month through September 2020; the months checked lie
    // just outside and just inside those ends.
    EXPECT_FALSE(status_split("200509", "200508"));
    EXPECT_TRUE(status_split("200509", "202009"));
    EXPECT_FALSE(status_split("200509", "202010"));
    // A quarter overrides the months passed with it: quarter 2 gives 4 to 6. With quarter 0 the
    // months are used as given.
    EXPECT_EQ(para_months(2, 1, 1), (std::pair{4, 6}));
    EXPECT_EQ(para_months(0, 2, 5), (std::pair{2, 5}));
}

MoEnv env(const char* year, int month, int kind) {
    MoEnv e;
    e.year = year;
    // The month is padded to two digits because periods are compared as text: 201203 sorts before
    // 201212, while 20123 would sort after it.
    e.ym = std::string(year) + (month < 10 ? "0" : "") + std::to_string(month);
    e.kind = kind;
    e.lextmain = true;
    // The pensioner period covers 2011 alone, and the identification period below runs from 2009
    // through 2011. The 2012 and 2011 cases depend on falling outside or inside them.
    e.cbegpens = "201101", e.cendpens = "201112";
    e.cbegident = "200901", e.cendident = "201112";
    return e;
}

TEST(MoReportRules, OpeningValues) {
    // From 2014 the report kind is 3 whatever was stored; before, 1.
    ReportValues stored = mo_defaults("2014");
    stored.vidoth = 1;
    EXPECT_EQ(mo_opening(stored, env("2014", 3, 1)).vidoth, 3);
    stored.vidoth = 2;
    EXPECT_EQ(mo_opening(stored, env("2013", 3, 1)).vidoth, 1);
    // No row: the defaults.
    const ReportValues d = mo_opening(std::nullopt, env("2015", 3, 1));
    EXPECT_EQ(d.vidfin, 1);
    EXPECT_EQ(d.vidsmp, 2);
    EXPECT_EQ(d.viddog, 2);
    EXPECT_EQ(d.vidmz, 0);
    // Values the form cannot give, and fields the kind or year does not show, are not taken.
    ReportValues odd = mo_defaults("2012");
    // Codes that do not exist fall back to the defaults: 7 becomes 1 for vidfin, 0 becomes 2 for
    // vidsmp and 9 becomes 0 for kvart. The other fields hold values that the kind or the month
    // rules out.
    odd.vidfin = 7, odd.vidsmp = 0, odd.vidext = 1, odd.vidreg = 1, odd.vidtar = 6, odd.vidved = 2, odd.kvart = 9;
    const ReportValues p = mo_opening(odd, env("2012", 3, 1));
    EXPECT_EQ(p.vidfin, 1);
    EXPECT_EQ(p.vidsmp, 2);
    EXPECT_EQ(p.vidext, 0) << "out-of-region is the hospital's";
    EXPECT_EQ(p.vidreg, 0);
    EXPECT_EQ(p.vidtar, 1) << "value 6 is never offered";
    EXPECT_EQ(p.vidved, 1) << "the pensioner payment is outside its period";
    EXPECT_EQ(p.kvart, 0);
    // Whether a stored value is kept depends on the form being opened and not just on the value:
    // the same row keeps vidext 1 and vidtar 5 as kind 2 in 2012, yet loses the 5 a year later.
    odd.vidtar = 5;
    EXPECT_EQ(mo_opening(odd, env("2012", 3, 2)).vidext, 1);
    EXPECT_EQ(mo_opening(odd, env("2012", 3, 2)).vidtar, 5);
    EXPECT_EQ(mo_opening(odd, env("2013", 3, 2)).vidtar, 1) << "5 only in 2012";
}

TEST(MoReportRules, FieldsAndOptions) {
    auto codes = [](const std::vector<Option>& o) {
        std::vector<int> out;
        for (const auto& x : o) out.push_back(x.code);
        return out;
    };
    // The vectors are compared in order, so the sequence in which options are offered is checked
    // as well as the set. Year and kind both matter: 2012 offers five codes for kind 1 but two for
    // kind 3.
    EXPECT_EQ(codes(vidtar_options(env("2011", 3, 1))), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(codes(vidtar_options(env("2012", 3, 1))), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(codes(vidtar_options(env("2012", 3, 3))), (std::vector<int>{1, 4}));
    EXPECT_EQ(codes(vidtar_options(env("2013", 3, 1))), (std::vector<int>{1, 4}));
    // In 2012 the paraclinic form unlocks this field once purpose 20 is chosen; in 2013 it is open
    // without one.
    MoEnv para = env("2012", 3, 3);
    EXPECT_FALSE(vidtar_editable(para));
    para.purpose = "20";
    EXPECT_TRUE(vidtar_editable(para));
    EXPECT_TRUE(vidtar_editable(env("2013", 3, 3)));
    // The field appears from April 2012, so March and April test the two sides of that month.
    EXPECT_FALSE(shows_vidmz(env("2012", 3, 1)));
    EXPECT_TRUE(shows_vidmz(env("2012", 4, 1)));
    EXPECT_TRUE(shows_vidved(env("2011", 5, 1)));
    EXPECT_FALSE(shows_vidved(env("2011", 5, 2)));
    EXPECT_TRUE(shows_ident(env("2011", 5, 2)));
    EXPECT_FALSE(shows_ident(env("2011", 5, 3)));
    ReportValues v = mo_defaults("2014");
    EXPECT_TRUE(viddog_editable(v));
    v.vidsmp = 1;
    EXPECT_FALSE(viddog_editable(v));
    EXPECT_TRUE(vidext_editable(env("2014", 1, 2), v));
    // The value 1 locks vidext in 2014 but has no such effect in 2013.
    v.vidoth = 1;
    EXPECT_FALSE(vidext_editable(env("2014", 1, 2), v));
    EXPECT_TRUE(vidext_editable(env("2013", 1, 2), v));
}

TEST(MoReportTexts, MessagesAndHeaders) {
    MoTexts t;
    t.kind = 1, t.year = "2015", t.fileyear = "2015", t.month = 3, t.name = c("Поликлиника № 2");
    t.vidfin = 1, t.vidoth = 3, t.vidmz = 2;
    EXPECT_EQ(text::to_utf8(empty_message(t)),
              "Сообщение|Нет данных за Март 2015г.| по МО: Поликлиника № 2|(по поликлинике, застрахованных, по "
              "р/вед. и идент.)");
    // h starts as a copy, so t keeps its polyclinic settings for the pensioner message further
    // down.
    MoTexts h = t;
    h.kind = 2, h.vidext = 1, h.vidreg = 1, h.vidmz = 0, h.vidtar = 4, h.vidfin = 3, h.vidoth = 1;
    EXPECT_EQ(text::to_utf8(empty_message(h)),
              "Сообщение|Нет данных за Март 2015г.| по МО: Поликлиника № 2|(по иногородним(б/з др.регионов и "
              "безадресных),по стационару, всех, по расч.ведомости, в рамках МЗ, включая однокан.фин-ние)");
    auto lines = [](const std::vector<std::string>& l) {
        std::vector<std::string> out;
        for (const auto& x : l) out.push_back(text::to_utf8(x));
        return out;
    };
    // The header differs from the empty message in two ways: the out-of-region note moves into the
    // title line, and the statement kind is not named in the last line.
    EXPECT_EQ(lines(header_lines(h)),
              (std::vector<std::string>{
                  "Отчет по МО (по МП,оказанной в отч.периоде)(иногородние,б/з др.регионов и безадресных) : "
                  "Поликлиника № 2",
                  "Период времени: Март 2015 г.",
                  "(по стационару, всех, в рамках МЗ, включая однокан.фин-ние)"}));
    // For 2012 the title names the identified persons instead of the period of care, and clearing
    // vidext removes the region note even though vidreg is still 1.
    h.year = "2012", h.vidoth = 3, h.vidext = 0;
    EXPECT_EQ(text::to_utf8(header_lines(h)[0]), "Отчет по МО(с идент.) : Поликлиника № 2");
    h.vidoth = 2;
    EXPECT_EQ(text::to_utf8(header_lines(h)[0]), "Идентифицированные : Поликлиника № 2");
    EXPECT_EQ(text::to_utf8(pens_empty_message(t)),
              "Сообщение|Нет данных за Март 2015г.| по МО: Поликлиника № 2|(по пол-ке по застрах.нераб.пенсионерам, "
              "фин-ние ч/з Dedov-Iruzuz)");
    // The first three lines are placeholders that set_head overwrites, and the ten-character line
    // gives the width: "ab" gets (10 - 2) / 2 = 4 spaces on each side, and an empty heading
    // becomes ten spaces.
    std::vector<std::string> doc = {"", "", "", "0123456789"};
    set_head(doc, {c("ab"), c("abcd"), c("")});
    EXPECT_EQ(doc[0], "    ab    ");
    EXPECT_EQ(doc[2], std::string(10, ' '));
}

}  // namespace
}  // namespace tarvel::reports::totals
